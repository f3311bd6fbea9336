/*
 * Keeps a backup schedule record in memory and moves it to and from a property list file, with one
 * table deciding which keys exist, what kind of value each takes and what it starts as.
 * Construction fills the map from that table and later changes go through setValue(), so the map
 * always holds exactly the table's keys. Reading lays the file's values over a fresh record.
 * update() reads, changes and saves under a lock, while saveToFile() alone takes none.
 */
#include "QRScheduleConfig.h"

#include "app/coordinator/QVSharedNeoData.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/settings/FileLock.h"
#include "platform/values/FileIO.h"
#include "platform/values/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>

#include <algorithm>

#include <vector>

namespace {

using namespace schedulekeys;

enum class Kind { Boolean, Integer, Text, BooleanDays, TextDays };

// The name is a reference, so a rule may only point at a key constant that lives as long as the
// program; a temporary string would leave it dangling.
struct KeyRule {
    const QString& name;
    Kind kind;
    QVariant initial;
};

const QString kMorning = QStringLiteral("06:00");
const QString kEvening = QStringLiteral("18:00");
const QString kNight = QStringLiteral("01:00");
const QString kNever; // no backup has run yet
// 64 bits wide, so that the initial interval already has the type normalised() gives a stored one.
constexpr qlonglong kOneHour = 1;

// The parentheses pick the count-and-value constructor: everyDay(true) is seven times true, where
// braces would give a list of the two items 7 and true.
QVariantList everyDay(const QVariant& value)
{
    return QVariantList(QRScheduleConfig::kWeekdays, value);
}

// The keys in file order, each with its kind and initial value.
const std::vector<KeyRule>& keyRules()
{
    static const std::vector<KeyRule> rules = {
        {kSchedulerActive, Kind::Boolean, true},
        {kCloudBackupsOn, Kind::Boolean, false},
        {kCloudBackupsWeekday, Kind::BooleanDays, everyDay(true)},
        {kCloudBackupsWeekdayStartTimes, Kind::TextDays, everyDay(kMorning)},
        {kCloudBackupsWeekdayEndTimes, Kind::TextDays, everyDay(kEvening)},
        {kCloudScheduleIsDaily, Kind::Boolean, false},
        {kCloudInterval, Kind::Integer, kOneHour},
        {kCloudFrequency, Kind::Text, kHourly},
        {kCloudSkipTimesActive, Kind::Boolean, false},
        {kCloudOffStartTime, Kind::Text, kMorning},
        {kCloudOffEndTime, Kind::Text, kEvening},
        {kCloudDailyStartTime, Kind::Text, kNight},
        {kCloudDailyEndTime, Kind::Text, kEvening},
        {kCloudSkipStartTime, Kind::Text, kEvening},
        {kCloudSkipEndTime, Kind::Text, kEvening},
        {kCloudNextBackup, Kind::Text, kNever},
        {kCloudLastBackup, Kind::Text, kNever},
        {kLocalBackupsOn, Kind::Boolean, false},
        {kLocalInterval, Kind::Integer, kOneHour},
        {kLocalFrequency, Kind::Text, kHourly},
        {kLocalSkipTimesActive, Kind::Boolean, true},
        {kLocalOffStartTime, Kind::Text, kMorning},
        {kLocalOffEndTime, Kind::Text, kEvening},
        {kLocalDailyStartTime, Kind::Text, kNight},
        {kLocalDailyEndTime, Kind::Text, kEvening},
        {kLocalSkipStartTime, Kind::Text, kEvening},
        {kLocalSkipEndTime, Kind::Text, kEvening},
        {kLocalNextBackup, Kind::Text, kNever},
        {kLocalLastBackup, Kind::Text, kNever},
        {kCloneBackupsOn, Kind::Boolean, false},
        {kCloneInterval, Kind::Integer, kOneHour},
        {kCloneFrequency, Kind::Text, kHourly},
        {kCloneSkipTimesActive, Kind::Boolean, true},
        {kCloneOffStartTime, Kind::Text, kMorning},
        {kCloneOffEndTime, Kind::Text, kEvening},
        {kCloneDailyStartTime, Kind::Text, kNight},
        {kCloneDailyEndTime, Kind::Text, kEvening},
        {kCloneSkipStartTime, Kind::Text, kEvening},
        {kCloneSkipEndTime, Kind::Text, kEvening},
        {kCloneNextBackup, Kind::Text, kNever},
        {kCloneLastBackup, Kind::Text, kNever},
        {kCloneSourceUUID, Kind::Text, kNever},
        {kCloneDestinationUUID, Kind::Text, kNever},
    };
    return rules;
}

const KeyRule* ruleOf(const QString& key)
{
    for (const KeyRule& rule : keyRules()) {
        if (rule.name == key)
            return &rule;
    }
    return nullptr;
}

// Looks at the type and not at whether a conversion would work, so the text "3", a double and a
// boolean are all refused.
bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A stored number stands for a boolean too (non-zero is on).
bool isBoolean(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool || isInteger(value);
}

bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

bool isDays(const QVariant& value, bool (*isElement)(const QVariant&))
{
    // toList() below turns a string list into a list of string variants, so both forms can be
    // checked element by element. One wrong element, or a count other than seven, refuses the
    // whole array; nothing is patched day by day.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return false;
    const QVariantList days = value.toList();
    return days.size() == QRScheduleConfig::kWeekdays && std::all_of(days.begin(), days.end(), isElement);
}

// setValue() asks this before it calls normalised(), whose conversions would otherwise quietly
// turn a wrong value into false or 0.
bool fits(Kind kind, const QVariant& value)
{
    switch (kind) {
    case Kind::Boolean:
        return isBoolean(value);
    case Kind::Integer:
        return isInteger(value);
    case Kind::Text:
        return isText(value);
    case Kind::BooleanDays:
        return isDays(value, isBoolean);
    case Kind::TextDays:
        return isDays(value, isText);
    }
    return false;
}

// The value as the file holds it: booleans as booleans, integers as 64 bits.
QVariant normalised(Kind kind, const QVariant& value)
{
    switch (kind) {
    case Kind::Boolean:
        return value.toBool();
    case Kind::Integer:
        return value.toLongLong();
    case Kind::BooleanDays: {
        QVariantList days;
        for (const QVariant& day : value.toList())
            days.append(day.toBool());
        return days;
    }
    case Kind::TextDays:
        return value.toList(); // a string list is stored as the file's array
    case Kind::Text:
        return value;
    }
    return value;
}

} // namespace

