/*
 * Shows a running clone and passes on the wish to stop it. The owner calls begin once per clone to
 * set the names and a busy bar, then showProgress for each update; Stop only emits a signal and
 * changes nothing here.
 */
#include "clone/app/CloneProgressView.h"

#include "clone/app/PageTitle.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace qvclone::app {

namespace {

constexpr int kBarSteps = 1000;

} // namespace

CloneProgressView::CloneProgressView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    title_ = makePageTitle(this);
    layout->addWidget(title_);
    volumes_ = new QLabel(this);
    layout->addWidget(volumes_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(tr("Clone progress"));
    layout->addWidget(bar_);
    status_ = new QLabel(this);
    layout->addWidget(status_);
    layout->addStretch();
    stop_ = new QPushButton(tr("Stop"), this);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(stop_);
    layout->addLayout(buttons);
    connect(stop_, &QPushButton::clicked, this, &CloneProgressView::stopRequested);
}

void CloneProgressView::begin(const QString& sourceName, const QString& targetName)
{
    title_->setText(tr("Cloning %1").arg(sourceName));
    volumes_->setText(tr("%1 \u2192 %2").arg(sourceName, targetName));
    showProgress(tr("Initialising\u2026"), std::nullopt);
}

void CloneProgressView::showProgress(const QString& status, std::optional<double> fraction)
{
    if (fraction) {
        // The range is restored each time because an earlier update without a fraction may have
        // left it at 0 to 0. A fraction of 0.375 then sets the bar to 375 of 1000.
        bar_->setRange(0, kBarSteps);
        bar_->setValue(static_cast<int>(*fraction * kBarSteps));
    } else {
        // An empty range makes QProgressBar show a busy indicator.
        bar_->setRange(0, 0);
    }
    // An empty status keeps the previous line.
    if (!status.isEmpty())
        status_->setText(status);
}

QString CloneProgressView::status() const
{
    return status_->text();
}

} // namespace qvclone::app
