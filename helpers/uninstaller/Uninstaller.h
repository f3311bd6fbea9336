#pragma once

#include "helpers/uninstaller/RemovalPlan.h"

#include <QString>
#include <QStringList>

#include <functional>

// The removal of the whole system for the user who runs it, in the order that
// keeps anything from writing back what goes: the user's programs are asked to
// end, the keychain item goes, the agents' units are stopped and disabled, the
// stored files go (fixed names, see RemovalPlan), and last the package manager
// is asked, through pkexec, to remove the package.
//
// No step runs a shell: every program gets its arguments as a list. Every
// step that fails is named in the result, so "Completed" is shown only when
// everything went; a refused administrator prompt is a failure too.
//
// Runs on a worker thread; messages are handed out as the steps begin.
class Uninstaller {
public:
    static inline const QString kPackageName = QStringLiteral("quarndrive-vask");
    static inline const QString kKeychainService = QStringLiteral("com.veltranic.QuarnDrive-Vask");
    // pkexec's exit statuses for a prompt the user dismissed or could not pass.
    static constexpr int kPkexecNotAuthorized = 126;
    static constexpr int kPkexecCannotAuthenticate = 127;

    // The messages of the run, in order.
    static inline const QString kClosingMessage = QStringLiteral("Closing Quarn Drive App...");
    static inline const QString kShuttingDownMessage = QStringLiteral("Shutting down Quarn Drive Daemons...");
    static inline const QString kFinishingMessage = QStringLiteral("Finishing uninstaller...");
    static inline const QString kCompletedMessage = QStringLiteral("Completed");

    struct Dependencies {
        RemovalPlan plan;
        // Asks this user's running programs of the system to end; the names of those that would not.
        std::function<QStringList()> endPrograms;
        // The account name the settings hold (empty when none).
        std::function<QString()> accountName;
        // Removes the keychain item; an empty text on success or when there was none.
        std::function<QString(const QString& service, const QString& account)> removeKeychainItem;
        // Stops and disables a user unit; false when it could not (a unit that is not loaded is no failure).
        std::function<bool(const QString& unit)> stopUnit;
        // Runs a program with arguments and answers its exit status (-1: could
        // not run it); its standard output goes to *output when given.
        std::function<int(const QString& program, const QStringList& arguments, QByteArray* output)> run;
        // The programs the last step needs; empty when not found.
        QString pkexec;
        QString packageQuery;   // dpkg-query
        QString packageRemover; // apt-get
        std::function<void(const QString& message)> progress;
    };

    struct Result {
        QStringList failures;
        bool succeeded() const { return failures.isEmpty(); }
    };

    explicit Uninstaller(Dependencies dependencies);

    Result run();

    // Removes one path without following a link (a link goes, not what it
    // names); true when nothing is left there.
    static bool removePath(const QString& path, QString* failure);

private:
    void endPrograms(Result& result);
    void removeKeychainItem(Result& result);
    void stopUnits(Result& result);
    void removeFiles(Result& result);
    void removePackage(Result& result);
    bool packageInstalled();

    Dependencies m_deps;
};
