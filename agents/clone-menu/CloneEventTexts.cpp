/*
 * Turns a clone event and its map into the title, body and identifier of a notification. The task
 * name gives the title, the event kind picks the identifier and body, and for a stop the missing
 * volume names decide the wording. An empty map produces no text at all.
 */
#include "agents/clone-menu/CloneEventTexts.h"

#include "interfaces/CloneServiceContract.h"

namespace cloneeventtexts {

namespace {

const QString kDefaultTitle = QStringLiteral("QuarnDriveClone");
const QString kStartedIdentifier = QStringLiteral("CloneStarted");
const QString kCompletedIdentifier = QStringLiteral("CloneCompleted");
const QString kStoppedIdentifier = QStringLiteral("CloneStopped");

// The presence of a key decides, not its value. The source is checked first, so a map with only a
// task name reports the source volume, even though the target name is missing as well.
QString stoppedText(const QVariantMap& info)
{
    if (!info.contains(kCloneKeySourceName))
        return QStringLiteral("The Source volume is not available now. Please check and try again");
    if (!info.contains(kCloneKeyTargetName))
        return QStringLiteral("The Destination volume is not available now. Please check and try again");
    return QStringLiteral("The Clone has stopped. please try again.");
}

} // namespace

std::optional<Text> textFor(Event event, const QVariantMap& info)
{
    if (info.isEmpty())
        return std::nullopt;
    const QString name = info.value(kCloneKeyTaskName).toString();
    Text text;
    // A task named "Nightly" gives the title "Nightly"; a missing or empty name gives the default
    // title.
    text.title = name.isEmpty() ? kDefaultTitle : name;
    switch (event) {
    case Event::Started:
        text.identifier = kStartedIdentifier;
        // The two-argument arg() replaces both places in one pass, so a volume named "Disk %2" is
        // shown as it is. A missing name leaves an empty gap.
        text.body = QStringLiteral("Cloning %1 to %2")
                        .arg(info.value(kCloneKeySourceName).toString(), info.value(kCloneKeyTargetName).toString());
        break;
    case Event::Completed:
        text.identifier = kCompletedIdentifier;
        text.body = QStringLiteral("The Clone completed Successfully.");
        break;
    case Event::Stopped:
        text.identifier = kStoppedIdentifier;
        text.body = stoppedText(info);
        break;
    case Event::Failed:
        // A failure shares its identifier with a stop, so code that looks only at the identifier
        // cannot tell them apart.
        text.identifier = kStoppedIdentifier;
        text.body = QStringLiteral("The Clone has failed. %1").arg(info.value(kCloneKeyError).toString());
        break;
    }
    return text;
}

} // namespace cloneeventtexts
