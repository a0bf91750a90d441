#pragma once
// Reading the agent's answer as a number. The agent should send the number
// alone; blanks and line ends around it are tolerated, anything else makes the
// answer no number at all.
#include <cstdint>
#include <optional>
#include <string_view>

// An optional sign and decimal digits that fit into 64 bits.
std::optional<std::int64_t> AgentWholeNumber(std::string_view answer);

// A whole or fractional number, with a point or a comma as the separator.
std::optional<double> AgentDecimalNumber(std::string_view answer);

// The megabytes that orvane-agent counted in a folder it could not read all of:
// N from "ERROR: cannot measure all of it: at least N MB, some folders could
// not be read". The folder holds at least that much. N is decimal digits only
// (no sign) that fit into 64 bits; any other text, including every other
// answer, gives none.
std::optional<std::int64_t> AgentFolderLowerBound(std::string_view answer);
