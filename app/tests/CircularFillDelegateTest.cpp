/*
 * Paints a progress delegate into a small image and judges it by its pixels: sampled points show
 * which quarters are filled, and the box around changed pixels shows where it drew. The fixture
 * keeps a one-row model; paintCell() writes the state and progress into that row, paints it over a
 * plain background and hands back the image for the tests to inspect. SetUp() has to ready the
 * application before it makes the delegate.
 */
#include "StyleSupport.h"

#include "Presentation/Recovery/RecoveryEnums.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/CircularFillDelegate.h"
#include "Utils/UiHelpers.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <memory>

#include <gtest/gtest.h>

namespace {

const QColor kBackground(0, 0, 0);
const QColor kFill(0, 159, 255);

class CircularFillDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        delegate = std::make_unique<CircularFillDelegate>(nullptr); // its icons need the application
        model.appendRow(new QStandardItem);
    }

    // The delegate's drawing of the row in a cell of an image of 120 x 40.
    QImage paintCell(int state, int progress, const QRect& cell)
    {
        const QModelIndex index = model.index(0, 0);
        // Both values go into the same row under their own roles, so each call replaces what the
        // previous one left.
        model.setData(index, state, RecoveryEnums::PROGRESS_STATE);
        model.setData(index, progress, RecoveryEnums::PROGRESS);
        QImage image(120, 40, QImage::Format_ARGB32);
        image.fill(kBackground);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = cell;
        option.state = QStyle::State_Enabled;
        delegate->paint(&painter, option, index);
        return image;
    }

    // Pixels that differ from the background.
    static QRect inkBox(const QImage& image)
    {
        // Starts null, and uniting a null rectangle with a pixel gives that pixel alone; an image
        // with no drawing therefore returns a null box.
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) != kBackground) {
                    box = box.united(QRect(x, y, 1, 1));
                }
            }
        }
        return box;
    }

    QStandardItemModel model;
    std::unique_ptr<CircularFillDelegate> delegate;
};

TEST_F(CircularFillDelegateTest, AQuarterFillsFromTwelveToThreeOverTheFaintCircle)
{
    const QImage image = paintCell(RecoveryEnums::INPROGRESS, 25, QRect(0, 0, 100, 20));
    // The square is at (4, 0) with side 18; its centre is at (13, 9).
    const QColor track = blended(QColor(255, 255, 255, 25), kBackground);
    // The four samples lie 4 pixels to the side of the centre and 5 above or below it, one well
    // inside each quarter and clear of the blended edges.
    EXPECT_EQ(pixelName(image, 17, 4), colourName(kFill)) << "upper right";
    EXPECT_EQ(pixelName(image, 9, 4), colourName(track)) << "upper left";
    EXPECT_EQ(pixelName(image, 9, 14), colourName(track)) << "lower left";
    EXPECT_EQ(pixelName(image, 17, 14), colourName(track)) << "lower right";
}

TEST_F(CircularFillDelegateTest, DrawsInASquareFourPixelsIn)
{
    struct Case {
        QRect cell;
        QRect square;
    };
    // The side is the cell's shorter dimension less 2: 20 gives 18, 30 gives 28, and in the narrow
    // cell the width 12 gives 10. The left edge is the cell's own plus 4, as in 10 + 4 = 14.
    for (const Case& c : {Case{QRect(0, 0, 100, 20), QRect(4, 0, 18, 18)},
             Case{QRect(10, 5, 100, 30), QRect(14, 5, 28, 28)}, Case{QRect(0, 0, 12, 30), QRect(4, 0, 10, 10)}}) {
        const QImage image = paintCell(RecoveryEnums::INPROGRESS, 100, c.cell);
        EXPECT_EQ(inkBox(image), c.square) << c.cell.x() << "," << c.cell.y();
        EXPECT_EQ(pixelName(image, c.square.center().x(), c.square.center().y()), colourName(kFill));
    }
}

TEST_F(CircularFillDelegateTest, ProgressGrowsClockwise)
{
    // Three quarters: the lower left is filled, the upper left (the last quarter) is not.
    const QImage image = paintCell(RecoveryEnums::INPROGRESS, 75, QRect(0, 0, 100, 20));
    EXPECT_EQ(pixelName(image, 17, 14), colourName(kFill));
    // 75 percent is 270 degrees clockwise from twelve, which ends at nine o'clock: the lower left
    // is the last quarter covered.
    EXPECT_EQ(pixelName(image, 9, 14), colourName(kFill));
    EXPECT_NE(pixelName(image, 9, 4), colourName(kFill));
}

TEST_F(CircularFillDelegateTest, StatesShowTheirIconsOrNothing)
{
    struct Case {
        int state;
        QColor colour; // invalid: nothing drawn
    };
    // Progress is 40 in each case, so a state that drew the pie instead of its icon, or instead of
    // nothing, would show up here.
    for (const Case& c : {Case{RecoveryEnums::PAUSED, QColor(0x00, 0x9f, 0xff)},
             Case{RecoveryEnums::SUCCEEDED, QColor(0x00, 0xb3, 0x3b)},
             Case{RecoveryEnums::FAILED, QColor(0xff, 0x00, 0x00)}, Case{RecoveryEnums::NOTSTARTED, QColor()},
             Case{7, QColor()}}) {
        const QImage image = paintCell(c.state, 40, QRect(0, 0, 100, 20));
        const QRect ink = inkBox(image);
        if (!c.colour.isValid()) {
            EXPECT_TRUE(ink.isNull()) << c.state;
            continue;
        }
        // Also fails when nothing was drawn, since no rectangle contains a null one.
        EXPECT_TRUE(QRect(4, 0, 18, 18).contains(ink)) << c.state;
        int matching = 0;
        for (int y = 0; y < 18; ++y) {
            for (int x = 4; x < 22; ++x) {
                // Only exact matches count; smoothed edge pixels are mixed with the background and
                // have other colours.
                matching += image.pixelColor(x, y) == c.colour ? 1 : 0;
            }
        }
        EXPECT_GT(matching, 10) << c.state;
    }
}

TEST_F(CircularFillDelegateTest, SizeHintIsASquareOfTheScaledFifteen)
{
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 80);
    // The hint comes from the scaled font size alone; the 300 x 80 cell in the option has no
    // influence.
    const int side = scaledFontSize(15);
    EXPECT_EQ(delegate->sizeHint(option, model.index(0, 0)), QSize(side, side));
}

} // namespace
