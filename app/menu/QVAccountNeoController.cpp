/*
 * Lays out the account strip and fills it from two independent updates, one with account
 * information and one with the cloud's state. Each stores its part in members and calls
 * showState(), which combines them, so the updates may come in any order and neither wipes out the
 * other's part. Clicks on links and menu entries leave as signals and are not acted on here.
 */
#include "app/menu/QVAccountNeoController.h"

#include "app/menu/MenuIcons.h"
#include "app/menu/QVSelectableNeoTextField.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int kLightSide = 12;
}

QVAccountNeoController::QVAccountNeoController(SizeFormatter formatSize, QWidget* parent)
    : QWidget(parent), m_formatSize(std::move(formatSize))
{
    setBackgroundRole(QPalette::AlternateBase);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    m_imageStatus = new QLabel(this);
    m_imageStatus->setFixedSize(kLightSide, kLightSide);
    grid->addWidget(m_imageStatus, 0, 0);

    // Empty until updateAccountInfo() brings a name.
    m_textAccountName = addLink(QString(), kLinkTagAccount);
    QFont bold = m_textAccountName->font();
    bold.setBold(true);
    m_textAccountName->setFont(bold);
    m_textAccountName->setToolTip(tr("Open your account page"));
    grid->addWidget(m_textAccountName, 0, 1);

    m_textOpenRestore = addLink(tr("Open Restore"), kLinkTagRestore);
    m_textOpenRestore->setToolTip(tr("Restore files from your backup"));
    grid->addWidget(m_textOpenRestore, 0, 2, Qt::AlignRight);

    m_textUsedSpace = addLink(kQuarnAskingForSpace, kLinkTagAccount);
    m_textUsedSpace->setToolTip(tr("Open your account page"));
    grid->addWidget(m_textUsedSpace, 1, 1);

    m_textUpgrade = addLink(tr("Upgrade"), kLinkTagUpgrade);
    m_textUpgrade->setToolTip(tr("More storage for your account"));
    grid->addWidget(m_textUpgrade, 1, 2, Qt::AlignRight);

    m_menuButton = addMenuButton();
    // Spans both text rows, so the button sits centred beside them.
    grid->addWidget(m_menuButton, 0, 3, 2, 1, Qt::AlignVCenter);

    m_textMaintenance = new QLabel(this);
    m_textMaintenance->setWordWrap(true);
    m_textMaintenance->hide();
    grid->addWidget(m_textMaintenance, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    // Has to come last, as showState() writes to the labels made above. Until real news arrives
    // the strip shows the connecting state.
    updateCloudStatus(true, kCloudStatusConnecting);
}

QToolButton* QVAccountNeoController::addMenuButton()
{
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("accountMenuButton"));
    // The second name is the fallback for icon themes without the first; when neither exists the
    // icon is null and the character below takes its place.
    button->setIcon(QIcon::fromTheme(QStringLiteral("open-menu-symbolic"), QIcon::fromTheme(QStringLiteral("open-menu"))));
    if (button->icon().isNull())
        button->setText(QStringLiteral("\u22EF"));
    button->setToolTip(tr("Account"));
    button->setAccessibleName(tr("Account menu"));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    // The button is the menu's parent because setMenu() does not take ownership.
    auto* menu = new QMenu(button);
    // Sent through the same signal as the links' clicks, so a receiver handles both in one place.
    menu->addAction(tr("Account Page"), this, [this] { emit linkActionRequested(LinkAction::OpenAccountPage); });
    // The window without a tray has no tray menu: help is reached here too.
    menu->addAction(tr("Help"), this, &QVAccountNeoController::helpRequested);
    button->setMenu(menu);
    return button;
}

// The link's request is connected signal to signal, so it passes through the strip unchanged, with
// its action as the argument.
QVSelectableNeoTextField* QVAccountNeoController::addLink(const QString& text, int tag)
{
    auto* link = new QVSelectableNeoTextField(text, tag, this);
    connect(link, &QVSelectableNeoTextField::actionRequested, this, &QVAccountNeoController::linkActionRequested);
    return link;
}

void QVAccountNeoController::updateAccountInfo(const QVariantMap& accountInfo, int level)
{
    const AccountStripTexts texts = accountStripTexts(accountInfo, m_formatSize);
    m_textAccountName->setText(texts.name);
    m_textAccountName->setAccessibleName(texts.name);
    m_textUsedSpace->setText(texts.usedSpace);
    // Stored before showState(), which reads it for the state line.
    m_spaceLimit = spaceLimitReached(accountInfo);
    showState();
    // Below that level a full storage is shown but not announced. The signal goes out at each call
    // that passes, changed or not, so receivers must cope with repeats.
    if (postsSpaceLimit(level))
        emit spaceLimitStatusChanged(m_spaceLimit);
}

void QVAccountNeoController::updateCloudStatus(bool online, int cloudStatus)
{
    m_online = online;
    m_cloudStatus = cloudStatus;
    showState();
}

void QVAccountNeoController::showState()
{
    const CloudStateView view = stripStateView(m_online, m_cloudStatus, m_spaceLimit);
    m_textMaintenance->setText(view.text);
    // Hidden when there is nothing to say; the layout then gives the label no room.
    m_textMaintenance->setVisible(!view.text.isEmpty());
    m_statusImageName = view.imageName;
    // The pixel ratio is passed along so that the light is rendered sharp on scaled screens.
    m_imageStatus->setPixmap(MenuIcons::icon(view.imageName).pixmap(QSize(kLightSide, kLightSide), devicePixelRatioF()));
    // An empty text stands for the normal state, which is spelled out only in the tool tip.
    m_imageStatus->setToolTip(view.text.isEmpty() ? tr("Connected") : view.text);
}

void QVAccountNeoController::paintEvent(QPaintEvent* event)
{
    // A hairline above the strip, in the palette's own separator shade.
    QWidget::paintEvent(event);
    QPainter painter(this);
    // Fills the whole strip, so the line has to be drawn after it or it would be covered.
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}
