// The About box: its texts, its layout from dialog units, and its OK button.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "about_box.h"

namespace sentrim::app {
namespace {

TEST(AboutBox, ShowsTheVersionNoticeAndIcon) {
    AboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Version Info."));
    EXPECT_TRUE(box.isModal());
    EXPECT_EQ(box.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(box.font().pointSize(), 8);
    EXPECT_EQ(box.versionLabel()->text(),
              QStringLiteral("Corvane Sentrim -Standard- Version 2.02"));
    EXPECT_FALSE(box.noticeLabel()->text().isEmpty());
    // Stops the test here on a null pixmap, so a missing icon is reported as such and not as a
    // wrong size.
    ASSERT_FALSE(box.iconLabel()->pixmap().isNull());
    EXPECT_EQ(box.iconLabel()->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(box.okButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(box.okButton()->isDefault());
}

struct UnitCase {
    const char* element;
    QRect units;
    QRect pixels;  // base units 6 x 13: x * 6 / 4 and y * 13 / 8, halves rounded up
};

// Each value is converted on its own. For the version label, x is 40 * 6 / 4 = 60, y is 14 * 13 /
// 8 = 22.75, so 23, and the width is 119 * 6 / 4 = 178.5, so 179. The box height, 55 * 13 / 8 =
// 89.375, goes down to 89.
TEST(AboutBox, IsLaidOutFromItsDialogUnits) {
    const UnitCase cases[] = {
        {"box", {0, 0, 235, 55}, {0, 0, 353, 89}},
        {"version", {40, 14, 119, 17}, {60, 23, 179, 28}},
        {"notice", {40, 30, 180, 8}, {60, 49, 270, 13}},
        {"ok", {176, 11, 50, 14}, {264, 18, 75, 23}},
    };
    for (const UnitCase& c : cases) {
        EXPECT_EQ(aboutDialogRect(c.units.x(), c.units.y(), c.units.width(), c.units.height()),
                  c.pixels)
            << c.element;
    }
    // The table checks only the conversion function; from here the real widgets must sit at the
    // same pixels.
    AboutBox box;
    EXPECT_EQ(box.size(), QSize(353, 89));
    // Equal limits mean the user cannot resize the box.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_EQ(box.versionLabel()->geometry(), QRect(60, 23, 179, 28));
    EXPECT_EQ(box.noticeLabel()->geometry(), QRect(60, 49, 270, 13));
    EXPECT_EQ(box.okButton()->geometry(), QRect(264, 18, 75, 23));
    EXPECT_EQ(box.iconLabel()->pos(), QPoint(17, 28));
}

TEST(AboutBox, OkClosesIt) {
    AboutBox box;
    // Must be queued before exec(), which blocks in its own event loop until the box closes; the
    // zero timer fires once that loop runs.
    QTimer::singleShot(0, box.okButton(), &QPushButton::click);
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
}

}  // namespace
}  // namespace sentrim::app
