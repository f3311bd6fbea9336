// The welcome window's views, their layout and the level switch.
#include "app/account/QVWelcomeNeo.h"
#include "app/account/QVAccountSettings.h"

#include "core/net/QVNetworkRequestManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Levels come from outside as plain numbers; -1 and 0 are the two forms, 1 to 10 the steps in
// between, and other numbers end the window.
constexpr int kLevelReauthentication = -1;
constexpr int kLevelSignIn = 0;
constexpr int kLevelWelcome = 6;
constexpr int kLastWelcomeLevel = 10;
constexpr int kFieldMinimumWidth = 260;
constexpr int kWarningIconSize = 16;
constexpr int kTitlePointSizeStep = 4;
constexpr int kMinimumWindowWidth = 460;
// One name for both sides: setMessage writes this property and messageKind reads it.
const QString kMessageKindProperty = QStringLiteral("qvMessageKind");
const QString kWindowTitle = QStringLiteral("QuarnDrive Vask");

// Orange and red that read on light and dark backgrounds alike.
const QColor kInputErrorColor(0xe6, 0x7e, 0x22);
const QColor kFailureColor(0xe0, 0x3c, 0x31);

// What each progress level is doing, as the user reads it.
QString progressText(int level)
{
    // Level 6 is left out because its view offers a choice and no progress; it would get the empty
    // default text.
    switch (level) {
    case 1: return QStringLiteral("Preparing QuarnDrive Vask...");
    case 2: return QStringLiteral("Updating your settings...");
    case 3: return QStringLiteral("Reading your account...");
    case 4: return QStringLiteral("Installing the backup services...");
    case 5: return QStringLiteral("Looking for this computer in your account...");
    case 7: return QStringLiteral("Registering this computer...");
    case 8: return QStringLiteral("Reading your storage space...");
    case 9: return QStringLiteral("Reading the tasks of this computer...");
    case 10: return QStringLiteral("Starting the backup scheduler...");
    default: return QString();
    }
}

// Enlarges the default font by a step instead of setting a fixed size, so titles follow the
// system's setting: 13 points become 17. The label has no parent yet; the layout it is added to
// gives it one, and with it an owner.
QLabel* titleLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(font.pointSize() + kTitlePointSizeStep);
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QLabel* wrappedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

QProgressBar* busyIndicator()
{
    auto* bar = new QProgressBar;
    // Equal minimum and maximum of 0 make Qt draw a moving bar without a percentage, which suits
    // steps whose length is unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
}

} // namespace

// Maps a run level to its view; an empty result means that the level has none and the welcome
// window is over. Level -1 gives Case3_1, 0 gives Case0, 3 gives Case3, while 11 or -2 give
// nothing.
std::optional<QVWelcomeNeo::View> QVWelcomeNeo::viewForLevel(int level)
{
    // Ordered by level, starting at level 1, so the index is level - 1: level 6 reads index 5,
    // FirstBackup. A new level has to be inserted at its place and kLastWelcomeLevel raised with
    // it, or the lookup reads the wrong entry.
    static const View kProgressViews[] = {Case1, Case2, Case3, Case4, Case5, FirstBackup, Case7, Case8, Case9, Case10};
    if (level == kLevelReauthentication)
        return Case3_1;
    if (level == kLevelSignIn)
        return Case0;
    if (level >= 1 && level <= kLastWelcomeLevel)
        return kProgressViews[level - 1];
    return std::nullopt;
}

