#pragma once
// Test helpers for the update commands: a real nginx serving a folder on
// loopback ports of its own (plain http, and https with given certificates),
// and a test certificate authority with server certificates signed by it,
// made with the openssl program. The authority is trusted only where a test
// names its file.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class ChildProcess;

// Certificates made once in a folder: ca.pem (the test authority), server
// certificates for localhost and 127.0.0.1, for another name, and one that
// signs itself.
class TestCertificates {
public:
    explicit TestCertificates(const std::filesystem::path& folder);
    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    std::string CaFile() const { return (m_folder / "ca.pem").string(); }
    struct Pair {
        std::string Cert;
        std::string Key;
    };
    Pair Localhost() const { return PairOf("localhost"); }   // CA-signed: localhost, 127.0.0.1
    Pair OtherName() const { return PairOf("other"); }       // CA-signed: other.test only
    Pair SelfSigned() const { return PairOf("selfsigned"); } // localhost, 127.0.0.1, no CA

private:
    bool Run(const std::string& command);
    Pair PairOf(const std::string& name) const;
    std::filesystem::path m_folder;
    bool m_ok = false;
    std::string m_error;
};

class LocalWebSite {
public:
    struct Listener {
        bool Tls = false;
        TestCertificates::Pair Certificate;  // for Tls
    };
    // Serves folder/www on one free loopback port per listener.
    LocalWebSite(const std::filesystem::path& folder, std::vector<Listener> listeners);
    ~LocalWebSite();
    LocalWebSite(const LocalWebSite&) = delete;
    LocalWebSite& operator=(const LocalWebSite&) = delete;

    bool Running() const { return m_running; }
    const std::string& Error() const { return m_error; }
    int Port(size_t listener = 0) const { return m_ports.at(listener); }
    // "http://127.0.0.1:<port>" or "https://<host>:<port>".
    std::string Address(size_t listener = 0, const std::string& host = "localhost") const;
    std::filesystem::path DocumentRoot() const { return m_folder / "www"; }
    // Writes a document of the web site.
    void Put(const std::string& name, const std::string& content) const;
    // How many requests of this path reached the server so far.
    int Requests(const std::string& path) const;

private:
    bool Start();
    std::filesystem::path m_folder;
    std::vector<Listener> m_listeners;
    std::vector<int> m_ports;
    std::unique_ptr<ChildProcess> m_nginx;
    bool m_running = false;
    std::string m_error;
};

// A loopback web server that answers every connection from a table, by the
// path of the request, and ends each connection the way the answer says: the
// broken transfers nginx will not produce. Plain TCP, or TLS with a given
// certificate. Serves one connection at a time until destroyed.
class ScriptedWebServer {
public:
    enum class Ending {
        Close,                    // an orderly close; over TLS after close_notify
        Reset,                    // SO_LINGER 0: the connection is reset
        CloseWithoutCloseNotify,  // TLS: the socket closed with no close_notify
    };
    struct Answer {
        std::string Head;  // status line and headers, with the empty line
        std::string Body;
        Ending End = Ending::Close;
    };
    // A path without an answer gets "404 Not Found".
    ScriptedWebServer(std::map<std::string, Answer> answers,
                      std::optional<TestCertificates::Pair> tls = std::nullopt);
    ~ScriptedWebServer();
    ScriptedWebServer(const ScriptedWebServer&) = delete;
    ScriptedWebServer& operator=(const ScriptedWebServer&) = delete;

    bool Running() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://localhost:<port>".
    std::string Address() const;
    // How many requests of this path were answered so far.
    int Requests(const std::string& path) const;

private:
    struct Tls;
    void Run(std::stop_token stop);
    void Serve(int fd, std::stop_token& stop);

    std::map<std::string, Answer> m_answers;
    std::unique_ptr<Tls> m_tls;
    int m_listen = -1;
    int m_port = 0;
    std::string m_error;
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    std::jthread m_thread;
};

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();
// Random bytes of the given size, the same for the same seed.
std::string SampleBytes(size_t size, unsigned seed);
