/*
 * Makes the text labels, headlines and warning signs of the status views and fills them from the
 * current state. The builders give each widget an object name by which it can be found again.
 * Plain labels and warning signs start hidden, and the show functions reveal them once there is
 * something to say.
 */
#include "app/backup/StatusLabel.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QStyle>

#include <climits>

namespace statuslabel {

QLabel* create(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

void show(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QLabel* headline(const char* objectName, double scale, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* warningSign(const char* objectName, QWidget* parent)
{
    auto* sign = new QLabel(parent);
    sign->setObjectName(QString::fromLatin1(objectName));
    // The sign is a square as high as one text line, drawn at the screen's pixel ratio so that it
    // stays sharp.
    const int side = sign->fontMetrics().height();
    const QIcon icon = sign->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, sign);
    sign->setPixmap(icon.pixmap(QSize(side, side), sign->devicePixelRatioF()));
    sign->setAccessibleName(QStringLiteral("Warning"));
    sign->hide();
    return sign;
}

Headline addHeadlineRow(QBoxLayout* layout, const char* objectName, double scale, QWidget* parent)
{
    const Headline built{headline(objectName, scale, parent), warningSign("warningSign", parent)};
    auto* row = new QHBoxLayout;
    row->addWidget(built.warningSign);
    // The stretch of 1 hands the spare width to the text.
    row->addWidget(built.text, 1);
    layout->addLayout(row);
    return built;
}

void showHeadline(const Headline& headline, BackupStatusView view)
{
    headline.text->setText(headlineForView(view));
    headline.warningSign->setVisible(view == BackupStatusView::Warning || view == BackupStatusView::NothingSelected);
}

void showProgress(QProgressBar* bar, bool shown, qint64 maximum, qint64 value)
{
    bar->setVisible(shown);
    // QProgressBar counts in int, so 3000000000 is cut to 2147483647 instead of overflowing. The
    // range comes first because the bar ignores a value outside it.
    bar->setRange(0, int(qMin<qint64>(maximum, INT_MAX)));
    bar->setValue(int(qMin<qint64>(value, INT_MAX)));
}

} // namespace statuslabel
