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
