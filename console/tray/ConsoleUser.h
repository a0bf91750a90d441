#pragma once
// Who acknowledges an outage or mutes the alerts from the console: the account
// the console runs as (its name from the password database, else $USER).
#include <string>

std::string ConsoleUserName();