// Creates all views up front, so a level switch only changes the page of the stack. The pages have
// to exist before they are added to the stack, and the forms' buttons before their signals are
// connected.
void QVWelcomeNeo::buildViews()
{
    setWindowTitle(kWindowTitle);
    setMinimumWidth(kMinimumWindowWidth);
    m_mainView = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_mainView);

    m_views[Case0] = buildSignInForm(m_case0, QStringLiteral("Sign in to QuarnDrive Vask"),
                                     QStringLiteral("Use the user name and password of your QuarnDrive account."));
    // The last item of the form's layout is its button row, so count() - 1 puts the address fields
    // right above the buttons. With the seven items buildSignInForm adds, that is index 6. The
    // cast relies on that method using a QVBoxLayout.
    static_cast<QVBoxLayout*>(m_views[Case0]->layout())->insertWidget(
        m_views[Case0]->layout()->count() - 1, buildAdvancedFields());
    m_views[Case3_1] = buildSignInForm(m_case3, QStringLiteral("Sign in again"),
                                       QStringLiteral("Your password has changed or is no longer accepted. "
                                                      "Enter it again to go on backing up."));
    // Level 6 is skipped here because its page is built separately below; the other nine levels
    // share one layout and differ in their text.
    for (int level = 1; level <= kLastWelcomeLevel; ++level) {
        if (level != kLevelWelcome)
            m_views[*viewForLevel(level)] = buildProgressView(level);
    }
    m_views[FirstBackup] = buildFirstBackupView();

    // A blank page that stands for "no level shown", as a stacked widget always displays one of
    // its pages. visibleView reports nothing while it is current.
    m_emptyView = new QWidget;
    m_mainView->addWidget(m_emptyView);
    for (QWidget* view : m_views)
        m_mainView->addWidget(view);
    hideAllLevelViews();

    // Both forms have the same widgets but separate slots, since a first sign-in and a renewed one
    // check and store different things.
    connect(m_case0.login, &QPushButton::clicked, this, &QVWelcomeNeo::case0_doLogin);
    connect(m_case0.cancel, &QPushButton::clicked, this, &QVWelcomeNeo::case0_cancel);
    connect(m_case3.login, &QPushButton::clicked, this, &QVWelcomeNeo::case3_doLogin);
    connect(m_case3.cancel, &QPushButton::clicked, this, &QVWelcomeNeo::case3_cancel);
    connect(m_dockButtonImage, &QToolButton::toggled, this, &QVWelcomeNeo::dockButton);
}

// Builds one form and fills the given Form with pointers to its widgets, which the sign-in code
// uses later. The widgets belong to the returned view through its layouts, so the pointers are
// valid as long as that view lives.
QWidget* QVWelcomeNeo::buildSignInForm(Form& form, const QString& title, const QString& intro)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(titleLabel(title));
    layout->addWidget(wrappedLabel(intro));

    auto* fields = new QFormLayout;
    form.username = new QLineEdit;
    form.username->setMinimumWidth(kFieldMinimumWidth);
    form.password = new QLineEdit;
    form.password->setEchoMode(QLineEdit::Password);
    fields->addRow(QStringLiteral("&User name:"), form.username);
    fields->addRow(QStringLiteral("&Password:"), form.password);
    // Empty for now: the link depends on the API address and is set each time the form is shown.
    form.forgotPassword = new QLabel;
    form.forgotPassword->setOpenExternalLinks(true);
    form.forgotPassword->setTextInteractionFlags(Qt::TextBrowserInteraction);
    fields->addRow(QString(), form.forgotPassword);
    layout->addLayout(fields);

    auto* messageRow = new QHBoxLayout;
    form.warning = new QLabel;
    form.warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kWarningIconSize));
    // Hidden until a check or a sign-in fails; the same holds for the progress bar below, which
    // appears once a request is sent.
    form.warning->hide();
    form.notification = new QLabel;
    form.notification->setWordWrap(true);
    messageRow->addWidget(form.warning);
    // The stretch factor gives the text all the remaining width, so that it wraps as late as
    // possible beside the icon.
    messageRow->addWidget(form.notification, 1);
    layout->addLayout(messageRow);
    form.progress = busyIndicator();
    form.progress->hide();
    layout->addWidget(form.progress);

    auto* buttons = new QHBoxLayout;
    form.cancel = new QPushButton(QStringLiteral("Cancel"));
    form.login = new QPushButton(QStringLiteral("Sign In"));
    // The sign-in button is the default one here, not Cancel, although Cancel is added first.
    form.login->setDefault(true);
    form.login->setAutoDefault(true);
    buttons->addStretch();
    buttons->addWidget(form.cancel);
    buttons->addWidget(form.login);
    layout->addStretch();
    layout->addLayout(buttons);
    return view;
}

