// The sign-in and new-password forms: field checks, the sign-in request,
// its answer and what a successful sign-in stores.
#include "app/account/AccountRequests.h"
#include "app/account/QVAccountApiManagers.h"
#include "app/account/QVAccountSettings.h"
#include "app/account/QVWelcomeNeo.h"
#include "app/coordinator/QVShareNeoFunctions.h"

#include "core/net/QVNetworkRequestManager.h"
#include "platform/keychain/Keychain.h"
#include "platform/log/Log.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>

#ifndef QV_DEFAULT_API_URL
#error "QV_DEFAULT_API_URL must be set by the build"
#endif

namespace {

const QString kDefaultServiceAddress = QStringLiteral(QV_DEFAULT_API_URL);
// Version first, then user name: version 2.1 and user ann give "2.1 - ann".
const QString kAgentFormat = QStringLiteral("%1 - %2");
const QString kClientVersionKey = QStringLiteral("client_vask_version");
const QString kOsVersionKey = QStringLiteral("os_vask_version");

// Writes an address and its TLS flag in one update of the sub-dictionary under key, so the two
// never disagree: the flag is derived from the very address stored beside it. Other entries of the
// sub-dictionary are not touched here.
void storeAddress(platform::SettingsDomain& domain, const QString& key, const QString& urlKey, const QString& address)
{
    domain.updateSubDictionary(key, [&](QVariantMap& sub) {
        sub.insert(urlKey, address);
        sub.insert(accountsettings::kUseSSLKey, QVSignInResponse::isSecure(address));
    });
}

} // namespace

// Hands the request's answers to the window's thread.
class QVWelcomeNeo::RequestDelegate : public QVNetworkRequestManagerDelegate {
public:
    explicit RequestDelegate(QVWelcomeNeo* window) : m_window(window) {}

    // Posts the answer to the window's event queue instead of calling it directly, because
    // handleAnswer reads widgets and they belong to the window's thread. Qt drops a queued call
    // whose receiver has been destroyed, so the lambda can use the window without a null check.
    void requestDidCompleteSuccessfully(const QVURLRequest&, const QByteArray& body, const QVariant& userInfo) override
    {
        QMetaObject::invokeMethod(m_window, [window = m_window, body, userInfo] { window->handleAnswer(body, userInfo); },
                                  Qt::QueuedConnection);
    }
    void requestDidFailWithError(const QVURLRequest&, const platform::Error& error, const QVariant& userInfo) override
    {
        // The error's description goes to the log here because the window shows the user a fixed
        // text instead.
        platform::log::writePlain(QStringLiteral("error: %1; %2").arg(userInfo.toString(), error.description()));
        QMetaObject::invokeMethod(m_window, [window = m_window, text = error.description()] {
            window->handleTransportFailure(text);
        }, Qt::QueuedConnection);
    }

private:
    QPointer<QVWelcomeNeo> m_window;
};

// Returns the function that storeSignIn uses to save a password. It is a plain callable without a
// window in it, so it can run on a pool thread, and the dependencies can carry another one in its
// place.
QVWelcomeNeo::KeychainWriter QVWelcomeNeo::keychainWriter()
{
    return [](const QString& account, const QString& password) {
        const platform::Keychain keychain;
        const QString& service = QVShareNeoFunctions::kKeychainService;
        platform::Error error;
        // A false result has two meanings, which the error tells apart: with no error the item is
        // absent and is created below, with an error the lookup itself failed.
        if (keychain.exists(service, account, &error))
            return keychain.updatePassword(service, account, password);
        // Stops here so that a failed lookup is not taken for a missing item, which would lead to
        // creating an entry that may already exist.
        if (!error.isNull())
            return error;
        return keychain.create(service, account, password);
    };
}

// The delegate is made before any request manager exists, since setUpApiManager hands its raw
// pointer to the manager. The manager itself is created later, when a form first needs it.
QVWelcomeNeo::QVWelcomeNeo(Dependencies dependencies, QWidget* parent)
    : QWidget(parent, Qt::Window), m_deps(std::move(dependencies)), m_requestDelegate(std::make_unique<RequestDelegate>(this))
{
    buildViews();
}

// The manager goes first: it waits for its requests, so none reports to a
// delegate that is gone.
QVWelcomeNeo::~QVWelcomeNeo() { m_apiManager.reset(); }

// Builds the manager from the current API address. The address, the transport and the delegate are
// taken once, so a later change of the address must also be passed to the existing manager, as
// case0_doLogin does.
void QVWelcomeNeo::setUpApiManager()
{
    const QUrl address = m_deps.data->InfoApiUrl();
    std::optional<int> port;
    if (address.port() >= 0)
        port = address.port();
    m_apiManager = std::make_unique<QVNetworkRequestManager>(address.host(), port);
    // Credentials travel here: TLS always, whatever "UseSSL" says.
    m_apiManager->setUseSSL(true);
    m_apiManager->setUserAgent(m_deps.data->vaskVersion());
    if (m_deps.transport)
        m_apiManager->setTransport(m_deps.transport);
    m_apiManager->setDelegate(m_requestDelegate.get());
}

