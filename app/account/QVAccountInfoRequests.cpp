/*
 * Sends the account-information and used-size requests, takes their answers into the shared data
 * and the settings, and repeats them on timers. Each request carries a tag as its user info, and
 * the tag decides what an answer or a failure leads to. A good account-information answer moves
 * the level machine on to the install level. Used-size requests form one chain: each answer,
 * failure or offline check schedules the next request, and a generation counter makes the older
 * ones lapse.
 */
#include "app/account/QVAccountInfoRequests.h"

#include "app/account/AccountRequests.h"
#include "app/account/QVAccountApiManagers.h"
#include "app/account/QVAccountSettings.h"
#include "app/account/QVDelayedCalls.h"
#include "app/coordinator/QVNeoAppDelegate.h"

#include "core/util/SettingsValues.h"
#include "platform/log/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

using namespace settingsvalues;

namespace {

constexpr quint64 kStatusOK = 200;
const QString kErrorKey = QStringLiteral("error");
const QString kBodyKey = QStringLiteral("body");
const QString kUnlimitedKey = QStringLiteral("unlimited");

// Account-information keys copied from the answer's members as they come.
const std::array<std::pair<QString, QString>, 4> kCopiedMembers = {{
    {QVAccountInfoRequests::kAccountStatusKey, QStringLiteral("account_status")},
    {QVAccountInfoRequests::kAccountTypeKey, QStringLiteral("account_type")},
    {QVAccountInfoRequests::kCurrentPlanKey, QStringLiteral("current_plan")},
    {QVShareNeoFunctions::kTokenKey, QStringLiteral("authentication_token")},
}};
// These members are read from the answer's "unlimited" object, not from the answer itself; the
// flag inside has the same name as the object around it.
const std::array<std::pair<QString, QString>, 3> kUnlimitedMembers = {{
    {QVAccountInfoRequests::kUnlimitedPlanKey, QStringLiteral("unlimited")},
    {QVAccountInfoRequests::kUnlimitedTypologyKey, QStringLiteral("unlimited_typology")},
    {QVAccountInfoRequests::kUnlimitedUuidKey, QStringLiteral("uuid_number")},
}};
// Used-size keys that take 0 when the member is missing.
const std::array<std::pair<QString, QString>, 5> kUsedSizeMembers = {{
    {QVAccountInfoRequests::kAccountSpaceKey, QStringLiteral("account_total_size")},
    {QVAccountInfoRequests::kSpaceUsedKey, QStringLiteral("qspace_used_size")},
    {QVAccountInfoRequests::kSyncUsedKey, QStringLiteral("qsync_used_size")},
    {QVAccountInfoRequests::kTMUsedKey, QStringLiteral("tm_used_size")},
    {QVAccountInfoRequests::kTotalUsedKey, QStringLiteral("total_used_size")},
}};
// Kept out of the table above because a missing member leaves the stored value as it is instead of
// setting 0.
const QString kQuarnUpMember = QStringLiteral("quarnup_used_size");

// A member as it came; a missing one removes the key (settings cannot hold null).
void copyMember(const QVariantMap& from, const QString& member, QVariantMap& to, const QString& key)
{
    // A JSON null is a member that exists but holds a null variant, so contains() alone would let
    // it through.
    if (from.contains(member) && from.value(member).isValid() && !from.value(member).isNull())
        to.insert(key, from.value(member));
    else
        to.remove(key);
}

// Anything but a map becomes an empty map, so nested lookups need no checks in between.
QVariantMap objectOf(const QVariant& value) { return isMap(value) ? value.toMap() : QVariantMap(); }

// The services' defaults an account-information answer sets, in a
// sub-dictionary that exists.
void updateServiceSubDictionary(QVariantMap& domain, const QString& key)
{
    if (!isMap(domain.value(key)))
        return;
    QVariantMap settings = domain.value(key).toMap();
    settings.insert(accountsettings::kUseSSLKey, true);
    // Keeps a chunk size that is already stored and fills in the default only where there is no
    // usable one.
    settings.insert(accountsettings::kChunkSizeKey,
                    integerOr(settings.value(accountsettings::kChunkSizeKey), accountsettings::kDefaultChunkSize));
    domain.insert(key, settings);
}

} // namespace

QVAccountInfoRequests::QVAccountInfoRequests(Context context) : m_context(std::move(context)) {}

void QVAccountInfoRequests::after(QVAccountTimings::Delay delay, std::function<void()> work)
{
    // Without a delayed-calls object the work is dropped, and with it the retry.
    if (m_context.delayed)
        m_context.delayed->after(delay, std::move(work));
}

