/*
 * Keeps a slider and two end buttons on one value. The buttons only move the slider, so a choice
 * made either way reaches sizeChosen through the slider's valueChanged.
 */
#include "app/browserkit/IconSizeControl.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int kSliderWidth = 160;
} // namespace

IconSizeControl::IconSizeControl(QWidget* parent) : QWidget(parent), m_slider(new QSlider(Qt::Horizontal, this))
{
    m_slider->setRange(kMinimumIconSize, kMaximumIconSize);
    m_slider->setFixedWidth(kSliderWidth);
    m_slider->setAccessibleName(tr("Icon size"));
    auto* smaller = new QToolButton(this);
    smaller->setText(QStringLiteral("−"));
    smaller->setToolTip(tr("Smallest icons"));
    auto* larger = new QToolButton(this);
    larger->setText(QStringLiteral("+"));
    larger->setToolTip(tr("Largest icons"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(smaller);
    layout->addWidget(m_slider);
    layout->addWidget(larger);
    connect(m_slider, &QSlider::valueChanged, this, &IconSizeControl::sizeChosen);
    connect(smaller, &QToolButton::clicked, this, [this] { m_slider->setValue(m_slider->minimum()); });
    connect(larger, &QToolButton::clicked, this, [this] { m_slider->setValue(m_slider->maximum()); });
}

int IconSizeControl::setSize(int size)
{
    // Sizes outside the range move to its nearest end: 20 becomes 32 and 300 becomes 256. The
    // caller gets the value really shown.
    const int bounded = std::clamp(size, kMinimumIconSize, kMaximumIconSize);
    // Without the blocker, setting the size from code would be reported as the user's choice.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(bounded);
    return bounded;
}

int IconSizeControl::size() const
{
    return m_slider->value();
}
