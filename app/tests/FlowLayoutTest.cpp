/*
 * Checks where FlowLayout puts its items, which sizes it reports and who owns the items. Placement
 * tests fill a fixed-size window, show it and then read the children's geometry; the others query
 * the layout directly without showing anything. The expected numbers follow from hints that decide
 * where a row breaks and from items that then share the row's width equally.
 */
#include "FormTestSupport.h"

#include "Utils/FlowLayout.h"

#include <QRect>
#include <QStyle>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Window {
    // A spacing of -1 asks for the automatic gap, which comes from the widget's style unless a
    // test calls setSpacing.
    explicit Window(int width, int height, int hSpacing = -1, int vSpacing = -1)
    {
        layout = new FlowLayout(&widget, 0, hSpacing, vSpacing);
        widget.setFixedSize(width, height);
    }
    HintWidget* add(QSize hint)
    {
        auto* child = new HintWidget(hint);
        layout->addWidget(child);
        return child;
    }
    void show()
    {
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // Runs any pending layout pass now, so that the geometry read after show() is final.
        layout->activate();
    }
    // Must stay before widget: members are built in declaration order, and a QWidget needs an
    // existing application.
    ApplicationReady ready;
    QWidget widget;
    // Owned by widget, which deletes it.
    FlowLayout* layout;
};

TEST(FlowLayout, ThreeItemsShareOneRow)
{
    Window window(400, 300);
    window.layout->setSpacing(10);
    std::vector<HintWidget*> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(window.add({100, 20}));
    window.show();
    // (400 - 2 * 10) / 3 gives 126, rounded down; the last item ends at 398 and two pixels stay
    // empty.
    EXPECT_EQ(items[0]->geometry(), QRect(0, 0, 126, 20));
    EXPECT_EQ(items[1]->geometry(), QRect(136, 0, 126, 20));
    EXPECT_EQ(items[2]->geometry(), QRect(272, 0, 126, 20));
}

TEST(FlowLayout, JustifiedRowsFillTheWidth)
{
    Window window(400, 300);
    window.layout->setSpacing(10);
    // Hint widths only choose the breaks: 150 and 120 share a row, yet both become (400 - 10) / 2
    // = 195 wide.
    const std::vector<QSize> hints = {{150, 20}, {150, 35}, {150, 20}, {120, 25}, {300, 10}};
    std::vector<HintWidget*> items;
    for (const QSize hint : hints)
        items.push_back(window.add(hint));
    window.show();
    // Rows of 2, 2 and 1; a row is as high as its highest item and the next starts 10 below it.
    const std::vector<QRect> expected = {{0, 0, 195, 35},   {205, 0, 195, 35},  {0, 45, 195, 25},
                                         {205, 45, 195, 25}, {0, 80, 400, 10}};
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->geometry(), expected[i]) << i;
}

TEST(FlowLayout, AnItemEndingOnTheLastPixelStartsANewRow)
{
    struct Case {
        int secondWidth;
        int secondTop;
    };
    // x = 205 before the second item; the right edge coordinate is 399.
    for (const Case c : {Case{194, 0}, Case{195, 30}}) {
        Window window(400, 300);
        window.layout->setSpacing(10);
        window.add({195, 20});
        HintWidget* second = window.add({c.secondWidth, 20});
        window.show();
        // 205 + 194 = 399 stays in the row; 205 + 195 = 400 passes 399 and wraps to 20 + 10 = 30,
        // although it would fill the row exactly.
        EXPECT_EQ(second->geometry().top(), c.secondTop) << c.secondWidth;
    }
}

TEST(FlowLayout, HeightForWidthAppliesMarginsAndRequestedSpacings)
{
    FlowLayout layout(5, 10, 7);
    for (const QSize hint : {QSize(100, 20), QSize(100, 30), QSize(100, 20)})
        layout.addItem(new QSpacerItem(hint.width(), hint.height()));
    EXPECT_TRUE(layout.hasHeightForWidth());
    // Inner right edge 224 at width 230: two items, then a row 37 lower.
    EXPECT_EQ(layout.heightForWidth(230), 67);
    // All three fit in one row, so the height is 5 + 30 + 5.
    EXPECT_EQ(layout.heightForWidth(400), 40);
    // Nothing fits in 50, yet each item gets its own row and no empty row precedes the first.
    EXPECT_EQ(layout.heightForWidth(50), 5 + 20 + 7 + 30 + 7 + 20 + 5);
}

TEST(FlowLayout, AutomaticSpacingComesFromTheParentWidgetsStyle)
{
    Window window(400, 300);
    window.layout->setContentsMargins(0, 0, 0, 0);
    window.add({300, 20});
    window.add({300, 20});
    const int vs = window.widget.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &window.widget);
    // A style may answer -1 for this metric, which would make the sum below meaningless.
    ASSERT_GE(vs, 0);
    EXPECT_EQ(window.layout->heightForWidth(400), 20 + vs + 20);

    // Without parent and without widgets the gap is 0.
    FlowLayout orphan(0);
    orphan.addItem(new QSpacerItem(300, 20));
    orphan.addItem(new QSpacerItem(300, 20));
    EXPECT_EQ(orphan.heightForWidth(400), 40);
}

TEST(FlowLayout, AutomaticSpacingOfANestedLayoutIsItsParentLayouts)
{
    ApplicationReady ready;
    QWidget widget;
    auto* outer = new QVBoxLayout(&widget);
    outer->setSpacing(13);
    auto* layout = new FlowLayout(0);
    outer->addLayout(layout);
    // The spacing is looked up in the parent, so the test depends on addLayout having set it.
    ASSERT_EQ(layout->parent(), outer);
    layout->addItem(new QSpacerItem(300, 20));
    layout->addItem(new QSpacerItem(300, 20));
    EXPECT_EQ(layout->heightForWidth(400), 20 + 13 + 20);
}

TEST(FlowLayout, SizesAndItems)
{
    FlowLayout layout(3, 0, 0);
    // Without items the size starts from an invalid QSize, -1 by -1, plus the margin of 3 on both
    // sides.
    EXPECT_EQ(layout.minimumSize(), QSize(-1 + 6, -1 + 6));
    EXPECT_EQ(layout.expandingDirections(), Qt::Orientations());
    layout.addItem(new QSpacerItem(40, 10, QSizePolicy::Minimum, QSizePolicy::Minimum));
    layout.addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Minimum));
    // Width and height are maximised separately: 40 from the first spacer, 30 from the second,
    // plus 6 each.
    EXPECT_EQ(layout.minimumSize(), QSize(46, 36));
    EXPECT_EQ(layout.sizeHint(), layout.minimumSize());
    EXPECT_EQ(layout.count(), 2);
    EXPECT_EQ(layout.itemAt(2), nullptr);
    EXPECT_EQ(layout.itemAt(-1), nullptr);
    EXPECT_EQ(layout.takeAt(5), nullptr);
    // takeAt hands ownership to the caller, so the item must be deleted here.
    delete layout.takeAt(0);
    EXPECT_EQ(layout.count(), 1);
}

TEST(FlowLayout, DeletesItsItems)
{
    // Declared outside the inner scope because the spacer's destructor writes to it when the
    // layout goes.
    bool deleted = false;
    {
        FlowLayout layout;
        layout.addItem(new TrackedSpacer(&deleted));
    }
    EXPECT_TRUE(deleted);
}

} // namespace
