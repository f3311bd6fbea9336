#pragma once

#include "app/account/QVSignInResponse.h"
#include "app/coordinator/QVSharedNeoData.h"

#include "core/net/QVNetworkRequestManagerDelegate.h"
#include "platform/error/Error.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVNetworkRequestManager;
class QVNetworkTransport;

// The welcome window: one view per start-up level (the sign-in form at 0,
// the new-password form at -1, a progress view for 1 to 10 and the first
// backup choice at 6), the sign-in request and what a successful sign-in
// stores. What the application does next it learns from the signals.
//
// Lives on the main thread. The sign-in request runs on its manager's
// queue; its answer comes back to the main thread, and the writes of a
// successful sign-in (keychain, settings) run on a worker so the window
// never waits for the secret store. Nothing is stored before the server has
// accepted the credentials.
class QVWelcomeNeo : public QWidget {
    Q_OBJECT
public:
    // Writes the keychain item of (service, account) = (ours, user name).
    using KeychainWriter = std::function<platform::Error(const QString& account, const QString& password)>;

    struct Dependencies {
        QVSharedNeoData* data = &QVSharedNeoData::sharedInstance();
        KeychainWriter writeKeychain = keychainWriter();
        // None: libcurl.
        std::shared_ptr<QVNetworkTransport> transport;
    };

    static inline const QString kTextNeedUsername = QStringLiteral("We need your Username...");
    static inline const QString kTextNeedPassword = QStringLiteral("We need your Password...");
    static inline const QString kTextBackupApiNotValid = QStringLiteral("The backup server's address must be an https:// address, such as https://host:443");
    static inline const QString kTextSpaceApiNotValid = QStringLiteral("The file space server's address must be an https:// address, such as https://host:443");
    static inline const QString kTextConnecting = QStringLiteral("Connecting to the cloud...");
    static inline const QString kTextConnectionError = QStringLiteral("Error in server connection");
    static inline const QString kTextForgotPassword = QStringLiteral("Forgot your password?");
    static inline const QString kPasswordResetPath = QStringLiteral("auth/users/password/new");
    static inline const QString kSignInPath = QStringLiteral("api/1/client_account_info");

    // The colour of a message line: an input error, progress, a failed exchange.
    enum class MessageKind { InputError, Progress, Failure };

    // The twelve level views, in the order they are inserted.
    enum View { Case0, Case1, Case2, Case3, Case3_1, Case4, Case5, Case7, Case8, Case9, Case10, FirstBackup, ViewCount };

    // The keychain of this desktop.
    static KeychainWriter keychainWriter();
    // The view of a start-up level; none for a level that ends the window.
    static std::optional<View> viewForLevel(int level);

    explicit QVWelcomeNeo(Dependencies dependencies, QWidget* parent = nullptr);
    ~QVWelcomeNeo() override;

    void updateWelcomeScreenWithRun_level(int level);
    // The view shown now; none when every view is hidden.
    std::optional<View> visibleView() const;
    QVNetworkRequestManager* apiManager() const { return m_apiManager.get(); }

    // Actions of the controls.
    void case0_doLogin();
    void case0_cancel() { emit loginProcedureReturnCancel(); }
    void dockButton(bool on);
    // The server addresses in use, in the fields the user has not filled.
    void showSetServerAddresses();
    void case3_doLogin();
    void case3_cancel() { emit loginProcedureReturnCancel(); }
    void notNowAction() { emit welcomeProcedureReturnCancel(); }
    void backupNowAction() { emit welcomeProcedureReturnBackupNow(); }
    void okAction() { emit welcomeProcedureReturnCustom(); }

