/*
 * Runs one maintenance action directly on a data folder and turns its outcome into an exit code: 0
 * for done, 1 for refused, 2 for bad usage. The action is picked by its position after the folder,
 * and its options are then searched by name in the full argument list. Each action opens its own
 * store, after any checks of its options, so a bad call does not touch the data. Exceptions from
 * an action end as a refusal.
 */
#include "devserver/server/AdminCommand.h"

#include "devserver/store/AccountStore.h"
#include "devserver/store/ServiceRecords.h"

#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <iostream>

namespace devserver {

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kBadUsage = 2;

// The whole text must be a number from 0 up: "12x" fails because parsing stops at the "x", and
// "-5" or a number too large for 64 bits fails too. Use `value` only when this returns true, since
// "-5" has already been stored by then.
bool toNumber(const std::string& text, std::int64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

int refused(const std::string& message)
{
    std::cerr << "devserver: " << message << std::endl;
    return kRefused;
}

} // namespace

// Gives the argument that follows the first match. A name that is missing or comes last returns
// false and leaves `value` as it was.
bool AdminCommand::option(const std::string& name, std::string& value) const
{
    auto found = std::find(m_arguments.begin(), m_arguments.end(), name);
    if (found == m_arguments.end() || found + 1 == m_arguments.end())
        return false;
    value = *(found + 1);
    return true;
}

bool AdminCommand::flag(const std::string& name) const
{
    return std::find(m_arguments.begin(), m_arguments.end(), name) != m_arguments.end();
}

int AdminCommand::run()
{
    // The first three positions are fixed, so this check must come before the indexing below.
    if (m_arguments.size() < 3 || m_arguments[0] != "--data") {
        std::cerr << "devserver: admin needs --data DIR and an action" << std::endl;
        return kBadUsage;
    }
    const std::string& folder = m_arguments[1];
    const std::string& action = m_arguments[2];
    try {
        if (action == "set-account")
            return setAccount(folder);
        if (action == "queue-task")
            return queueTask(folder);
        if (action == "records")
            return printRecords(folder);
    } catch (const std::exception& failure) {
        return refused(failure.what());
    }
    std::cerr << "devserver: unknown admin action " << action << std::endl;
    return kBadUsage;
}

int AdminCommand::setAccount(const std::string& folder)
{
    std::string user;
    std::string number;
    AccountChanges changes;
    if (!option("--user", user))
        return refused("set-account needs --user");
    // A field that no argument names stays unset in `changes`, so an absent option differs from a
    // given one. When both flags are present, --active wins.
    if (flag("--active") || flag("--inactive"))
        changes.active = flag("--active");
    std::int64_t value = 0;
    if (option("--quota", number)) {
        if (!toNumber(number, value))
            return refused("--quota needs a number of bytes");
        changes.quota = value;
    }
    // A figure given with --used takes precedence over --used-real.
    if (option("--used", number)) {
        if (!toNumber(number, value))
            return refused("--used needs a number of bytes");
        changes.usedFigure = value;
    } else if (flag("--used-real")) {
        // Free to serve as a marker, because toNumber refuses negative figures.
        changes.usedFigure = -1;
    }
    DataStore store(folder);
    AccountStore accounts(store);
    return accounts.update(user, changes) ? kDone : refused("no account " + user);
}

int AdminCommand::queueTask(const std::string& folder)
{
    std::string user;
    std::string device;
    DeviceTask task;
    std::string args;
    // The task's name is read straight into the task, as the last of the three required options.
    if (!option("--user", user) || !option("--device", device) || !option("--task", task.name))
        return refused("queue-task needs --user, --device and --task");
    // Left unset when --args is absent, which keeps "no arguments" apart from an empty text.
    if (option("--args", args))
        task.args = args;
    DataStore store(folder);
    AccountStore accounts(store);
    // Tasks are queued under the account's id, so the name has to be resolved first.
    const auto account = accounts.byName(user);
    if (!account)
        return refused("no account " + user);
    ServiceRecords(store).queueTask(account->id, device, task);
    return kDone;
}

int AdminCommand::printRecords(const std::string& folder)
{
    // The kind is whatever argument comes last; run has made sure that the list is not empty.
    const std::string& kind = m_arguments.back();
    DataStore store(folder);
    std::cout << QJsonDocument(ServiceRecords(store).list(kind)).toJson().toStdString();
    return kDone;
}

} // namespace devserver
