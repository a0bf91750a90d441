#pragma once
// Starts the program of a job's command line and does not wait for it.
// The line is split into words as SplitCommandLine says (quotes honoured, no
// shell); a first word without a slash is looked up in PATH. The program
// inherits the environment and the current directory, gets a session of its
// own and default signal handling, and is never left as a zombie of this
// process: it runs as a grandchild whose parent is reaped at once.
// Returns 0 when the program was started (its exec succeeded), 1 when not.
// Never throws; safe to call from several threads at once.
#include <string>
#include <vector>

int RunAlertProgram(const std::string& commandLine);
// The same with NAME=VALUE settings laid over the inherited environment.
int RunAlertProgram(const std::string& commandLine, const std::vector<std::string>& environment);