// Stops at the first empty field, so with both empty the user is asked for the user name only.
// Text made of spaces counts as filled in, because nothing is trimmed here.
bool QVWelcomeNeo::validateFields(Form& form)
{
    if (form.username->text().isEmpty()) {
        setMessage(form.notification, MessageKind::InputError, tr(qPrintable(kTextNeedUsername)));
        return false;
    }
    if (form.password->text().isEmpty()) {
        setMessage(form.notification, MessageKind::InputError, tr(qPrintable(kTextNeedPassword)));
        return false;
    }
    return true;
}

// Handles the button of the first sign-in. The steps run from cheap to costly: empty fields, then
// typed addresses, then the request, and each failed check returns before anything is stored or
// sent.
void QVWelcomeNeo::case0_doLogin()
{
    if (!validateLoginFields()) {
        m_case0.warning->show();
        return;
    }
    m_case0.warning->hide();
    // Fields left empty keep the addresses set before.
    if (isAdvancedShown() && !(m_textApiUrl->text().trimmed().isEmpty() && m_textSpaceUrl->text().trimmed().isEmpty())) {
        // As soon as one address is filled in, both have to be accepted. The space address is
        // parsed only after the API address has passed, so when both are wrong the message names
        // the backup API first.
        const std::optional<QUrl> api = QVSignInResponse::typedAddress(m_textApiUrl->text());
        const std::optional<QUrl> space = api ? QVSignInResponse::typedAddress(m_textSpaceUrl->text()) : std::nullopt;
        if (!api || !space) {
            m_case0.warning->show();
            setMessage(m_case0.notification, MessageKind::InputError,
                       tr(qPrintable(api ? kTextSpaceApiNotValid : kTextBackupApiNotValid)));
            return;
        }
        // An existing manager still points at the old host, so it is redirected before this
        // sign-in goes out. An address without a port gets the HTTPS one explicitly, which also
        // clears a port left from an earlier address.
        if (m_apiManager) {
            m_apiManager->setHost(api->host());
            m_apiManager->setPort(api->port(QVSignInResponse::kHttpsPort));
        }
        m_deps.data->setInfoApiUrl(*api);
    }
    // Must be set before the request is sent: currentAttempt uses it to pick the form when the
    // answer arrives.
    m_relogin = false;
    sendSignIn(m_case0);
}

// The new password is checked by the server like a first sign-in before it
// replaces anything; the application then goes on from the account level.
void QVWelcomeNeo::case3_doLogin()
{
    if (!validateReloginFields()) {
        m_case3.warning->show();
        return;
    }
    m_case3.warning->hide();
    // The window may open straight at the reauthentication level, where
    // updateWelcomeScreenWithRun_level creates no manager.
    if (!m_apiManager)
        setUpApiManager();
    m_relogin = true;
    sendSignIn(m_case3);
}

// Shared by both forms. It shows the progress in the form it was given, then posts the credentials
// with the client's version and device id; the answer comes back through the delegate.
void QVWelcomeNeo::sendSignIn(Form& form)
{
    setMessage(form.notification, MessageKind::Progress, tr(qPrintable(kTextConnecting)));
    form.progress->show();
    if (!m_apiManager)
        return;
    const QString version = m_deps.data->vaskVersion();
    const QVariantMap parameters{
        {QVAccountApiManagers::kUsernameKey, form.username->text()},
        {QVAccountApiManagers::kPasswordKey, form.password->text()},
        {QVAccountApiManagers::kSecretKey, QVAccountApiManagers::clientSecret()},
        {kClientVersionKey, version},
        {kOsVersionKey, QVShareNeoFunctions::macOSVersion()},
        {QVAccountApiManagers::kUuidKey, m_deps.data->accountInfo().value(QVShareNeoFunctions::kUuidKey).toString()},
    };
    // Set again for each attempt, since the user name may have changed since the last one. The
    // two-argument arg() fills both places in one pass, so a "%1" inside a user name stays as
    // typed.
    m_apiManager->setUserAgent(kAgentFormat.arg(version, form.username->text()));
    // The tag travels with the request and returns as the user info, where decode receives it
    // together with the body.
    m_apiManager->scheduleRequest(
        accountFormPost(*m_apiManager, kSignInPath, QVNetworkRequestManager::kDefaultRequestTimeout, parameters),
        QVSignInResponse::kTag);
}