// Builds the toggle button and the fields it opens. The button starts unchecked and the fields
// hidden; these two must agree, because isAdvancedShown asks the button and not the fields.
QWidget* QVWelcomeNeo::buildAdvancedFields()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_dockButtonImage = new QToolButton;
    m_dockButtonImage->setCheckable(true);
    m_dockButtonImage->setArrowType(Qt::RightArrow);
    m_dockButtonImage->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_dockButtonImage->setAutoRaise(true);
    m_dockButtonImage->setText(QStringLiteral("Server addresses"));
    layout->addWidget(m_dockButtonImage);

    m_advancedFields = new QWidget;
    auto* fields = new QFormLayout(m_advancedFields);
    fields->setContentsMargins(0, 0, 0, 0);
    m_textApiUrl = new QLineEdit;
    m_textApiUrl->setPlaceholderText(QStringLiteral("https://host:port"));
    m_textSpaceUrl = new QLineEdit;
    m_textSpaceUrl->setPlaceholderText(QStringLiteral("https://host:port"));
    fields->addRow(new QLabel(QStringLiteral("Change these only when your provider gives you other addresses.")));
    fields->addRow(QStringLiteral("&Backup API:"), m_textApiUrl);
    fields->addRow(QStringLiteral("&Space API:"), m_textSpaceUrl);
    m_advancedFields->hide();
    layout->addWidget(m_advancedFields);
    return box;
}

// Used for the levels that only report what is going on; the page has no buttons, so the next
// level has to come from outside the window.
QWidget* QVWelcomeNeo::buildProgressView(int level)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    layout->addWidget(titleLabel(QStringLiteral("Welcome to QuarnDrive Vask")));
    layout->addWidget(wrappedLabel(progressText(level)));
    layout->addWidget(busyIndicator());
    layout->addStretch();
    return view;
}

// The one page between the progress views that waits for the user. Each button leads to its own
// slot, and the page itself stores nothing.
QWidget* QVWelcomeNeo::buildFirstBackupView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(titleLabel(QStringLiteral("Your first backup")));
    layout->addWidget(wrappedLabel(QStringLiteral(
        "This computer is new to your account. Back up your home folder now, "
        "choose the folders to back up, or decide later from the menu.")));
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    auto* notNow = new QPushButton(QStringLiteral("Not Now"));
    auto* custom = new QPushButton(QStringLiteral("Choose Folders..."));
    auto* backupNow = new QPushButton(QStringLiteral("Back Up Now"));
    backupNow->setDefault(true);
    buttons->addWidget(notNow);
    buttons->addStretch();
    buttons->addWidget(custom);
    buttons->addWidget(backupNow);
    layout->addLayout(buttons);
    connect(notNow, &QPushButton::clicked, this, &QVWelcomeNeo::notNowAction);
    connect(custom, &QPushButton::clicked, this, &QVWelcomeNeo::okAction);
    connect(backupNow, &QPushButton::clicked, this, &QVWelcomeNeo::backupNowAction);
    return view;
}

void QVWelcomeNeo::hideAllLevelViews() { m_mainView->setCurrentWidget(m_emptyView); }

// Finds the current page by comparing pointers with the known views, so the result follows the
// stack and needs no separate state that could go stale.
std::optional<QVWelcomeNeo::View> QVWelcomeNeo::visibleView() const
{
    for (int view = 0; view < ViewCount; ++view) {
        if (m_mainView->currentWidget() == m_views[view])
            return static_cast<View>(view);
    }
    return std::nullopt;
}

// Switches the window to a level. The blank page comes first, so that no old view remains if the
// new level has none, and a form is prepared before it is brought up.
void QVWelcomeNeo::updateWelcomeScreenWithRun_level(int level)
{
    hideAllLevelViews();
    const std::optional<View> view = viewForLevel(level);
    if (!view) {
        // Set before close(), because closeEvent runs inside that call and would otherwise report
        // the normal end as the user closing the window. Listeners thus get welcomeProcedureEnd
        // alone.
        m_ending = true;
        close();
        emit welcomeProcedureEnd();
        return;
    }
    if (*view == Case3_1)
        installForgotPasswordLink(m_case3.forgotPassword);
    if (*view == Case0) {
        // A second showing of the form keeps the manager, and the form comes back.
        if (!m_apiManager)
            setUpApiManager();
        installForgotPasswordLink(m_case0.forgotPassword);
    }
    // Comes after the preparation above, so the form appears with its link in place.
    m_mainView->setCurrentWidget(m_views[*view]);
    if (*view == Case0)
        m_case0.username->setFocus();
    else if (*view == Case3_1)
        m_case3.password->setFocus();
}