// The result tells only whether there was a manager to hand the request to, not how the request
// ended. The used-size poll needs to know this, because a request that was never sent brings no
// answer to schedule the next one.
bool QVAccountInfoRequests::sendTagged(const QString& path, const QString& tag, double timeout)
{
    // The local shared pointer keeps the manager alive through this call, even if a new setup
    // drops it meanwhile.
    const std::shared_ptr<QVNetworkRequestManager> manager = m_context.managers->apiManager();
    if (!manager)
        return false;
    manager->performRequest(accountFormPost(*manager, path, timeout, m_context.managers->credentialParameters()), true,
                            tag);
    return true;
}

void QVAccountInfoRequests::retrieveClientAccountInfo()
{
    QVNeoAppDelegate& machine = *m_context.machine;
    // Tested before the level, so after an offline wait the level is judged as it is then, not as
    // it was at the first call.
    if (!machine.worldReachability()) {
        after(m_context.timings.accountInfoOfflineRetry, [this] { retrieveClientAccountInfo(); });
        return;
    }
    const int level = machine.startOperationLevel();
    // Levels from kLevelAccountInfo upwards may ask, and the re-authentication level is let
    // through by name, whatever its number. The re-authentication state blocks the request at any
    // level. Returning here schedules no retry, so a later step has to call again.
    if ((level < QVNeoAppDelegate::kLevelAccountInfo && level != QVNeoAppDelegate::kLevelReauthentication)
        || machine.isReauthState())
        return;
    sendTagged(kClientAccountInfoPath, kClientAccountInfoTag, kAccountInfoTimeout);
}

void QVAccountInfoRequests::retrieveUsedSizeInfo()
{
    // Only the first call starts the poll. The flag is not cleared again, and
    // refreshUsedSizeInfo() reads it to learn whether a poll exists.
    if (m_usedSizePollStarted.exchange(true))
        return;
    sendUsedSizeRequest();
}

void QVAccountInfoRequests::sendUsedSizeRequest()
{
    if (!m_context.machine->worldReachability()) {
        scheduleUsedSizeRequest(m_context.timings.usedSizeOfflineRetry);
        return;
    }
    // refreshUsedSizeInfo() measures its spacing from this moment. The offline branch above leaves
    // the time alone, so waiting for the network does not delay a refresh.
    m_lastUsedSizeRequest = Clock::now().time_since_epoch().count();
    QV_LOG("@retrieveUsedSizeInfo Space Limit =============> Sending request %s", qPrintable(kUsedSizeInfoTag));
    // Without a manager nothing answers, so the poll has to go on by itself.
    if (!sendTagged(kUsedSizeInfoPath, kUsedSizeInfoTag, kUsedSizeTimeout))
        scheduleUsedSizeRepoll();
}

// Looks only for a service error in the raw body; the figures are taken from the parsed response
// in requestDidFinishLoadingResponse().
void QVAccountInfoRequests::requestDidCompleteSuccessfully(const QVURLRequest&, const QByteArray& body,
                                                           const QVariant& userInfo)
{
    checkAccountInfoError(body, userInfo.toString());
}

void QVAccountInfoRequests::requestDidFinishLoadingResponse(const QVNetworkRequestPtr&,
                                                            const QVNetworkResponsePtr& response)
{
    if (response)
        handleAccountInfoResponse(*response);
}

void QVAccountInfoRequests::requestDidFailWithError(const QVURLRequest&, const platform::Error&,
                                                    const QVariant& userInfo)
{
    retryFailedAccountRequest(userInfo.toString());
}

void QVAccountInfoRequests::checkAccountInfoError(const QByteArray& body, const QString& tag)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        QV_LOG("Response Error");
        return;
    }
    if (!document.isObject()) {
        QV_LOG("API request did not complete successfully");
        return;
    }
    // Only the account-information request can start a re-authentication, and only when "error"
    // holds text. An "error" that is a number or an object, or one in a used-size answer, is
    // passed over here.
    if (tag != kClientAccountInfoTag || !isString(document.object().toVariantMap().value(kErrorKey)))
        return;
    m_context.machine->accountInfoAnsweredWithError();
}

void QVAccountInfoRequests::retryFailedAccountRequest(const QString& tag)
{
    // The two retries differ: the used-size one replaces whatever request is waiting in its chain,
    // while the account-information one is a timer of its own. A failure with another tag is not
    // repeated.
    if (tag == kUsedSizeInfoTag) {
        QV_LOG("@didFinishLoading Space Limit =============> Response Failed Sending again");
        scheduleUsedSizeRequest(m_context.timings.usedSizeFailureRetry);
    } else if (tag == kClientAccountInfoTag) {
        after(m_context.timings.accountInfoRetry, [this] { retrieveClientAccountInfo(); });
    }
}

