// devserver: the local stand-in of the service's REST API (see README.md).
#include "devserver/server/AdminCommand.h"
#include "devserver/server/CommandLine.h"
#include "devserver/server/DevServer.h"
#include "devserver/store/AccountStore.h"

#include <iostream>

namespace {

// Takes the options by value because a password from standard input is written into them. Returns
// the exit code: 0 when the account was created, 1 for each refusal or failure.
int addAccount(devserver::AccountOptions options)
{
    // Reads one line, without its line break, and only when asked to; end of input before any text
    // counts as no password.
    if (options.passwordFromStdin && !std::getline(std::cin, options.password)) {
        std::cerr << "devserver: no password on standard input" << std::endl;
        return 1;
    }
    if (!devserver::AccountStore::isValidUsername(options.username) || options.password.empty()) {
        std::cerr << "devserver: the user name or the password is not acceptable" << std::endl;
        return 1;
    }
    // Opening the store or adding the account may throw; caught here, that becomes a message and
    // exit code 1 instead of ending the process abruptly.
    try {
        devserver::DataStore store(options.dataFolder);
        devserver::AccountStore accounts(store);
        if (!accounts.add(options.username, options.password, options.quota)) {
            std::cerr << "devserver: the account " << options.username << " exists already" << std::endl;
            return 1;
        }
    } catch (const std::exception& failure) {
        std::cerr << "devserver: " << failure.what() << std::endl;
        return 1;
    }
    std::cout << "account " << options.username << " created" << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    devserver::CommandLine commandLine;
    // The program's own name in argv[0] is skipped. Bad usage exits with 2 and prints to standard
    // error, while a request for help prints the same text to standard output and exits with 0.
    if (!commandLine.parse(std::vector<std::string>(argv + 1, argv + argc))) {
        std::cerr << "devserver: " << commandLine.error() << "\n" << devserver::CommandLine::usage();
        return 2;
    }
    switch (commandLine.command()) {
    case devserver::CommandLine::Command::Help:
        std::cout << devserver::CommandLine::usage();
        return 0;
    case devserver::CommandLine::Command::Version:
        std::cout << "devserver " << QV_VERSION << "\n";
        return 0;
    case devserver::CommandLine::Command::AddAccount:
        return addAccount(commandLine.account());
    case devserver::CommandLine::Command::Admin:
        // The admin arguments are handed on as they are; AdminCommand checks them and picks the
        // exit code.
        return devserver::AdminCommand(commandLine.adminArguments()).run();
    // The only case that does not return: it leaves the switch for the server run below, whose
    // result becomes the exit code.
    case devserver::CommandLine::Command::Serve:
        break;
    }
    return devserver::DevServer(commandLine.serve()).run();
}
