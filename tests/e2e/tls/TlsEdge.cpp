/*
 * Makes throwaway certificates by running the openssl command, and runs nginx as a child process
 * on an edited copy of the shipped config. Both go through one spawn helper: openssl is waited for
 * and its output collected, while nginx stays in the background and its process number is kept. An
 * authority has to exist in the folder before a certificate can be signed by it, and the
 * certificate before nginx starts with it. Starting counts as done once both ports accept
 * connections, and stopping reaps the process, so an object can be started again.
 */
#include "TlsEdge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>


// POSIX leaves this declaration to the program; posix_spawn gets it so that children inherit the
// test's environment.
extern char** environ;

namespace tls_e2e {

namespace {

// Starts `args`; with `outputFd` its standard output and error come through a pipe.
pid_t Spawn(const std::vector<std::string>& args, int* outputFd) {
    // The pointers borrow the strings in `args`, which outlive the spawn call; the null pointer
    // added last marks the end of the list.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (outputFd) {
        if (::pipe(fds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copy of the write end. While it held one, reading would never reach
    // the end of the output, even after the child had exited.
    if (outputFd) {
        ::close(fds[1]);
        *outputFd = fds[0];
    }
    // posix_spawn returns an error number instead of setting errno, and `pid` means nothing unless
    // that number is 0.
    return rc == 0 ? pid : -1;
}

// A file that cannot be opened reads as an empty string, which is how StartOnce notices a missing
// config.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return bool(out);
}

// A loopback port nobody listens on at the moment of asking.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 here, which asks the kernel to pick a free one at bind; getsockname then
    // tells which. The result is 0 if either call fails.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Only the TCP connect is tried and nothing is sent, so true means that something listens, not
// that TLS works.
bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Replaces `from` in `text`, which must hold it: the test fails loudly when the shipped config
// changes shape, instead of running nginx with something else.
bool Replace(std::string& text, const std::string& from, const std::string& to, std::string& error) {
    auto at = text.find(from);
    if (at == std::string::npos) {
        error = "the shipped nginx config no longer holds \"" + from + "\"";
        return false;
    }
    // Every occurrence is replaced. The search resumes behind the inserted text, so a `to` that
    // contains `from` cannot loop: with "a" becoming "aa" at 0, it goes on at 2.
    while (at != std::string::npos) {
        text.replace(at, from.size(), to);
        at = text.find(from, at + to.size());
    }
    return true;
}

}  // namespace

// Also -1 when the program cannot be started or is ended by a signal. After a time-out `output`
// still gets what was read so far.
int Run(const std::vector<std::string>& args, std::string* output, int seconds) {
    int out = -1;
    pid_t pid = Spawn(args, &out);
    if (pid <= 0) return -1;
    std::string text;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // The time left is worked out anew before each wait, so `seconds` limits the whole run and
        // not each read: with 60 s given and 59.5 s gone, poll waits at most 500 ms. Draining the
        // pipe while the child runs also keeps it from blocking on a full one.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) break;
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        char buf[4096];
        ssize_t n = ::read(out, buf, sizeof buf);
        // 0 means that the last write end has been closed, normally by the child's exit.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out);
    // Its output ends as it exits; it still gets until the deadline to be done.
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ended == 0) {
        // Still running past its time: it is ours, and it goes.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (output) *output = text;
        return -1;
    }
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeAuthority(const std::string& folder, const std::string& name, std::string& error) {
    std::string out;
    // With -x509 the result is a self-signed certificate instead of a request, and -nodes leaves
    // the key unencrypted, so that openssl does not stop to ask for a passphrase.
    int rc = Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", folder + "/" + name + ".key", "-out", folder + "/" + name + ".pem", "-days", "2",
                  "-subj", "/CN=Korvish test authority " + name, "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                 &out);
    if (rc != 0) error = "openssl could not make the authority " + name + ": " + out;
    return rc == 0;
}

bool MakeServerCertificate(const std::string& folder, const std::string& authority, const std::string& name,
                           std::string& error) {
    std::string base = folder + "/" + name, out;
    int rc = Run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=127.0.0.1"},
                 &out);
    if (rc != 0) {
        error = "openssl could not make a key for " + name + ": " + out;
        return false;
    }
    WriteFile(base + ".ext",
              "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=serverAuth\n");
    rc = Run({"/usr/bin/openssl", "x509", "-req", "-in", base + ".csr", "-CA", folder + "/" + authority + ".pem",
              "-CAkey", folder + "/" + authority + ".key", "-CAcreateserial", "-out", base + ".pem", "-days", "2",
              "-extfile", base + ".ext"},
             &out);
    if (rc != 0) error = "openssl could not sign " + name + ": " + out;
    return rc == 0;
}

// Any failure leads to another attempt, not just a taken port, so three full waits can pass before
// false. `error` holds the last failure and is not cleared by a later success: go by the return
// value.
bool Nginx::Start(const std::string& folder, int nodePort, const std::string& certificate) {
    // A port picked free can be taken before nginx binds it: try again with others.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (StartOnce(folder, nodePort, certificate)) return true;
    return false;
}

bool Nginx::StartOnce(const std::string& folder, int nodePort, const std::string& certificate) {
    // Ends an nginx from an earlier start first; its process number would otherwise be overwritten
    // below and nobody could stop it.
    Stop();
    httpsPort = FreePort();
    httpPort = FreePort();
    std::string site = ReadFile(std::string(KORVISH_SOURCE_DIR) + "/config/nginx/korvish.conf");
    std::string proxy = ReadFile(std::string(KORVISH_SOURCE_DIR) + "/config/nginx/korvish-proxy.conf");
    if (site.empty() || proxy.empty()) {
        error = "the shipped nginx config is missing";
        return false;
    }
    std::string node = "    server 127.0.0.1:" + std::to_string(nodePort) + ";\n";
    std::string https = std::to_string(httpsPort), http = std::to_string(httpPort);
    if (!Replace(site, "    server 10.0.0.11:8080 max_fails=2 fail_timeout=5s;\n", node, error) ||
        !Replace(site, "    server 10.0.0.12:8080 max_fails=2 fail_timeout=5s;\n", "", error) ||
        !Replace(site, "listen 80;", "listen 127.0.0.1:" + http + ";", error) ||
        !Replace(site, "listen [::]:80;", "", error) ||
        !Replace(site, "listen 443 ssl http2;", "listen 127.0.0.1:" + https + " ssl http2;", error) ||
        !Replace(site, "listen [::]:443 ssl http2;", "", error) ||
        !Replace(site, "/etc/letsencrypt/live/game.example/fullchain.pem", folder + "/" + certificate + ".pem", error) ||
        !Replace(site, "/etc/letsencrypt/live/game.example/privkey.pem", folder + "/" + certificate + ".key", error) ||
        !Replace(site, "/var/www/korvish-acme", folder + "/acme", error) ||
        !Replace(site, "/etc/nginx/korvish-proxy.conf", folder + "/korvish-proxy.conf", error))
        return false;
    WriteFile(folder + "/korvish.conf", site);
    WriteFile(folder + "/korvish-proxy.conf", proxy);
    errorLog = folder + "/nginx-error.log";
    std::string temp = folder + "/nginx-temp";
    std::string main;
    // As root the workers would otherwise become an account that cannot read the private folder.
    if (::geteuid() == 0) main += "user root;\n";
    // With "daemon off" the spawned process remains the nginx master, so `pid` is the one to
    // signal and wait for. The temporary paths lie in the test's folder, so the system's own
    // directories are not needed.
    main += "daemon off;\nworker_processes 1;\npid " + folder + "/nginx.pid;\nerror_log " + errorLog + " info;\n" +
            "events { worker_connections 512; }\n" + "http {\n  access_log off;\n" + "  client_body_temp_path " +
            temp + "/body;\n  proxy_temp_path " + temp + "/proxy;\n  fastcgi_temp_path " + temp +
            "/fastcgi;\n  uwsgi_temp_path " + temp + "/uwsgi;\n  scgi_temp_path " + temp + "/scgi;\n" +
            "  include " + folder + "/korvish.conf;\n}\n";
    WriteFile(folder + "/nginx.conf", main);
    ::mkdir(temp.c_str(), 0700);
    pid = Spawn({"/usr/sbin/nginx", "-p", folder, "-e", errorLog, "-c", folder + "/nginx.conf"},
                                 nullptr);
    if (pid <= 0) {
        error = "cannot start /usr/sbin/nginx (is the nginx package installed? scripts/packages/test.txt)";
        pid = -1;
        return false;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        // This call has reaped the process, so `pid` is reset: Stop must not signal a number that
        // the system may have given to another process.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            error = "nginx ended at start: " + ReadFile(errorLog);
            return false;
        }
        // Both listeners have to answer, as tests use the https port and the plain http port.
        if (Accepts(httpsPort) && Accepts(httpPort)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "nginx did not listen within 20 s: " + ReadFile(errorLog);
    Stop();
    return false;
}

// Does nothing without a running process, so calling it again, or from the destructor after a
// failed start, does no harm.
void Nginx::Stop() {
    if (pid <= 0) return;
    // SIGTERM: the master stops its workers and ends; after 10 s it is killed.
    ::kill(pid, SIGTERM);
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid gives 0 while nginx still runs; any other result ends the loop with nothing left to
    // wait for.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

}  // namespace tls_e2e
