// Test support: a private Firebird server on a free loopback port, started and stopped with
// scripts/fbserver_start.sh and fbserver_stop.sh, with a fresh SYSDBA password for each run.
// Its databases live in the same temporary folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/common/FirebirdTestDatabase.h"

namespace qwtest {

inline int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// A fresh password for each run, so that none is built in.
inline std::string RandomPassword() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string password;
    while (password.size() < 16) {
        const int c = random.get();
        if (c == EOF) break;
        password += letters[static_cast<unsigned>(c) % 36];
    }
    return password;
}

class PrivateServer {
  public:
    PrivateServer() : port_(FreeLoopbackPort()), password_(RandomPassword()) {}
    ~PrivateServer() { Stop(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Empty on success, else why the server did not start.
    std::string Start() {
        if (port_ == 0 || password_.size() < 16) return "no free port or no random password";
        setenv("QUARNWELL_TEST_SYSDBA_PASSWORD", password_.c_str(), 1);
        std::string output;
        const int rc = RunCommand(
            Script("fbserver_start.sh") + " '" + ServerFolder() + "' " + std::to_string(port_),
            &output);
        unsetenv("QUARNWELL_TEST_SYSDBA_PASSWORD");
        running_ = rc == 0;
        return running_ ? std::string() : "the private server did not start: " + output;
    }
    void Stop() {
        if (running_) RunCommand(Script("fbserver_stop.sh") + " '" + ServerFolder() + "'");
        running_ = false;
    }

    // A file next to the server's own folder, e.g. a database it serves.
    std::string File(const std::string& name) const { return folder_.File(name); }
    const std::string& Password() const { return password_; }
    // The connection string that reaches path through this server.
    std::string Remote(const std::string& path) const {
        return "127.0.0.1/" + std::to_string(port_) + ":" + path;
    }

  private:
    std::string ServerFolder() const { return folder_.File("server"); }
    static std::string Script(const char* name) {
        return std::string(QUARNWELL_SOURCE_DIR) + "/scripts/" + name;
    }

    TempFolder folder_;
    int port_;
    std::string password_;
    bool running_ = false;
};

}  // namespace qwtest
