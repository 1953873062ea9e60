#pragma once
// The public edge of a deployment, for tests: a private certificate authority and certificates
// made with `openssl` in a temporary folder (nothing is kept), and Debian's nginx running the
// shipped config/nginx/korvish.conf on free loopback ports in front of one korvish-server node.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tls_e2e {

// Runs a program to its end (at most `seconds`); its exit code, -1 when it did not end in time.
// `output` gets its standard output and error.
int Run(const std::vector<std::string>& args, std::string* output = nullptr, int seconds = 60);

// A certificate authority `name` in `folder`: NAME.pem (certificate) and NAME.key.
bool MakeAuthority(const std::string& folder, const std::string& name, std::string& error);
// A server certificate for the address 127.0.0.1 (and no host name), signed by `authority`:
// NAME.pem, NAME.key.
bool MakeServerCertificate(const std::string& folder, const std::string& authority, const std::string& name,
                           std::string& error);

class Nginx {
public:
    ~Nginx() { Stop(); }
    // Starts nginx with the shipped config on two free loopback ports, the node at `nodePort`
    // behind it and `certificate` (a name made above) as its certificate; false with `error`.
    bool Start(const std::string& folder, int nodePort, const std::string& certificate);
    void Stop();
    int httpsPort = 0;
    int httpPort = 0;
    std::string error;
    std::string Origin() const { return "https://127.0.0.1:" + std::to_string(httpsPort); }

private:
    bool StartOnce(const std::string& folder, int nodePort, const std::string& certificate);
    pid_t pid = -1;
    std::string errorLog;
};

}  // namespace tls_e2e
