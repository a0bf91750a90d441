/*
 * Runs the test web servers on loopback and makes the test certificates they use. TestCertificates
 * runs openssl commands through a shell in one folder, and LocalWebSite or ScriptedWebServer take
 * the resulting Pair paths. LocalWebSite writes an nginx configuration with one server block per
 * listener, starts nginx as a child process and waits until every chosen port accepts; its request
 * counts come from an access log that holds one request URI per line. ScriptedWebServer accepts on
 * its own thread and answers each connection from its table, keeping request counts under a mutex
 * that the test thread reads.
 */
#include "LocalWebSite.h"

#include "tests/support/ChildProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// The zeroed address has port 0, so bind lets the kernel choose a free port, which getsockname
// reads back; the socket is then closed, so the port is only known to have been free at that
// moment.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind on loopback");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

// Keeps the low 8 bits of each mt19937 draw, so the same size and seed always give the same bytes;
// tests compare a download against a second call with the same arguments.
std::string SampleBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// The steps are joined with &&, so the first failing command stops the rest, leaves m_ok false and
// keeps that command's output in m_error; the CA must come first because every signed pair is
// signed with ca.pem and ca.key.
TestCertificates::TestCertificates(const fs::path& folder) : m_folder(folder) {
    fs::create_directories(folder);
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Makes a key and CSR, writes an extension file with the subject names and server-only usage,
    // then signs the CSR with the CA; -CAcreateserial makes the serial file on first use.
    const auto signedPair = [&](const std::string& name, const std::string& cn, const std::string& san) {
        return Run("openssl req -new" + ec + " -subj /CN=" + cn + " -keyout " + name + ".key -out " + name + ".csr") &&
               Run("printf 'subjectAltName=" + san + "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' >" +
                   name + ".ext") &&
               Run("openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile " +
                   name + ".ext -out " + name + ".pem");
    };
    m_ok = Run("openssl req -x509" + ec + " -days 2 -subj '/CN=Orvane Test CA'" +
               " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" +
               " -keyout ca.key -out ca.pem") &&
           signedPair("localhost", "localhost", "DNS:localhost,IP:127.0.0.1") &&
           signedPair("other", "other.test", "DNS:other.test") &&
           Run("openssl req -x509" + ec + " -days 2 -subj /CN=localhost" +
               " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout selfsigned.key -out selfsigned.pem");
}

bool TestCertificates::Run(const std::string& command) {
    // Each command runs with the folder as working directory, so all the relative file names land
    // there; only a nonzero exit code counts as failure.
    const RunResult r = RunProgram({"/bin/sh", "-c", "cd '" + m_folder.string() + "' && " + command});
    if (r.ExitCode != 0) m_error = command + ": " + r.Output;
    return r.ExitCode == 0;
}

// Builds name.pem and name.key paths in the folder without checking that they exist.
TestCertificates::Pair TestCertificates::PairOf(const std::string& name) const {
    return {(m_folder / (name + ".pem")).string(), (m_folder / (name + ".key")).string()};
}

LocalWebSite::LocalWebSite(const fs::path& folder, std::vector<Listener> listeners)
    : m_folder(folder), m_listeners(std::move(listeners)) {
    // nginx's server blocks use the document root, so it is made before any start.
    fs::create_directories(DocumentRoot());
    // A port taken by someone else between our look and nginx's bind: try others.
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) m_running = Start();
}

// SIGTERM lets nginx stop itself; the wait is limited to 5 seconds.
LocalWebSite::~LocalWebSite() {
    if (m_nginx) {
        m_nginx->Signal(SIGTERM);
        m_nginx->WaitFor(std::chrono::seconds(5));
    }
}

