#pragma once

#include <string>

namespace devserver {

// A certificate authority for tests and local runs, kept in one folder:
// "ca.pem" (what a client adds to its trusted CAs), "ca-key.pem", and a server
// certificate for 127.0.0.1, ::1 and localhost signed by it ("server.pem",
// "server-key.pem"). Made with OpenSSL's library calls; keys are written with
// mode 0600. An existing authority is reused, so its clients keep trusting it.
class TestCertificateAuthority {
public:
    static constexpr const char* kCaFile = "ca.pem";
    static constexpr const char* kCaKeyFile = "ca-key.pem";
    static constexpr const char* kServerFile = "server.pem";
    static constexpr const char* kServerKeyFile = "server-key.pem";

    explicit TestCertificateAuthority(std::string folder) : m_folder(std::move(folder)) { }

    // Creates whatever is missing; false with a reason when that fails.
    bool ensure(std::string& error);

    std::string caFile() const { return path(kCaFile); }
    std::string serverCertificateFile() const { return path(kServerFile); }
    std::string serverKeyFile() const { return path(kServerKeyFile); }

private:
    std::string path(const char* name) const { return m_folder + "/" + name; }

    std::string m_folder;
};

} // namespace devserver
