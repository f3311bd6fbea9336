#pragma once

#include <string>
#include <vector>

namespace devserver {

// "devserver admin --data DIR ACTION ...": changes an account, queues a task
// for a device, or prints recorded reports, on the data folder of a server
// that may be running (it reads them from there on every request):
//   set-account --user NAME [--active | --inactive] [--quota BYTES] [--used BYTES | --used-real]
//   queue-task --user NAME --device UUID --task NAME [--args TEXT]
//   records KIND
class AdminCommand {
public:
    explicit AdminCommand(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) { }

    // The process's exit code: 0 done, 1 refused (a message on standard error), 2 bad usage.
    int run();

private:
    bool option(const std::string& name, std::string& value) const;
    bool flag(const std::string& name) const;
    int setAccount(const std::string& folder);
    int queueTask(const std::string& folder);
    int printRecords(const std::string& folder);

    std::vector<std::string> m_arguments;
};

} // namespace devserver
