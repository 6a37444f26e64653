/*
 * Checks the images drawn for the panel, looked up by resource number, and the program's icon.
 * Each picture is converted to a known 32-bit format, its size is asserted, and then its pixels
 * are compared: the legend and off images in full, the lamps and the icon at chosen points. The
 * legend images are tied to the graph by taking the expected line colour from graphCurveColour(),
 * and a separate test fixes those colours as literals.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cstdlib>

#include "history_graph.h"
#include "panel_images.h"

namespace {

using sentrim::app::curveLegendImage;
using sentrim::app::graphCurveColour;
using sentrim::app::panelImage;
using sentrim::app::programIcon;

// How many pixels of `image` differ from what `expected(x, y)` gives.
template <typename Expected>
int differingPixels(const QImage& image, Expected expected) {
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixel() returns the alpha too, and qRgb() sets it to 255. Callers convert to
            // Format_RGB32 first, whose pixels read as opaque, so only the colours can differ.
            if (image.pixel(x, y) != expected(x, y)) {
                ++differing;
            }
        }
    }
    return differing;
}

TEST(PanelImages, LegendImagesAreBlackWithALineInTheCurveColour) {
    struct Case {
        int curve;
        int resource;
    };
    // The numbers do not simply count up with the curves: 136 is the off image, and the last two
    // are swapped, curve 4 using 140 and curve 5 using 139.
    const Case cases[] = {{0, 134}, {1, 135}, {2, 137}, {3, 138}, {4, 140}, {5, 139}};
    const QRgb black = qRgb(0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        EXPECT_EQ(curveLegendImage(c.curve), c.resource);
        const QImage image = panelImage(c.resource).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(48, 24));
        const QRgb line = graphCurveColour(c.curve).rgb();
        // The line fills rows 11 and 12 from edge to edge; everything else is black.
        EXPECT_EQ(
            differingPixels(image, [&](int, int y) { return y == 11 || y == 12 ? line : black; }),
            0);
    }
}

// Literal colours catch a change that alters the curve and its legend together, which the
// comparison above would let through. The first two points also touch the line's left and right
// ends.
TEST(PanelImages, LegendColoursAreTheCurveColours) {
    EXPECT_EQ(panelImage(134).toImage().pixel(0, 11), qRgb(255, 255, 0));
    EXPECT_EQ(panelImage(135).toImage().pixel(47, 12), qRgb(255, 0, 0));
    EXPECT_EQ(panelImage(137).toImage().pixel(20, 11), qRgb(0, 255, 255));
    EXPECT_EQ(panelImage(138).toImage().pixel(20, 11), qRgb(255, 0, 255));
    EXPECT_EQ(panelImage(140).toImage().pixel(20, 11), qRgb(255, 255, 255));
    EXPECT_EQ(panelImage(139).toImage().pixel(20, 11), qRgb(0, 255, 0));
}

TEST(PanelImages, OffImageIsAllBlack) {
    const QImage image = panelImage(136).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(96, 24));
    EXPECT_EQ(differingPixels(image, [](int, int) { return qRgb(0, 0, 0); }), 0);
    // Curves run from 0 to 5; a number just outside either end gets the off image.
    EXPECT_EQ(curveLegendImage(-1), 136);
    EXPECT_EQ(curveLegendImage(6), 136);
}

TEST(PanelImages, LampsAreRoundAndTransparentOutsideTheCircle) {
    struct Case {
        int resource;
        bool red;
    };
    for (const Case& c : {Case{149, true}, Case{150, false}}) {
        SCOPED_TRACE(c.resource);
        const QImage image =
            panelImage(c.resource).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(16, 16));
        ASSERT_TRUE(image.hasAlphaChannel());
        // The points one pixel in from two corners are still outside: the centre of pixel (1,1) is
        // about 9.2 pixels from the image's middle, and a circle that fits has a radius of 8.
        for (const QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15),
                                    QPoint(1, 1), QPoint(14, 14)}) {
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
        }
        for (const QPoint inside : {QPoint(8, 8), QPoint(8, 2), QPoint(2, 8), QPoint(13, 8)}) {
            SCOPED_TRACE(testing::Message() << inside.x() << "," << inside.y());
            const QColor colour = image.pixelColor(inside);
            EXPECT_EQ(colour.alpha(), 255);
            // The shading is left open: the red lamp needs red at more than twice green and blue,
            // and the other must be grey to within 4 levels between neighbouring channels.
            if (c.red) {
                EXPECT_GT(colour.red(), 2 * colour.green());
                EXPECT_GT(colour.red(), 2 * colour.blue());
            } else {
                EXPECT_LE(std::abs(colour.red() - colour.green()), 4);
                EXPECT_LE(std::abs(colour.green() - colour.blue()), 4);
            }
        }
    }
}

TEST(PanelImages, OtherNumbersGiveANullPixmap) {
    // Values around and between the numbers in use, plus a valid number negated, so neither a
    // range check nor an absolute value would pass.
    for (int resource : {0, 128, 133, 141, 148, 151, -134}) {
        EXPECT_TRUE(panelImage(resource).isNull()) << resource;
    }
}

TEST(ProgramIcon, ComesInTheUsualSizes) {
    const QIcon icon = programIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(sizes.contains(QSize(size, size)));
        // A QIcon may return a smaller pixmap than requested, so the size is asserted before the
        // pixels are read.
        const QImage image =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        // A rounded square: clear at the very corner, opaque in the middle.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

}  // namespace
