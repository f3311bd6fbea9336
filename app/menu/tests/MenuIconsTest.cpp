#include "app/menu/MenuIcons.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// The share of opaque pixels in a square region of the image.
double opaqueShare(const QImage& image, const QRect& region)
{
    int opaque = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return double(opaque) / (region.width() * region.height());
}

TEST(MenuIconsTest, TheBadgeSitsInTheLowerRightCornerAtEverySize)
{
    for (int size : {16, 22, 44, 128}) {
        const QImage plain = MenuIcons::statusImage(MenuIcons::kStatusBarIcon, StatusBadge::None, size);
        const QImage badged = MenuIcons::statusImage(MenuIcons::kStatusBarIcon, StatusBadge::Check, size);
        ASSERT_EQ(badged.size(), QSize(size, size));
        const QRect corner(size * 3 / 4, size * 3 / 4, size / 4, size / 4);
        EXPECT_GT(opaqueShare(badged, corner), opaqueShare(plain, corner) + 0.3) << size;
        const QRect upperLeft(0, 0, size / 4, size / 4);
        EXPECT_EQ(opaqueShare(badged, upperLeft), opaqueShare(plain, upperLeft)) << size;
    }
}

TEST(MenuIconsTest, EveryPictureTheApplicationNamesIsInTheResources)
{
    QStringList names = {MenuIcons::kStatusBarIcon, MenuIcons::kStatusBarIconDark, MenuIcons::kApplicationIcon,
                         QStringLiteral("green"), QStringLiteral("yellow"), QStringLiteral("red"),
                         QStringLiteral("gray")};
    for (StatusBadge badge : {StatusBadge::Updated, StatusBadge::NoSync, StatusBadge::Uncheck, StatusBadge::Check,
                              StatusBadge::CheckPause})
        names << statusBadgeImageName(badge);
    for (const QString& name : names) {
        const QImage image = MenuIcons::icon(name).pixmap(32, 32).toImage();
        EXPECT_GT(opaqueShare(image, image.rect()), 0.05) << name.toStdString();
    }
}

} // namespace