    // The failure display of the sign-in form, with a text in its message line.
    void showLoginFailure(const QString& text) { showLoginFailure(m_case0, text); }
    void notificationHandlerWithMessage(const QString& text);
    void renotificationHandlerWithMessage(const QString& text);

signals:
    void loginProcedureReturnOk();
    void loginProcedureReturnCancel();
    void reauthProcedure();
    void welcomeProcedureReturnCancel();
    void welcomeProcedureReturnBackupNow();
    void welcomeProcedureReturnCustom();
    void welcomeProcedureEnd();
    // The window's close button: the application ends.
    void closeWindow();
    // A sign-in answer has been handled (for tests and the busy display).
    void signInAnswered(bool success);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class RequestDelegate;
    // The controls of the sign-in form or of the new-password form.
    struct Form {
        QLineEdit* username = nullptr;
        QLineEdit* password = nullptr;
        QLabel* forgotPassword = nullptr;
        QLabel* notification = nullptr;
        QLabel* warning = nullptr;
        QProgressBar* progress = nullptr;
        QPushButton* login = nullptr;
        QPushButton* cancel = nullptr;
    };
    // What the form held when its request left.
    struct Attempt {
        bool relogin = false;
        QString username;
        QString password;
        std::optional<QVSignInResponse::ServiceAddresses> typed;
    };

    // QVWelcomeNeoViews.cpp
    void buildViews();
    QWidget* buildSignInForm(Form& form, const QString& title, const QString& intro);
    QWidget* buildAdvancedFields();
    QWidget* buildProgressView(int level);
    QWidget* buildFirstBackupView();
    void hideAllLevelViews();
    void installForgotPasswordLink(QLabel* field);
    void setMessage(QLabel* line, MessageKind kind, const QString& text);

    // QVWelcomeNeoSignIn.cpp
    bool validateFields(Form& form);
    bool validateLoginFields() { return validateFields(m_case0); }
    bool validateReloginFields() { return validateFields(m_case3); }
    void setUpApiManager();
    void sendSignIn(Form& form);
    // The form whose request is answered, and what it holds now.
    Attempt currentAttempt();
    void handleAnswer(const QByteArray& body, const QVariant& tag);
    void handleTransportFailure(const QString& description);
    void showLoginFailure(Form& form, const QString& text);
    // The success steps: account information, keychain, service addresses.
    static void storeSignIn(QVSharedNeoData& data, const KeychainWriter& writeKeychain, const Attempt& attempt,
                            const QVariantMap& reply);
    Form& formOf(const Attempt& attempt) { return attempt.relogin ? m_case3 : m_case0; }

public:
    // Writes the keychain item from the account information's user name and
    // password; a failure is logged and does not stop the sign-in.
    static void storeCredentialsInKeychain(QVSharedNeoData& data, const KeychainWriter& write);

    // For tests and screenshots.
    QLineEdit* textUsername() const { return m_case0.username; }
    QLineEdit* textPassword() const { return m_case0.password; }
    QLineEdit* retextUsername() const { return m_case3.username; }
    QLineEdit* retextPassword() const { return m_case3.password; }
    QLineEdit* textApiUrl() const { return m_textApiUrl; }
    QLineEdit* textSpaceUrl() const { return m_textSpaceUrl; }
    QLabel* textNotification() const { return m_case0.notification; }
    QLabel* retextNotification() const { return m_case3.notification; }
    QLabel* imageWarning() const { return m_case0.warning; }
    QToolButton* dockButtonImage() const { return m_dockButtonImage; }
    QLabel* textForgotPassword() const { return m_case0.forgotPassword; }
    MessageKind messageKind(const QLabel* line) const;
    bool isAdvancedShown() const;

private:
    Dependencies m_deps;
    QStackedWidget* m_mainView = nullptr;
    QWidget* m_views[ViewCount] = {};
    QWidget* m_emptyView = nullptr;
    Form m_case0;
    Form m_case3;
    QToolButton* m_dockButtonImage = nullptr;
    QWidget* m_advancedFields = nullptr;
    QLineEdit* m_textApiUrl = nullptr;
    QLineEdit* m_textSpaceUrl = nullptr;
    std::unique_ptr<RequestDelegate> m_requestDelegate;
    std::unique_ptr<QVNetworkRequestManager> m_apiManager;
    bool m_relogin = false;
    bool m_ending = false;
};