// Copies all that storing needs out of the widgets. It must run on the window's thread; the
// resulting value can then go to a pool thread, which may not touch widgets.
QVWelcomeNeo::Attempt QVWelcomeNeo::currentAttempt()
{
    Attempt attempt;
    attempt.relogin = m_relogin;
    Form& form = formOf(attempt);
    attempt.username = form.username->text();
    attempt.password = form.password->text();
    // Typed addresses count only for a first sign-in with the address fields open. In the other
    // cases attempt.typed stays empty and storeSignIn takes the addresses from the reply.
    if (!attempt.relogin && isAdvancedShown()) {
        const std::optional<QUrl> api = QVSignInResponse::typedAddress(m_textApiUrl->text());
        const std::optional<QUrl> space = QVSignInResponse::typedAddress(m_textSpaceUrl->text());
        if (api && space)
            attempt.typed = QVSignInResponse::fromTyped(*api, *space);
    }
    return attempt;
}

// Runs on the window's thread. A refusal is shown at once in the form that was used; a success is
// stored on a pool thread first and announced afterwards.
void QVWelcomeNeo::handleAnswer(const QByteArray& body, const QVariant& tag)
{
    const QVSignInResponse::Answer answer = QVSignInResponse::decode(body, tag);
    const Attempt attempt = currentAttempt();
    if (!answer.success) {
        showLoginFailure(formOf(attempt), answer.failureText);
        emit signInAnswered(false);
        return;
    }
    // The secret store may take its time: the writes run off the window's thread.
    QPointer<QVWelcomeNeo> window(this);
    // The job works with copies and this pointer, not with the window's members, because the
    // window may be gone before the job ends. The shared data has to outlive the job.
    QVSharedNeoData* data = m_deps.data;
    const KeychainWriter writeKeychain = m_deps.writeKeychain;
    QThreadPool::globalInstance()->start([window, data, writeKeychain, attempt, reply = answer.reply] {
        storeSignIn(*data, writeKeychain, attempt, reply);
        // Posted after storing has finished, so receivers of these signals find the new account
        // data and addresses in place. The general signal comes first, then the one that tells a
        // renewed sign-in from a first one.
        QMetaObject::invokeMethod(window, [window, relogin = attempt.relogin] {
            if (!window)
                return;
            emit window->signInAnswered(true);
            if (relogin)
                emit window->reauthProcedure();
            else
                emit window->loginProcedureReturnOk();
        }, Qt::QueuedConnection);
    });
}

void QVWelcomeNeo::handleTransportFailure(const QString&)
{
    showLoginFailure(formOf(currentAttempt()), kTextConnectionError);
    emit signInAnswered(false);
}

void QVWelcomeNeo::showLoginFailure(Form& form, const QString& text)
{
    form.login->setEnabled(true);
    form.warning->show();
    form.progress->hide();
    setMessage(form.notification, MessageKind::Failure, text);
}

// Static in effect: everything it needs comes in as arguments, which lets it run away from the
// window's thread. The order matters, as the keychain step reads the credentials that the first
// step puts into the account data.
void QVWelcomeNeo::storeSignIn(QVSharedNeoData& data, const KeychainWriter& writeKeychain, const Attempt& attempt,
                               const QVariantMap& reply)
{
    data.updateAccountInfo([&](QVariantMap& info) {
        info.insert(QVShareNeoFunctions::kUsernameKey, attempt.username);
        info.insert(QVShareNeoFunctions::kPasswordKey, attempt.password);
        const QVariantMap entries = QVSignInResponse::accountEntries(reply);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            info.insert(it.key(), it.value());
    });
    storeCredentialsInKeychain(data, writeKeychain);

    // Addresses the user typed win over those in the reply; the default service address is handed
    // over for the latter case.
    const QVSignInResponse::ServiceAddresses addresses =
        attempt.typed ? *attempt.typed : QVSignInResponse::fromReply(reply, kDefaultServiceAddress);
    auto domain = accountsettings::domain();
    storeAddress(domain, accountsettings::kBackupKey, accountsettings::kBackupUrlKey, addresses.backup);
    domain.update([&](QVariantMap& settings) {
        settings.insert(accountsettings::kUseSSLKey, QVSignInResponse::isSecure(addresses.api));
        settings.insert(accountsettings::kApiUrlKey, addresses.api);
        settings.insert(accountsettings::kReAuthKey, true);
    });
    storeAddress(domain, accountsettings::kSyncKey, accountsettings::kSyncUrlKey, addresses.sync);
    data.setInfoApiUrl(QUrl(addresses.api));
    QVShareNeoFunctions::saveAccountInfo(data);
    // The password lives in the keychain only.
    data.updateAccountInfo([](QVariantMap& info) { info.remove(QVShareNeoFunctions::kPasswordKey); });
}

// Takes the user name and password from the account data, so it has to run before the password is
// removed there. A failure is only logged, and the sign-in still goes on.
void QVWelcomeNeo::storeCredentialsInKeychain(QVSharedNeoData& data, const KeychainWriter& write)
{
    const QVariantMap info = data.accountInfo();
    const platform::Error error = write(info.value(QVShareNeoFunctions::kUsernameKey).toString(),
                                        info.value(QVShareNeoFunctions::kPasswordKey).toString());
    if (!error.isNull())
        QV_LOG("the password could not be stored in the keychain: %s", qPrintable(error.description()));
}
