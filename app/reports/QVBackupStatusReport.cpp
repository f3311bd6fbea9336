/*
 * Builds the subjects and bodies of the report mails and works out the two figures that decide
 * whether a mail goes out: the age of the last backup and the used share of the account. The
 * class's functions are static and share only constants, so a caller passes in the names, folders,
 * time and history lookup. The completed report is an HTML table put together from a fixed head, a
 * heading row, rows from row() and a fixed end. The other two reports are plain text.
 */
#include "app/reports/QVBackupStatusReport.h"

#include "core/util/QVNeoFileSizeFormatter.h"
#include "app/reports/QVReportSchedule.h"

#include <cmath>
#include <limits>

namespace {

const QString kReportIntro = QStringLiteral("QuarnDrive cloud backup status reports for account ");
constexpr double kSecondsPerDay = 86400.0;
constexpr double kPercent = 100.0;
constexpr int kSizeFractionDigits = 2;

// The document's head, up to the account caption.
const QString kDocumentStart = QStringList{
    QStringLiteral("<html>"),
    QStringLiteral("<head>"),
    QStringLiteral("<style>table, th, td {border: 1px solid black;border-collapse:collapse;}"),
    QStringLiteral("th, td{padding: 5px;"),
    QStringLiteral("text-align: center;}"),
    QStringLiteral("table#t01 tr:nth-child(even) {background-color: #eee;}"),
    QStringLiteral("table#t01 tr:nth-child(odd) {background-color:#fff;}"),
    QStringLiteral("table#t01 th{background-color: black;color: white;}"),
    QStringLiteral("caption{text-align:left;}</style>"),
    QStringLiteral("</head>"),
    QStringLiteral("<body>"),
    QStringLiteral("<table id=\"t01\">"),
    QStringLiteral("<caption>QuarnDrive Completed cloud backups report</caption><caption>Account "),
}.join(QLatin1Char('\n'));
// The six headings stand in the order in which row() writes its cells, so a column added or moved
// here must change there too.
const QString kHeaderRow = QStringLiteral(
    "<tr><td>Backup Path</td><td>Backup Date</td><td>Scanned Files</td><td>Total Size</td><td>Backup Size</td>"
    "<td>Files Added or Modified</td></tr>");
const QString kDocumentEnd = QStringLiteral("\n</table>\n</body>\n</html>");

QString sizeText(const QVNeoFileSizeFormatter& formatter, qint64 bytes)
{
    // An empty result from the formatter becomes "0", so the size cell is not left blank.
    const QString text = formatter.stringFromNumber(static_cast<double>(bytes));
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QString cell(const QString& value)
{
    // The value goes in through a single arg() call, so a folder name that itself contains %1 is
    // not expanded again.
    return QStringLiteral("<td>%1</td>").arg(value.toHtmlEscaped());
}

} // namespace

QString QVBackupStatusReport::completedBackupsHtml(const QString& userName, const QString& computerName,
                                                   const QStringList& backedUpFolders,
                                                   const LastBackupWithPath& lastBackup, const QDateTime& now)
{
    // kDocumentStart stops inside an open caption, so the user name follows directly and the
    // caption is closed here.
    QString html = kDocumentStart + userName.toHtmlEscaped() + QStringLiteral("</caption><caption>Computer ")
                   + computerName.toHtmlEscaped() + QStringLiteral("</caption>\n") + kHeaderRow;
    for (const QString& folder : backedUpFolders) {
        // A folder without a stored session, or whose session has an empty path, gets no row; with
        // no rows at all the table still has its headings.
        const BackupSetRef backup = lastBackup(folder);
        if (backup && !backup->backupset_path().isEmpty())
            html += row(*backup, now);
    }
    return html + kDocumentEnd;
}

QString QVBackupStatusReport::row(const BackupSet& backup, const QDateTime& now)
{
    QVNeoFileSizeFormatter sizes;
    sizes.setUseBaseTenUnits(true);
    sizes.setMaximumFractionDigits(kSizeFractionDigits);
    const QDateTime completed = backup.backupset_completed_date().isValid() ? backup.backupset_completed_date() : now;
    return QStringLiteral("\n<tr>") + cell(backup.backupset_path())
           + cell(completed.toLocalTime().toString(QVReportSchedule::kMinuteFormat))
           + cell(QString::number(backup.total_scanned_files())) + cell(sizeText(sizes, backup.total_scanned_size()))
           + cell(sizeText(sizes, backup.diffsize())) + cell(QString::number(backup.added_or_modified()))
           + QStringLiteral("</tr>");
}

std::optional<double> QVBackupStatusReport::daysSinceLastBackup(const BackupSetRef& lastBackup, const QDateTime& now)
{
    if (!lastBackup)
        return std::nullopt;
    const QDateTime completed = lastBackup->backupset_completed_date().isValid()
                                    ? lastBackup->backupset_completed_date() : now;
    // Milliseconds become days: a backup 36 hours old is 129,600,000 ms, or 129,600 s, which gives
    // 1.5. A session without a valid date counts as completed now and gives 0.
    return static_cast<double>(completed.msecsTo(now)) / 1000.0 / kSecondsPerDay;
}

QString QVBackupStatusReport::noBackupSubject(const QString& daysText)
{
    return QStringLiteral("Not backed up since %1 days").arg(daysText);
}

QString QVBackupStatusReport::noBackupText(const QString& userName, const QString& computerName,
                                           const QString& daysText, const QStringList& backedUpFolders)
{
    // This body is sent as plain text, so names and folders go in as they are, without HTML
    // escaping.
    QString text = kReportIntro + userName + QStringLiteral(" \nCurrently, It has been ") + daysText
                   + QStringLiteral(" days since the last backup for the following Backup Sets \nComputer Name ")
                   + computerName + QStringLiteral(" \n");
    for (const QString& folder : backedUpFolders)
        text += QStringLiteral("\n ") + folder;
    return text;
}

std::optional<qint64> QVBackupStatusReport::usedPercentage(quint64 usedSize, quint64 accountSize)
{
    if (accountSize == 0)
        return std::nullopt;
    // Dividing as doubles first avoids the overflow that usedSize * 100 could meet in whole
    // numbers. With 2 of 3 units used the value is 66.67, cut to 66, so a limit of 67 is not yet
    // reached.
    const double percent = std::trunc(static_cast<double>(usedSize) / static_cast<double>(accountSize) * kPercent);
    // Beyond a whole number's range only when the account is absurdly over its size.
    if (percent >= static_cast<double>(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    // As a double, the bound above rounds up to 2^63, one past the largest qint64; testing with >=
    // leaves only values this cast can hold.
    return static_cast<qint64>(percent);
}

QString QVBackupStatusReport::storageSubject(qint64 percent)
{
    return QStringLiteral("Storage reached above %1%").arg(percent);
}

QString QVBackupStatusReport::storageText(const QString& userName, const QString& computerName, qint64 percent)
{
    return kReportIntro + userName + QStringLiteral(" \nStorage reached above ") + QString::number(percent)
           + QStringLiteral("% \nComputer Name ") + computerName + QStringLiteral(" \n");
}