QRScheduleConfig::QRScheduleConfig()
{
    for (const KeyRule& rule : keyRules())
        m_values.insert(rule.name, rule.initial);
}

QString QRScheduleConfig::filePathIn(const QString& supportFolder)
{
    return QDir(supportFolder).filePath(kFileName);
}

QString QRScheduleConfig::filePath()
{
    return filePathIn(QDir(platform::paths::applicationSupport()).filePath(QVSharedNeoData::kSupportFolderName));
}

bool QRScheduleConfig::configFileExists(const QString& path)
{
    return QFileInfo(path).isFile();
}

std::optional<QRScheduleConfig> QRScheduleConfig::initFromFile(const QString& path)
{
    platform::Error error;
    const QVariant contents = platform::PropertyList::readFile(path, &error);
    // Only a missing file gives nothing. Any other outcome goes on to the type check below, where
    // contents that are not a dictionary, such as a top-level array, are logged and leave the
    // initial values.
    if (error.domain == platform::kFileErrorDomain && error.code == platform::kFileErrorNotFound)
        return std::nullopt;
    QRScheduleConfig config;
    if (contents.typeId() == QMetaType::QVariantMap)
        config.setFromDictionary(contents.toMap());
    else
        platform::log::writePlain(QStringLiteral("schedule file unreadable, using the initial values: ") + path);
    return config;
}

QRScheduleConfig QRScheduleConfig::load(const QString& path)
{
    return initFromFile(path).value_or(QRScheduleConfig());
}

bool QRScheduleConfig::saveToFile(const QString& path, platform::Error* error) const
{
    platform::paths::ensureFolder(QFileInfo(path).absolutePath());
    return platform::PropertyList::writeFile(path, dictionary(), platform::PropertyList::Format::Xml,
                                             platform::PropertyList::kDefaultFileMode, error);
}

bool QRScheduleConfig::update(const Change& change, const QString& path, platform::Error* error)
{
    platform::paths::ensureFolder(QFileInfo(path).absolutePath());
    // Locks a file beside the schedule, such as vaskScheduleConfig.plist.lock, because a save
    // replaces the schedule file itself and a lock on that would stay with the replaced one. The
    // object lives to the end of the function, so the lock spans the read, the change and the
    // write.
    const platform::FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.isLocked()) {
        if (error)
            *error = lock.error();
        return false;
    }
    QRScheduleConfig config = load(path);
    // The change works on what the file holds now, so it should set only the keys its program
    // owns. With no usable file it starts from the initial values.
    change(config);
    return config.saveToFile(path, error);
}

const QStringList& QRScheduleConfig::keysToSave()
{
    // Built once, on the first call, from the same table that checks the values, so a key added to
    // keyRules() is saved and loaded with no second list to update.
    static const QStringList keys = [] {
        QStringList names;
        for (const KeyRule& rule : keyRules())
            names.append(rule.name);
        return names;
    }();
    return keys;
}

QVariantMap QRScheduleConfig::dictionary() const
{
    return m_values;
}

void QRScheduleConfig::setFromDictionary(const QVariantMap& dictionary)
{
    // Walks the table and not the dictionary, so unknown keys are passed over. A key that is
    // absent or refused keeps the value this record already has, which is the initial one only if
    // the record is fresh.
    for (const KeyRule& rule : keyRules()) {
        const auto stored = dictionary.constFind(rule.name);
        if (stored != dictionary.constEnd() && !setValue(rule.name, *stored))
            platform::log::writePlain(QStringLiteral("schedule key of the wrong kind ignored: ") + rule.name);
    }
}

QVariant QRScheduleConfig::value(const QString& key) const
{
    // An unknown name gives an invalid variant, which the typed readers turn into false, 0, or an
    // empty string or list.
    return m_values.value(key);
}

// A refusal leaves the earlier value in place. For cloudInterval, the integer 3 is stored as a
// 64-bit 3, the text "3" returns false, and an invalid variant puts back 1.
bool QRScheduleConfig::setValue(const QString& key, const QVariant& value)
{
    const KeyRule* rule = ruleOf(key);
    if (!rule)
        return false;
    if (!value.isValid()) {
        m_values.insert(key, rule->initial);
        return true;
    }
    if (!fits(rule->kind, value))
        return false;
    m_values.insert(key, normalised(rule->kind, value));
    return true;
}

QString QRScheduleConfig::description() const
{
    QString text = QStringLiteral("<QRScheduleConfig 0x%1>").arg(quintptr(this) & 0xffffffffu, 0, 16);
    for (const QString& key : keysToSave()) {
        const QVariant stored = value(key);
        // A weekday array has no single text form, so its items are joined by spaces, as in
        // "cloudBackupsWeekday: true true true true true true true,".
        const QString shown = stored.typeId() == QMetaType::QVariantList ? stored.toStringList().join(QLatin1Char(' '))
                                                                         : stored.toString();
        text += QStringLiteral(" %1: %2,").arg(key, shown);
    }
    return text;
}
