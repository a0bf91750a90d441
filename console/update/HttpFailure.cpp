/*
 * Turns the outcome of a failed THTTPClient::Get into one sentence. The client's error code picks
 * the wording, and a connect failure adds the socket's last error through SocketReason. With no
 * error code, the status line of the answer is quoted.
 */
#include "console/update/HttpFailure.h"

#include "console/update/HttpClient.h"
#include "net/SocketError.h"

namespace {

using namespace net;

// Known network error codes get words; 0 means no socket error was recorded, and any other code is
// shown as a number.
std::string SocketReason(int error) {
    switch (error) {
        case kWsaEconnrefused: return "the connection was refused";
        case kWsaEtimedout: return "the site did not answer (timed out)";
        case kWsaHostNotFound:
        case kWsaNoData: return "the host name was not found";
        case kWsaTryAgain: return "the host name could not be looked up now";
        case kWsaEhostunreach:
        case kWsaEhostdown: return "the host cannot be reached";
        case kWsaEnetunreach:
        case kWsaEnetdown: return "the network cannot be reached";
        case kWsaEconnreset: return "the connection was reset";
        case 0: return "no connection was made";
        default: return "socket error " + std::to_string(error);
    }
}

}  // namespace

std::string HttpFailureReason(THTTPClient& client) {
    // Host and Port are the target's even when a proxy was used.
    const std::string site = client.Host + ":" + std::to_string(client.Port);
    switch (client.ErrorCode()) {
        case THTTPClient::kErrorConnect:
            return site + " could not be reached: " + SocketReason(client.Connection().LastError());
        case THTTPClient::kErrorTimeOut:
            // Whole seconds rounded down: a TimeOut of 1500 gives 1.
            return site + " sent nothing for " + std::to_string(client.TimeOut / 1000) + " seconds";
        case THTTPClient::kErrorClosed: return site + " closed the connection before its answer was complete";
        case THTTPClient::kErrorBroken: return "the connection to " + site + " broke off";
        case THTTPClient::kErrorStopped: return "it was stopped";
        case THTTPClient::kErrorTls: return "the connection to " + site + " is not trusted: " + client.TlsError();
        case THTTPClient::kErrorNoStream: return "nothing could take the answer";
        default: break;
    }
    // Reaching here with kErrorNone means the site answered with a status other than 200 or 206,
    // or no status line was read.
    const auto& headers = client.ResponseHeaders();
    if (headers.empty()) return site + " gave no answer";
    // "HTTP/1.1 404 Not Found": the status and its words.
    const std::string& status = headers.front();
    const std::size_t blank = status.find(' ');
    // Everything after the first space: "HTTP/1.1 404 Not Found" gives "404 Not Found", with
    // trailing line breaks stripped.
    std::string said = blank == std::string::npos ? status : status.substr(blank + 1);
    while (!said.empty() && (said.back() == '\r' || said.back() == '\n')) said.pop_back();
    return site + client.Path + " answered " + said;
}
