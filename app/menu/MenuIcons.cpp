#include "app/menu/MenuIcons.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <array>

namespace {

// The sizes handed to the tray and to widgets; the tray host picks one, or
// scales the nearest, for its panel's height and scale factor.
constexpr std::array kIconSizes = {16, 22, 24, 32, 44, 48, 64, 96, 128};
// The badge takes this share of the icon's side, in its lower right corner.
constexpr double kBadgeShare = 0.62;
// At tray sizes a badge that large hides most of the mark: there the mark
// moves to the upper left, smaller, and a smaller badge takes the corner.
constexpr int kLargestCompactSize = 24;
constexpr double kCompactMarkShare = 0.72;
constexpr double kCompactBadgeShare = 0.5;
constexpr double kDimmedOpacity = 0.45;

// The picture drawn into the top-left square of side `drawn` of a `size` image.
QImage render(const QString& name, int size, double drawn)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(MenuIcons::resourcePath(name));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, drawn, drawn));
    return image;
}

QImage render(const QString& name, int size)
{
    return render(name, size, size);
}

// The picture at reduced opacity, as desktops show what is inactive.
QImage dimmed(const QImage& image)
{
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(kDimmedOpacity);
    painter.drawImage(0, 0, image);
    return result;
}

} // namespace

QString MenuIcons::resourcePath(const QString& name)
{
    return QStringLiteral(":/menu/icons/%1.svg").arg(name);
}

QIcon MenuIcons::icon(const QString& name)
{
    QIcon result;
    for (int size : kIconSizes)
        result.addPixmap(QPixmap::fromImage(render(name, size)));
    return result;
}

QIcon MenuIcons::tintedIcon(const QString& name, const QColor& color)
{
    QIcon result;
    for (int size : kIconSizes) {
        QImage image = render(name, size);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        painter.end();
        result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

QImage MenuIcons::statusImage(const QString& baseName, StatusBadge badge, int size)
{
    const QString badgeName = statusBadgeImageName(badge);
    if (badgeName.isEmpty())
        return badge == StatusBadge::SignedOut ? dimmed(render(baseName, size)) : render(baseName, size);
    QImage image = render(baseName, size, markRect(size, badge).width());
    const double side = badgeRect(size).width();
    QSvgRenderer renderer(resourcePath(badgeName));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(size - side, size - side, side, side));
    return image;
}

QRectF MenuIcons::markRect(int size, StatusBadge badge)
{
    const bool compact = size <= kLargestCompactSize && !statusBadgeImageName(badge).isEmpty();
    const double side = compact ? size * kCompactMarkShare : size;
    return QRectF(0, 0, side, side);
}

QRectF MenuIcons::badgeRect(int size)
{
    const double side = size * (size <= kLargestCompactSize ? kCompactBadgeShare : kBadgeShare);
    return QRectF(size - side, size - side, side, side);
}

QIcon MenuIcons::statusIcon(const QString& baseName, StatusBadge badge)
{
    QIcon result;
    for (int size : kIconSizes)
        result.addPixmap(QPixmap::fromImage(statusImage(baseName, badge, size)));
    return result;
}