void QVAccountInfoRequests::handleAccountInfoResponse(const QVNetworkResponse& response)
{
    // Two answers arriving together would otherwise write the account information at once.
    QMutexLocker lock(&m_handlerMutex);
    const QString tag = response.userInfo().toString();
    if (tag == kUsedSizeInfoTag)
        handleUsedSizeInfo(response);
    else if (tag == kClientAccountInfoTag)
        handleClientAccountInfo(response);
}

void QVAccountInfoRequests::handleClientAccountInfo(const QVNetworkResponse& response)
{
    if (!isMap(response.responseObject())) {
        QV_LOG("Method %s : Status Code: %lld", qPrintable(kClientAccountInfoTag), qint64(response.statusCode()));
        // An answer that is not a JSON object has its own delay, whatever its status code.
        after(m_context.timings.accountInfoNoJsonRetry, [this] { retrieveClientAccountInfo(); });
        return;
    }
    const QVariantMap answer = response.responseObject().toMap();
    // The re-authentication has begun (checkAccountInfoError); this is no account data.
    if (isString(answer.value(kErrorKey)))
        return;
    // Answers with an error text have already left above, so this retry is for a JSON object that
    // came with another status.
    if (response.statusCode() != kStatusOK) {
        after(m_context.timings.accountInfoRetry, [this] { retrieveClientAccountInfo(); });
        return;
    }
    // The order matters: shared data, service defaults and the saved copy are brought up to date
    // before the panel is told. The level is raised last, so the steps it leads to find the new
    // account information.
    m_context.data->updateAccountInfo([&](QVariantMap& info) { applyClientAccountInfo(answer, info); });
    updateServiceDefaults();
    QVShareNeoFunctions::saveAccountInfo(*m_context.data);
    if (m_context.accountInfoUpdated)
        m_context.accountInfoUpdated();
    // Later refreshes come through here as well, so each good answer sets this level again, not
    // just the one at start-up.
    m_context.machine->setStartOperationLevel(QVNeoAppDelegate::kLevelInstall);
    m_context.machine->checkNetworkStatus();
}

void QVAccountInfoRequests::applyClientAccountInfo(const QVariantMap& answer, QVariantMap& info)
{
    // A member that is missing from the answer removes the stored value. For the token this means
    // that credentialParameters() falls back to the keychain password in the next request.
    for (const auto& [key, member] : kCopiedMembers)
        copyMember(answer, member, info, key);
    info.insert(kSubscriptionStartKey, integerOr(answer.value(QStringLiteral("subscription_start_date")), 0));
    // If "unlimited" is there but is no object, objectOf() gives an empty map and the copying
    // removes all three keys, just as the other branch does.
    if (answer.contains(kUnlimitedKey)) {
        const QVariantMap unlimited = objectOf(answer.value(kUnlimitedKey));
        for (const auto& [key, member] : kUnlimitedMembers)
            copyMember(unlimited, member, info, key);
    } else {
        for (const auto& [key, member] : kUnlimitedMembers)
            info.remove(key);
    }
    const QVariant share = answer.value(QStringLiteral("afp_share_size"));
    // Multiplied as a double, so fractions count: a share of 1.5 gives one and a half times
    // kBytesPerGibibyte. A missing share gives 0, which isSpaceLimitReached() takes as no known
    // limit. The next good used-size answer overwrites this value with its own total.
    info.insert(kAccountSpaceKey, isNumber(share) ? qint64(share.toDouble() * double(kBytesPerGibibyte)) : qint64(0));
}

void QVAccountInfoRequests::updateServiceDefaults()
{
    // All changes are made in one update of the domain. The two top-level flags are set in any
    // case, while the backup and sync settings change only where they already exist.
    accountsettings::domain().update([](QVariantMap& domain) {
        updateServiceSubDictionary(domain, accountsettings::kBackupKey);
        domain.insert(accountsettings::kUseSSLKey, true);
        updateServiceSubDictionary(domain, accountsettings::kSyncKey);
        domain.insert(accountsettings::kReAuthKey, true);
    });
}

