#pragma once
// Splits a job's command line into the program and its arguments the way a
// shell splits words, without anything else a shell does (no variables, no
// wildcards, no redirection): blanks and tabs separate words; '…' keeps
// everything up to the next ' as it is; "…" keeps blanks, and a backslash in
// it escapes only " and \; outside quotes a backslash keeps the next character.
// Empty when the line holds no word or ends inside quotes or after a backslash.
#include <optional>
#include <string>
#include <vector>

std::optional<std::vector<std::string>> SplitCommandLine(const std::string& commandLine);
