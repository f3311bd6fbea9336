#include "app/menu/QVAccountNeoController.h"

#include "app/menu/MenuIcons.h"
#include "app/menu/QVSelectableNeoTextField.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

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

    m_textMaintenance = new QLabel(this);
    m_textMaintenance->setWordWrap(true);
    m_textMaintenance->hide();
    grid->addWidget(m_textMaintenance, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    updateCloudStatus(true, kCloudStatusConnecting, kLevelSignIn);
}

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
    if (postsSpaceLimit(level))
        emit spaceLimitStatusChanged(spaceLimitReached(accountInfo));
}

void QVAccountNeoController::updateCloudStatus(bool online, int cloudStatus, int level)
{
    const BackupCloudAction action = backupActionForCloudState(level, online, cloudStatus);
    if (action != BackupCloudAction::Nothing)
        emit backupActionRequested(action);

    const CloudStateView view = cloudStateView(online, cloudStatus);
    m_textMaintenance->setText(view.text);
    m_textMaintenance->setVisible(!view.text.isEmpty());
    m_statusImageName = view.imageName;
    m_imageStatus->setPixmap(MenuIcons::icon(view.imageName).pixmap(QSize(kLightSide, kLightSide), devicePixelRatioF()));
    m_imageStatus->setToolTip(view.text.isEmpty() ? tr("Connected") : view.text);
}

void QVAccountNeoController::paintEvent(QPaintEvent* event)
{
    // A hairline above the strip, in the palette's own separator shade.
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}