void QVWelcomeNeo::installForgotPasswordLink(QLabel* field)
{
    QUrl site = m_deps.data->InfoApiUrl();
    site.setPath(QStringLiteral("/") + kPasswordResetPath);
    site.setQuery(QString());
    // The address is escaped because it stands inside a quoted HTML attribute, where a quote or
    // ampersand would break the link. Filling both places in one arg() call leaves percent codes
    // in the address alone.
    field->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toString().toHtmlEscaped(), kTextForgotPassword));
}

// Opens or closes the address fields when the button is toggled. They are filled before they
// become visible, so the user sees the addresses in use at once.
void QVWelcomeNeo::dockButton(bool on)
{
    m_dockButtonImage->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    if (on)
        showSetServerAddresses();
    m_advancedFields->setVisible(on);
    // The window takes the fields' room and gives it back: the layouts
    // between the fields and the window are settled first (their own requests
    // come later), then the window takes its new size.
    for (QWidget* widget = m_advancedFields->parentWidget(); widget; widget = widget->parentWidget()) {
        // Layouts cache their size hints; without dropping and recomputing them from the inside
        // out, sizeHint() below could still give the height from before the toggle.
        if (QLayout* layout = widget->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
    // Only the height follows the fields, so a width the user has set stays. A maximized or
    // full-screen window keeps its size, as the system dictates it.
    if (!isMaximized() && !isFullScreen())
        resize(width(), sizeHint().height());
}

// Fills in only fields that are empty, so text the user has typed survives closing and reopening
// the section.
void QVWelcomeNeo::showSetServerAddresses()
{
    const QUrl api = m_deps.data->InfoApiUrl();
    if (m_textApiUrl->text().isEmpty() && api.isValid())
        m_textApiUrl->setText(QVSignInResponse::addressText(api));
    if (!m_textSpaceUrl->text().isEmpty())
        return;
    const QUrl space(accountsettings::domain().subDictionary(accountsettings::kSyncKey).value(accountsettings::kSyncUrlKey).toString());
    // Without a usable stored sync address the API address is offered for the space as well. The
    // host is tested too, because text without a scheme can parse as a valid URL that has only a
    // path.
    const QUrl shown = space.isValid() && !space.host().isEmpty() ? space : api;
    if (shown.isValid())
        m_textSpaceUrl->setText(QVSignInResponse::addressText(shown));
}

bool QVWelcomeNeo::isAdvancedShown() const { return m_dockButtonImage->isChecked(); }

// Puts a message on a form's line with its colour and records the kind on the label itself. A
// progress message takes the application's normal text colour, which undoes the orange or red of
// an earlier one.
void QVWelcomeNeo::setMessage(QLabel* line, MessageKind kind, const QString& text)
{
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, kind == MessageKind::InputError ? kInputErrorColor
                                           : kind == MessageKind::Failure  ? kFailureColor
                                                                           : QApplication::palette().color(QPalette::WindowText));
    line->setPalette(palette);
    line->setProperty(kMessageKindProperty.toUtf8().constData(), static_cast<int>(kind));
    line->hide();
    line->setText(text);
    line->show();
}

QVWelcomeNeo::MessageKind QVWelcomeNeo::messageKind(const QLabel* line) const
{
    // A label that has had no message yet lacks the property; the value is then 0 and the result
    // the enumerator with that number.
    return static_cast<MessageKind>(line->property(kMessageKindProperty.toUtf8().constData()).toInt());
}

// Replaces only the text: colour and recorded kind stay as the last setMessage left them.
void QVWelcomeNeo::notificationHandlerWithMessage(const QString& text)
{
    m_case0.notification->hide();
    m_case0.notification->setText(text);
    m_case0.notification->show();
}

// The same for the form of the renewed sign-in.
void QVWelcomeNeo::renotificationHandlerWithMessage(const QString& text)
{
    m_case3.notification->hide();
    m_case3.notification->setText(text);
    m_case3.notification->show();
}

// Reports closeWindow only when the window is closed from elsewhere, such as by the user; an end
// reached through the levels has set m_ending and sends its own signal.
void QVWelcomeNeo::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!m_ending)
        emit closeWindow();
}