void QVAccountInfoRequests::handleUsedSizeInfo(const QVNetworkResponse& response)
{
    const QVariantMap body = objectOf(objectOf(response.responseObject()).value(kBodyKey));
    // Testing for the member itself tells a missing body from an empty one: without "body" the
    // stored figures stay, while an empty body sets the used-size figures to 0.
    if (response.statusCode() == kStatusOK && objectOf(response.responseObject()).contains(kBodyKey)) {
        QV_LOG("@didFinishLoading Space Limit =============> Response Success %lld", qint64(response.statusCode()));
        m_context.data->updateAccountInfo([&](QVariantMap& info) { applyUsedSizeInfo(body, info); });
        // Negative values are raised to 0 before the conversion; otherwise -5 would turn into
        // 18446744073709551611.
        m_accountSize = quint64(qMax<qint64>(0, integerOr(body.value(QStringLiteral("account_total_size")), 0)));
        m_usedSize = quint64(qMax<qint64>(0, integerOr(body.value(QStringLiteral("total_used_size")), 0)));
        // Puts the same figures into the saved account information, so that they match the shared
        // data after a restart. If none has been saved yet, nothing is created here; that is left
        // to the account-information answer.
        accountsettings::domain().update([&](QVariantMap& domain) {
            const QVariant saved = domain.value(QVShareNeoFunctions::kAccountInfoKey);
            if (!isMap(saved))
                return;
            QVariantMap copy = saved.toMap();
            applyUsedSizeInfo(body, copy);
            domain.insert(QVShareNeoFunctions::kAccountInfoKey, copy);
        });
        if (m_context.accountInfoUpdated)
            m_context.accountInfoUpdated();
    } else {
        QV_LOG("Method %s : Status Code: %lld", qPrintable(kUsedSizeInfoTag), qint64(response.statusCode()));
    }
    // Runs after refused answers too, so the poll does not end with one. It has to follow the
    // update above, because the delay depends on the figures just stored.
    scheduleUsedSizeRepoll();
}

void QVAccountInfoRequests::applyUsedSizeInfo(const QVariantMap& body, QVariantMap& info)
{
    for (const auto& [key, member] : kUsedSizeMembers)
        info.insert(key, integerOr(body.value(member), 0));
    if (body.contains(kQuarnUpMember))
        info.insert(kQuarnUpUsedKey, integerOr(body.value(kQuarnUpMember), 0));
}

void QVAccountInfoRequests::scheduleUsedSizeRepoll()
{
    // Whether the space is full decides which of the two delays applies, so the pace can change
    // with each answer.
    const bool full = isSpaceLimitReached(m_context.data->accountInfo());
    scheduleUsedSizeRequest(full ? m_context.timings.usedSizeRepollAtLimit : m_context.timings.usedSizeRepoll);
}

// One chain of used-size requests: a request scheduled here replaces the one
// scheduled before, so an extra request (after a backup session) does not
// start a second poll beside the first.
void QVAccountInfoRequests::scheduleUsedSizeRequest(QVAccountTimings::Delay delay)
{
    // The older timer is not cancelled; it wakes up and finds its number out of date. If request 4
    // is waiting and a refresh schedules request 5, timer 4 compares 4 with 5 and does nothing,
    // and only timer 5 sends.
    const quint64 generation = ++m_usedSizeGeneration;
    after(delay, [this, generation] {
        if (generation == m_usedSizeGeneration)
            sendUsedSizeRequest();
    });
}

void QVAccountInfoRequests::refreshUsedSizeInfo()
{
    // Before level 8 the poll has not started: its first request comes anyway.
    if (!m_usedSizePollStarted)
        return;
    // The time is stored as a bare tick count and has to be turned back into a time point of the
    // same clock before it can be subtracted.
    const auto since = Clock::now() - Clock::time_point(Clock::duration(m_lastUsedSizeRequest.load()));
    const auto spacing = std::chrono::duration_cast<Clock::duration>(m_context.timings.usedSizeRefreshSpacing);
    // Waits only for what is left of the spacing. With a spacing of 60 seconds and a request sent
    // 45 seconds ago the wait is 15 seconds; after 90 seconds it is 0. The comparison keeps the
    // difference from going below zero.
    const auto wait = since >= spacing ? QVAccountTimings::Delay(0)
                                       : std::chrono::duration_cast<QVAccountTimings::Delay>(spacing - since);
    scheduleUsedSizeRequest(wait);
}

bool QVAccountInfoRequests::isSpaceLimitReached(const QVariantMap& info)
{
    // The service sends its "unlimited" member with every answer; only a true flag means unlimited.
    if (boolOr(info.value(kUnlimitedPlanKey), false))
        return false;
    const QVariant quota = info.value(kAccountSpaceKey);
    // A quota that is missing, 0 or negative counts as unknown, not as full. Without this test an
    // account whose figures are not in yet would seem full as soon as any use was known.
    if (!isNumber(quota) || quota.toDouble() <= 0)
        return false;
    const QVariant used = info.value(kTotalUsedKey);
    // The use has to exceed the quota: 100 used of 100 is not yet over the limit, 101 is. A
    // missing use counts as 0.
    return quota.toDouble() < (isNumber(used) ? used.toDouble() : 0.0);
}
