/*
 * Turns the program's arguments into one command and its options. parse() looks at the first
 * argument alone to pick the command, then hands the rest to a parser for that command, or stores
 * them untouched for "admin". The parsers fill the option structs as they go and check required
 * and conflicting options only after the loop, so the order of options does not matter. Every
 * refusal goes through fail(), and after one the structs may be half filled, so callers should
 * read them only when parse() returned true.
 */
#include "devserver/server/CommandLine.h"

#include <charconv>

namespace devserver {

namespace {

constexpr int kMaxPort = 65535;

// Accepts the text only when the whole of it is a number in the range of the type: "80" passes,
// while "80x" stops early, an empty text is invalid and a too large value reports an error. A
// leading minus is accepted for signed types, so callers check for negative values themselves.
template <typename Number>
bool toNumber(const std::string& text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string CommandLine::usage()
{
    return "Usage: devserver [--help] [--version]\n"
           "  devserver --data DIR --port N [--bind ADDRESS]\n"
           "            [--tls-cert FILE --tls-key FILE | --make-test-ca DIR | --plain-http]\n"
           "            [--test-hooks] [--log-requests] [--next-request-delay SECONDS] [--public-url URL]\n"
           "            [--mail-key-file FILE] [--maintenance 503|490]\n"
           "  devserver admin --data DIR set-account --user NAME [--active | --inactive] [--quota BYTES]\n"
           "            [--used BYTES | --used-real]\n"
           "  devserver admin --data DIR queue-task --user NAME --device UUID --task NAME [--args TEXT]\n"
           "  devserver admin --data DIR records KIND\n"
           "            (backup_status, task_result, registration, share_mail, report_mail, server_job)\n"
           "  devserver add-account --data DIR --user NAME (--password PASSWORD | --password-stdin)\n"
           "            [--quota BYTES]\n";
}

// Returns false in every case, so that a parser can record the message and give up in one return
// statement.
bool CommandLine::fail(const std::string& message)
{
    m_error = message;
    return false;
}

bool CommandLine::parse(const std::vector<std::string>& arguments)
{
    // Help and version count only as the first argument; after another option, parseServe()
    // refuses them as unknown. An empty command line asks for help and is not an error.
    if (arguments.empty() || arguments.front() == "--help" || arguments.front() == "-h") {
        m_command = Command::Help;
        return true;
    }
    if (arguments.front() == "--version") {
        m_command = Command::Version;
        return true;
    }
    if (arguments.front() == "admin") {
        m_command = Command::Admin;
        // Kept unparsed, without the word "admin" itself.
        m_adminArguments.assign(arguments.begin() + 1, arguments.end());
        return true;
    }
    if (arguments.front() == "add-account") {
        m_command = Command::AddAccount;
        return parseAddAccount({arguments.begin() + 1, arguments.end()});
    }
    // Anything else is taken as serving, so a mistyped command word ends up as an "unknown option"
    // message from parseServe().
    m_command = Command::Serve;
    return parseServe(arguments);
}

bool CommandLine::parseServe(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Moves the loop index onto the value, so the next round starts at the option after it.
        // The next argument is taken whatever it looks like: "--data --port" makes "--port" the
        // folder. A repeated option overwrites the earlier value.
        auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size())
                return fail(option + " needs a value");
            into = arguments[++i];
            return true;
        };
        std::string number;
        if (option == "--data") {
            if (!value(m_serve.dataFolder))
                return false;
        } else if (option == "--bind") {
            if (!value(m_serve.bind))
                return false;
        } else if (option == "--port") {
            // This message replaces the one that value() may have set, so a missing, malformed or
            // out-of-range port all read the same.
            if (!value(number) || !toNumber(number, m_serve.port) || m_serve.port < 0 || m_serve.port > kMaxPort)
                return fail("--port needs a port number (0 picks a free one)");
        } else if (option == "--tls-cert") {
            if (!value(m_serve.tlsCertificate))
                return false;
        } else if (option == "--tls-key") {
            if (!value(m_serve.tlsKey))
                return false;
        } else if (option == "--public-url") {
            if (!value(m_serve.publicUrl))
                return false;
            if (m_serve.publicUrl.empty() || m_serve.publicUrl.back() != '/')
                m_serve.publicUrl += '/';
        } else if (option == "--mail-key-file") {
            if (!value(m_serve.mailKeyFile))
                return false;
        } else if (option == "--maintenance") {
            if (!value(number) || !toNumber(number, m_serve.maintenanceStatus)
                || (m_serve.maintenanceStatus != 503 && m_serve.maintenanceStatus != 490))
                return fail("--maintenance needs 503 or 490");
        } else if (option == "--make-test-ca") {
            if (!value(m_serve.testCaFolder))
                return false;
        } else if (option == "--next-request-delay") {
            if (!value(number) || !toNumber(number, m_serve.nextRequestDelay) || m_serve.nextRequestDelay < 0)
                return fail("--next-request-delay needs a number of seconds");
        } else if (option == "--plain-http") {
            m_serve.plainHttp = true;
        } else if (option == "--test-hooks") {
            m_serve.testHooks = true;
        } else if (option == "--log-requests") {
            m_serve.logRequests = true;
        } else {
            return fail("unknown option " + option);
        }
    }
    // The port starts at -1, so a negative value here means that --port was not given.
    if (m_serve.dataFolder.empty() || m_serve.port < 0)
        return fail("--data and --port are required");
    // Counts the ways of serving that were chosen. Either TLS file alone already counts as one, so
    // --tls-cert with --plain-http makes 2 and no choice makes 0, and both are refused.
    const int tlsChoices = (!m_serve.tlsCertificate.empty() || !m_serve.tlsKey.empty())
        + !m_serve.testCaFolder.empty() + m_serve.plainHttp;
    if (tlsChoices != 1)
        return fail("choose one of --tls-cert/--tls-key, --make-test-ca and --plain-http");
    // Reached with --tls-cert alone, which passes the count above as one choice.
    if (m_serve.tlsCertificate.empty() != m_serve.tlsKey.empty())
        return fail("--tls-cert and --tls-key go together");
    return true;
}

bool CommandLine::parseAddAccount(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // Handled before the check for a value, because this option takes none and may be the last
        // argument.
        if (option == "--password-stdin") {
            m_account.passwordFromStdin = true;
            continue;
        }
        // An unknown option in last place is reported as unknown, not as lacking a value.
        if (!hasValue)
            return fail(option == "--data" || option == "--user" || option == "--password" || option == "--quota"
                    ? option + " needs a value"
                    : "unknown option " + option);
        const std::string& value = arguments[++i];
        if (option == "--data")
            m_account.dataFolder = value;
        else if (option == "--user")
            m_account.username = value;
        else if (option == "--password")
            m_account.password = value;
        else if (option == "--quota") {
            if (!toNumber(value, m_account.quota) || m_account.quota < 0)
                return fail("--quota needs a number of bytes");
        } else
            return fail("unknown option " + option);
    }
    if (m_account.dataFolder.empty() || m_account.username.empty())
        return fail("--data and --user are required");
    // Equal sides mean that both sources were given or neither was. An empty --password counts as
    // not given.
    if (m_account.passwordFromStdin == !m_account.password.empty())
        return fail("give the password with either --password or --password-stdin");
    return true;
}

} // namespace devserver
