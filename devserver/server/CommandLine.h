#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

// How to serve: where the data lives, where to listen and how to speak TLS.
struct ServeOptions {
    static constexpr int kDefaultNextRequestDelay = 30;

    std::string dataFolder;
    std::string bind = "127.0.0.1";
    int port = -1;                // 0 picks a free port
    std::string tlsCertificate;
    std::string tlsKey;
    std::string testCaFolder;     // --make-test-ca
    std::string publicUrl;        // empty: <scheme>://<bind>:<port>/
    std::string mailKeyFile;      // holds the report-mail access key
    int maintenanceStatus = 0;    // 503 or 490: start in maintenance
    bool plainHttp = false;
    bool testHooks = false;
    bool logRequests = false;
    int nextRequestDelay = kDefaultNextRequestDelay;
};

// The account that "add-account" creates.
struct AccountOptions {
    static constexpr std::int64_t kDefaultQuota = std::int64_t(10) << 30; // 10 GiB

    std::string dataFolder;
    std::string username;
    std::string password;
    bool passwordFromStdin = false;
    std::int64_t quota = kDefaultQuota;
};

// The command line of the devserver program:
//   devserver --data DIR --port N [--bind ADDR] [--tls-cert F --tls-key F | --make-test-ca DIR | --plain-http]
//             [--test-hooks] [--log-requests] [--next-request-delay SECONDS] [--public-url URL]
//             [--mail-key-file FILE] [--maintenance 503|490]
//   devserver admin --data DIR ACTION ... (see AdminCommand)
//   devserver add-account --data DIR --user NAME (--password P | --password-stdin) [--quota BYTES]
class CommandLine {
public:
    enum class Command { Serve, AddAccount, Admin, Help, Version };

    // False with a message in error() when the arguments do not make sense.
    bool parse(const std::vector<std::string>& arguments);

    Command command() const { return m_command; }
    const ServeOptions& serve() const { return m_serve; }
    const AccountOptions& account() const { return m_account; }
    // The arguments after "admin" (see AdminCommand).
    const std::vector<std::string>& adminArguments() const { return m_adminArguments; }
    const std::string& error() const { return m_error; }
    static std::string usage();

private:
    bool parseServe(const std::vector<std::string>& arguments);
    bool parseAddAccount(const std::vector<std::string>& arguments);
    bool fail(const std::string& message);

    Command m_command = Command::Help;
    ServeOptions m_serve;
    AccountOptions m_account;
    std::vector<std::string> m_adminArguments;
    std::string m_error;
};

} // namespace devserver
