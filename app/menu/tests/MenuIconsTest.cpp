/*
 * Checks the drawn icons by counting pixels and comparing rectangles, not against stored pictures.
 * Images of the same icon with different badges are compared, so a test shows what the badge or
 * dimming changed. Tray sizes up to 24 follow other layout rules than larger ones, which is why
 * the size loops and limits differ between tests.
 */
#include "app/menu/MenuIcons.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// The share of opaque pixels in a square region of the image.
double opaqueShare(const QImage& image, const QRect& region)
{
    // Any alpha above 0 counts, so faint edge pixels are included. The region must lie inside the
    // image.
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
        // At size 16 this is the 4 by 4 square from (12, 12). A gain above 0.3 of its 16 pixels
        // means at least 5 more covered ones.
        const QRect corner(size * 3 / 4, size * 3 / 4, size / 4, size / 4);
        EXPECT_GT(opaqueShare(badged, corner), opaqueShare(plain, corner) + 0.3) << size;
        // Above tray sizes the mark stays where it is (at tray sizes it moves aside, below).
        const QRect upperLeft(0, 0, size / 4, size / 4);
        if (size > 24) {
            EXPECT_EQ(opaqueShare(badged, upperLeft), opaqueShare(plain, upperLeft)) << size;
        }
    }
}

TEST(MenuIconsTest, AtTraySizesTheBadgeLeavesTheCloudVisible)
{
    // The cloud fills its picture between these shares of its side (the SVG's 22-unit box).
    const auto cloud = [](const QRectF& mark) {
        // On a mark 22 wide this gives a body of 19.5 by 15.5, starting at (1.5, 3).
        constexpr double kLeft = 1.5 / 22, kTop = 3.0 / 22, kRight = 21.0 / 22, kBottom = 18.5 / 22;
        return QRectF(mark.left() + kLeft * mark.width(), mark.top() + kTop * mark.height(),
                      (kRight - kLeft) * mark.width(), (kBottom - kTop) * mark.height());
    };
    for (int size : {16, 22, 24}) {
        const QRectF body = cloud(MenuIcons::markRect(size, StatusBadge::Updated));
        const QRectF covered = body.intersected(MenuIcons::badgeRect(size));
        EXPECT_LE(covered.width() * covered.height(), 0.1 * body.width() * body.height()) << size;
    }
    // Without a badge, and at larger sizes, the mark fills the icon.
    EXPECT_EQ(MenuIcons::markRect(16, StatusBadge::None), QRectF(0, 0, 16, 16));
    EXPECT_EQ(MenuIcons::markRect(16, StatusBadge::SignedOut), QRectF(0, 0, 16, 16));
    EXPECT_EQ(MenuIcons::markRect(44, StatusBadge::Updated), QRectF(0, 0, 44, 44));
}

TEST(MenuIconsTest, SignedOutIsTheDimmedMarkWithoutABadge)
{
    const QImage plain = MenuIcons::statusImage(MenuIcons::kStatusBarIcon, StatusBadge::None, 22);
    const QImage signedOut = MenuIcons::statusImage(MenuIcons::kStatusBarIcon, StatusBadge::SignedOut, 22);
    const QImage uploading = MenuIcons::statusImage(MenuIcons::kStatusBarIcon, StatusBadge::Updated, 22);
    EXPECT_NE(signedOut, uploading);
    EXPECT_NE(signedOut, plain);
    // Dimming must fade the mark without erasing it: of 484 pixels, at most 9 may change between
    // covered and empty.
    EXPECT_NEAR(opaqueShare(signedOut, signedOut.rect()), opaqueShare(plain, plain.rect()), 0.02);
}

TEST(MenuIconsTest, EveryPictureTheApplicationNamesIsInTheResources)
{
    QStringList names = {MenuIcons::kStatusBarIcon, MenuIcons::kStatusBarIconDark, MenuIcons::kApplicationIcon,
                         QStringLiteral("green"), QStringLiteral("yellow"), QStringLiteral("red"),
                         QStringLiteral("gray")};
    // None and SignedOut are left out because their image name is empty.
    for (StatusBadge badge : {StatusBadge::Updated, StatusBadge::NoSync, StatusBadge::Uncheck, StatusBadge::Check,
                              StatusBadge::CheckPause})
        names << statusBadgeImageName(badge);
    for (const QString& name : names) {
        // An image that came back null would have an empty rectangle, making the share 0/0; that
        // NaN fails the comparison, so a missing picture can't pass.
        const QImage image = MenuIcons::icon(name).pixmap(32, 32).toImage();
        EXPECT_GT(opaqueShare(image, image.rect()), 0.05) << name.toStdString();
    }
}

} // namespace