bool LocalWebSite::Start() {
    // Clears the last attempt's child and ports, so each retry writes a new configuration with
    // freshly chosen ports; m_ports keeps the same index order as m_listeners.
    m_nginx.reset();
    m_ports.clear();
    const fs::path& f = m_folder;
    std::ofstream conf(f / "nginx.conf", std::ios::trunc);
    // daemon off and master_process off keep nginx as the one process that ChildProcess started,
    // so the destructor's signal reaches it; pid, logs and temp paths all point into the folder.
    conf << "daemon off; master_process off; worker_processes 1; pid " << (f / "nginx.pid").string() << ";\n"
         << "error_log " << (f / "error.log").string() << ";\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format plain '$request_uri';\n"
         << "  access_log " << (f / "access.log").string() << " plain;\n"
         << "  default_type application/octet-stream;\n";
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "  " << t << "_temp_path " << (f / t).string() << ";\n";
    for (const Listener& l : m_listeners) {
        // One port per listener; if another process takes it before nginx binds, nginx exits and
        // Start fails, and the constructor retries.
        const int port = FreeLoopbackPort();
        m_ports.push_back(port);
        conf << "  server { listen 127.0.0.1:" << port << (l.Tls ? " ssl" : "") << "; root " << DocumentRoot().string()
             << ";";
        if (l.Tls)
            conf << " ssl_certificate " << l.Certificate.Cert << "; ssl_certificate_key " << l.Certificate.Key << ";";
        conf << " }\n";
    }
    conf << "}\n";
    conf.close();
    m_nginx = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/nginx", "-e", (f / "error.log").string(), "-c", (f / "nginx.conf").string(),
                                 "-p", f.string() + "/"},
        f / "nginx.out");
    bool ended = false;
    const bool up = WaitUntil(
        [&] {
            // A result from a zero-length wait means nginx has already exited.
            ended = m_nginx->WaitFor(std::chrono::milliseconds(0)).has_value();
            if (ended) return true;  // it could not listen: no use waiting
            for (const int port : m_ports)
                if (!Accepts(port)) return false;
            return true;
        },
        std::chrono::seconds(10));
    // Success needs every port accepting and nginx still alive; otherwise the error log explains
    // why and goes to m_error.
    if (up && !ended) return true;
    std::ifstream log(f / "error.log");
    std::stringstream text;
    text << log.rdbuf();
    m_error = "nginx did not start: " + text.str();
    return false;
}

std::string LocalWebSite::Address(size_t listener, const std::string& host) const {
    const bool tls = m_listeners.at(listener).Tls;
    return std::string(tls ? "https://" : "http://") + (tls ? host : "127.0.0.1") + ":" + std::to_string(Port(listener));
}

// Writes in binary and truncates, so a second Put of the same name replaces its content.
void LocalWebSite::Put(const std::string& name, const std::string& content) const {
    std::ofstream out(DocumentRoot() / name, std::ios::binary | std::ios::trunc);
    out << content;
}

// Counts access log lines equal to path; nginx writes a line after answering, so a count read
// right after a request can still be short.
int LocalWebSite::Requests(const std::string& path) const {
    std::ifstream log(m_folder / "access.log");
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line == path) ++count;
    return count;
}

// The server side of TLS: one context with the certificate, a session per connection.
struct ScriptedWebServer::Tls {
    // Built by the constructor only when a certificate pair is given; freed with the server.
    SSL_CTX* Context = nullptr;
    ~Tls() {
        if (Context != nullptr) SSL_CTX_free(Context);
    }
};

