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
constexpr double kDimmedOpacity = 0.45;

QImage render(const QString& name, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(MenuIcons::resourcePath(name));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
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
    QImage image = render(baseName, size);
    if (badge == StatusBadge::SignedOut)
        return dimmed(image);
    const QString badgeName = statusBadgeImageName(badge);
    if (badgeName.isEmpty())
        return image;
    const double side = size * kBadgeShare;
    QSvgRenderer renderer(resourcePath(badgeName));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(size - side, size - side, side, side));
    return image;
}

QIcon MenuIcons::statusIcon(const QString& baseName, StatusBadge badge)
{
    QIcon result;
    for (int size : kIconSizes)
        result.addPixmap(QPixmap::fromImage(statusImage(baseName, badge, size)));
    return result;
}
