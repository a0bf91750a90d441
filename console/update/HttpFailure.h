#pragma once
// Why a THTTPClient's Get failed, in words for the administrator: the site
// that could not be reached and the system's reason, a time-out, a connection
// that ended early, or the status the site answered with.
#include <string>

class THTTPClient;

std::string HttpFailureReason(THTTPClient& client);