namespace {

// A session on one accepted socket, freed with it.
struct TlsSession {
    // Freed when Serve returns, on every path.
    SSL* Session = nullptr;
    ~TlsSession() {
        if (Session != nullptr) SSL_free(Session);
    }
};

// Loops until every byte is out. SSL_write takes an int length, so each call is capped at 1 MiB;
// the plain path retries on EINTR and uses MSG_NOSIGNAL so a gone peer gives an error instead of
// SIGPIPE.
bool SendAll(int fd, SSL* tls, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const size_t left = data.size() - done;
        if (tls != nullptr) {
            const int n = SSL_write(tls, data.data() + done, static_cast<int>(std::min<size_t>(left, 1 << 20)));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
            continue;
        }
        const ssize_t n = ::send(fd, data.data() + done, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// A TLS certificate that cannot be loaded sets m_error and returns before any socket or thread
// exists, so Running reports false; the listening socket binds port 0 and reads back the chosen
// port.
ScriptedWebServer::ScriptedWebServer(std::map<std::string, Answer> answers, std::optional<TestCertificates::Pair> tls)
    : m_answers(std::move(answers)) {
    if (tls) {
        m_tls = std::make_unique<Tls>();
        m_tls->Context = SSL_CTX_new(TLS_server_method());
        if (m_tls->Context == nullptr ||
            SSL_CTX_use_certificate_chain_file(m_tls->Context, tls->Cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_tls->Context, tls->Key.c_str(), SSL_FILETYPE_PEM) != 1) {
            m_error = "cannot load the server certificate " + tls->Cert;
            return;
        }
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        ::listen(m_listen, 8) < 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
        m_error = std::string("cannot listen on loopback: ") + std::strerror(errno);
        return;
    }
    m_port = ntohs(a.sin_port);
    // The thread starts last, after m_listen, m_port and m_tls are all set.
    m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

// request_stop is seen by Run within one 50 ms poll, or once the connection being served ends; the
// listening socket closes only after the join, so the thread never polls a closed descriptor.
ScriptedWebServer::~ScriptedWebServer() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    if (m_listen >= 0) ::close(m_listen);
}

std::string ScriptedWebServer::Address() const {
    return std::string(m_tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(m_port);
}

// Locked because the server thread updates the counts while the test reads them.
int ScriptedWebServer::Requests(const std::string& path) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_requests.find(path);
    return found == m_requests.end() ? 0 : found->second;
}

void ScriptedWebServer::Run(std::stop_token stop) {
    // A client that has gone makes a write fail with EPIPE instead of ending the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop.stop_requested()) {
        pollfd p{m_listen, POLLIN, 0};
        // The 50 ms limit lets the loop notice a stop request even while no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // No step of a connection waits longer than this.
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Connections are served one after another on this thread, never in parallel.
        Serve(fd, stop);
    }
}

void ScriptedWebServer::Serve(int fd, std::stop_token& stop) {
    TlsSession tls;
    if (m_tls) {
        tls.Session = SSL_new(m_tls->Context);
        SSL_set_fd(tls.Session, fd);
        // A failed handshake closes the socket before any request is read or counted.
        if (SSL_accept(tls.Session) != 1) {
            ERR_clear_error();
            ::close(fd);
            return;
        }
    }
    // The request, up to its empty line.
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the head, 64 KiB, a stop request, or end of stream or
    // error; any body the client sends is ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stop.stop_requested()) {
        const int n = tls.Session != nullptr ? SSL_read(tls.Session, buffer, sizeof buffer)
                                             : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
        if (n < 0 && tls.Session == nullptr && errno == EINTR) continue;
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
    }
    std::string path;
    // For "GET /orvane_setup.exe HTTP/1.0" the path is "/orvane_setup.exe"; any other method or an
    // empty request leaves the path empty, which gets the 404 answer and is counted under "".
    if (request.starts_with("GET ")) path = request.substr(4, request.find(' ', 4) - 4);
    const auto found = m_answers.find(path);
    const Answer answer = found != m_answers.end()
                              ? found->second
                              : Answer{"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n", {}, Ending::Close};
    {
        const std::lock_guard lock(m_mutex);
        // Counted before the answer is sent, so a count is visible even if the send then fails.
        ++m_requests[path];
    }
    SendAll(fd, tls.Session, answer.Head + answer.Body);
    switch (answer.End) {
    case Ending::Close:
        // SSL_shutdown sends close_notify; a plain connection just closes below.
        if (tls.Session != nullptr) SSL_shutdown(tls.Session);
        break;
    case Ending::Reset: {
        // A zero linger time makes the close below reset the connection instead of ending it in
        // order.
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        break;
    }
    case Ending::CloseWithoutCloseNotify:
        break;
    }
    // Clears OpenSSL's per-thread error queue so this connection's errors do not show up on the
    // next one.
    ERR_clear_error();
    ::close(fd);
}
