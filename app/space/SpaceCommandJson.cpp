/*
 * Checks a command's JSON member by member and builds the Command from the values that pass.
 * read() stops at the first fault and returns a Refusal with the reason, so a caller gets a whole
 * command or none. needsRemotePath() and needsLocalPath() decide which members a kind must carry,
 * and ShareByEmail has a branch of its own. Local paths are tested against the disk through
 * localPathRefusal(), while remote paths are judged by their text.
 */
#include "app/space/SpaceCommandJson.h"

#include "interfaces/FileManagerContract.h"
#include "platform/paths/PathContainment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace spacecommandjson {

namespace {

namespace contract = filemanagercontract;

bool needsLocalPath(Kind kind)
{
    return kind == Kind::MoveToSpace || kind == Kind::CopyToSpace || kind == Kind::StartSync;
}

// ShareByEmail does have a remote path, but under another member name, so read() fetches it
// separately.
bool needsRemotePath(Kind kind)
{
    return kind != Kind::ShareByEmail;
}

// Missing and wrongly typed members both come back as nothing, which lets callers treat them
// alike.
std::optional<QString> stringMember(const QJsonObject& object, const QString& member)
{
    const QJsonValue value = object.value(member);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

bool isAllowedLocal(const QString& path, const QStringList& allowedFolders)
{
    // Links resolved, so a link in the home folder cannot lead elsewhere.
    const QString real = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing /mnt is passed
    // over instead of matching. With /home/u allowed, a link /home/u/x to /etc resolves to /etc,
    // which is not under /home/u, and is refused.
    return !real.isEmpty() && std::any_of(allowedFolders.begin(), allowedFolders.end(), [&](const QString& folder) {
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        return !realFolder.isEmpty() && platform::paths::isAtOrBelow(real, realFolder);
    });
}

bool isAddress(const QString& text)
{
    // One "@" with something on both sides and a dot in the domain; no blanks or controls.
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return address.match(text).hasMatch() && !platform::paths::hasUnsafeCharacter(text);
}

std::optional<QStringList> recipientsOf(const QJsonObject& object)
{
    const QJsonValue value = object.value(contract::kRecipientsMember);
    if (!value.isArray() || value.toArray().isEmpty())
        return std::nullopt;
    QStringList recipients;
    for (const QJsonValue& entry : value.toArray()) {
        // One bad entry refuses the whole list, so a mail does not go to just part of the
        // recipients.
        if (!entry.isString() || !isAddress(entry.toString()))
            return std::nullopt;
        recipients << entry.toString();
    }
    return recipients;
}

Refusal refused(const QString& reason)
{
    return Refusal{reason};
}

} // namespace

QString parseErrorLine(Kind kind)
{
    switch (kind) {
    case Kind::StopSync:
        return QStringLiteral("Stop Sync Data Parse Error");
    case Kind::ExcludeSync:
    case Kind::IncludeSync:
        return QStringLiteral("Exclude Sync Path Parse Error");
    // Covers the move, copy and share kinds too, not just StartSync.
    default:
        return QStringLiteral("Start Sync Data Parse Error");
    }
}

std::variant<Command, Refusal> read(Kind kind, const QString& json, const QStringList& allowedLocalFolders)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return refused(QStringLiteral("The command is not valid JSON: %1").arg(error.errorString()));
    if (!document.isObject())
        return refused(QStringLiteral("The command is not a JSON object"));
    const QJsonObject object = document.object();
    Command command;
    command.kind = kind;

    if (needsRemotePath(kind)) {
        const std::optional<QString> remote = stringMember(object, contract::kRemotePathMember);
        if (!remote)
            return refused(QStringLiteral("The command has no \"remotePath\" text"));
        if (!platform::paths::isPlainAbsolutePath(*remote))
            return refused(QStringLiteral("\"%1\" is not a plain absolute remote path")
                               .arg(platform::paths::printablePath(*remote)));
        command.remotePath = *remote;
    }
    if (needsLocalPath(kind)) {
        const std::optional<QString> local = stringMember(object, contract::kLocalPathMember);
        if (!local)
            return refused(QStringLiteral("The command has no \"localPath\" text"));
        if (const std::optional<QString> reason = localPathRefusal(*local, allowedLocalFolders))
            return refused(*reason);
        command.localPath = *local;
    }
    if (kind == Kind::ShareByEmail) {
        // The shared item's remote path travels as "localPath".
        const std::optional<QString> shared = stringMember(object, contract::kLocalPathMember);
        // The root is refused here by an extra test that the other kinds do not have.
        if (!shared || !platform::paths::isPlainAbsolutePath(*shared) || *shared == QStringLiteral("/"))
            return refused(QStringLiteral("The command has no plain remote path of the shared item in \"localPath\""));
        const std::optional<QStringList> recipients = recipientsOf(object);
        if (!recipients)
            return refused(QStringLiteral("The command's \"recipients\" are not a list of e-mail addresses"));
        command.remotePath = *shared;
        command.recipients = *recipients;
        // A missing or non-text member counts as the folder value; text that differs from it means
        // a file.
        command.isDirectory = stringMember(object, contract::kIsDirMember).value_or(contract::kIsDirFolder) ==
                              contract::kIsDirFolder;
    }
    return command;
}

std::optional<QString> localPathRefusal(const QString& path, const QStringList& allowedLocalFolders)
{
    const QString shown = platform::paths::printablePath(path);
    if (!platform::paths::isCleanAbsolutePath(path))
        return QStringLiteral("\"%1\" is not a plain absolute local path").arg(shown);
    // Tested before the folders, because a missing path has no canonical form and would be
    // reported as outside them.
    if (!QFileInfo::exists(path))
        return QStringLiteral("\"%1\" does not exist").arg(shown);
    if (!isAllowedLocal(path, allowedLocalFolders))
        return QStringLiteral("\"%1\" is outside the home and mount folders").arg(shown);
    return std::nullopt;
}

QStringList defaultAllowedLocalFolders()
{
    const QString user = qEnvironmentVariable("USER");
    QStringList folders{QDir::homePath(), QStringLiteral("/media"), QStringLiteral("/mnt")};
    // Without the test an empty USER would allow /run/media/ itself, and with it the mounts of
    // other users.
    if (!user.isEmpty())
        folders << QStringLiteral("/run/media/") + user;
    return folders;
}

} // namespace spacecommandjson
