/*
 * Checks where a flow layout puts its items. Child widgets are laid out in a shown window of known
 * width and their geometry is compared with sums worked out by hand, while the spacing fallback,
 * margins and ownership are tested on layouts without a widget. Window builds the widget and its
 * layout; its show() has to come after the children are added and before geometry is read, because
 * it runs the layout.
 */
#include "FormTestSupport.h"

#include "Utils/CenteringFlowLayout.h"

#include <QRect>
#include <QtTest/QTest>

#include <vector>

#include <gtest/gtest.h>

namespace {

// Counts invalidations, which the layout's own setters trigger.
class CountingLayout : public CenteringFlowLayout {
public:
    using CenteringFlowLayout::CenteringFlowLayout;
    void invalidate() override
    {
        // Counting starts from 0 after construction: virtual calls made while the base constructor
        // runs do not reach this override.
        ++invalidations;
        CenteringFlowLayout::invalidate();
    }
    int invalidations = 0;
};

// A 620-pixel-wide window with margins 10: usable width 600 from x0 = 10.
struct Window {
    explicit Window(int hSpacing, int vSpacing = 8)
    {
        layout = new CenteringFlowLayout(&widget, 10, hSpacing, vSpacing);
        widget.setFixedSize(620, 400);
    }
    // The child is made without a parent; addWidget() puts it under the window, which then deletes
    // it, so callers keep the pointer only to read geometry.
    HintWidget* add(QSize hint, QSizePolicy::Policy horizontal = QSizePolicy::Preferred)
    {
        auto* child = new HintWidget(hint, horizontal);
        layout->addWidget(child);
        return child;
    }
    void show()
    {
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // Lays out now, so geometry can be read without waiting for a posted layout request.
        layout->activate();
    }
    // Declared before the widget because members are built in this order and a QWidget needs the
    // application.
    ApplicationReady ready;
    QWidget widget;
    CenteringFlowLayout* layout;
};

TEST(CenteringFlowLayout, OneRowWithoutLimitIsNotCentred)
{
    Window window(30);
    HintWidget* a = window.add({100, 20});
    HintWidget* b = window.add({100, 40});
    window.show();
    EXPECT_EQ(a->geometry(), QRect(10, 10, 100, 20));
    EXPECT_EQ(b->geometry(), QRect(140, 10, 100, 40)); // top-aligned at its own height
}

TEST(CenteringFlowLayout, MaximumRowWidthSpreadsTheFreeSpace)
{
    Window window(30);
    window.layout->setMaxRowWidth(600);
    HintWidget* a = window.add({100, 20});
    HintWidget* b = window.add({100, 20});
    window.show();
    // g = (600 - 230) / 3 = 123.
    EXPECT_EQ(a->geometry(), QRect(133, 10, 100, 20));
    // 133 + 100 + 30 + 123 = 386: the gap is added to the spacing between items, not put in its
    // place.
    EXPECT_EQ(b->geometry(), QRect(386, 10, 100, 20));

    // A limit below the usable width spreads within it, from the left edge.
    window.layout->setMaxRowWidth(290);
    window.layout->activate();
    // (290 - 230) / 3 = 20, in a row that still starts at 10.
    EXPECT_EQ(a->geometry().left(), 10 + 20);
    EXPECT_EQ(b->geometry().left(), 10 + 20 + 100 + 30 + 20);
}

TEST(CenteringFlowLayout, SeveralRowsAreCentredWithoutLimit)
{
    Window window(30, 8);
    std::vector<HintWidget*> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(window.add({250, 20 + 10 * i}));
    window.show();
    // Rows of two (free 70, gap 23) and one (free 350, gap 175); the second row starts 30 + 8 lower.
    EXPECT_EQ(items[0]->geometry(), QRect(33, 10, 250, 20));
    // 33 + 250 + 30 + 23 = 336. A third item would need 530 + 30 + 250 = 810 of the usable 600, so
    // it wraps.
    EXPECT_EQ(items[1]->geometry(), QRect(336, 10, 250, 30));
    EXPECT_EQ(items[2]->geometry(), QRect(185, 48, 250, 40));
    EXPECT_EQ(window.layout->heightForWidth(620), 10 + 30 + 8 + 40 + 10);
}

TEST(CenteringFlowLayout, GrowingItemTakesTheFreeSpace)
{
    Window window(30);
    window.layout->setMaxRowWidth(600);
    HintWidget* fixed = window.add({100, 20});
    HintWidget* growing = window.add({100, 20}, QSizePolicy::Expanding);
    HintWidget* atLeast = window.add({100, 20}, QSizePolicy::MinimumExpanding);
    window.show();
    // Free space 600 - 300 - 60 = 240, shared by the two growing items; no gaps.
    EXPECT_EQ(fixed->geometry(), QRect(10, 10, 100, 20));
    // Each growing item gets 240 / 2 = 120 more; the last ends at 390 + 220 = 610, the right end
    // of the usable width.
    EXPECT_EQ(growing->geometry(), QRect(140, 10, 220, 20));
    EXPECT_EQ(atLeast->geometry(), QRect(390, 10, 220, 20));
}

TEST(CenteringFlowLayout, SpacingFallsBackToTheLayoutsOwnSpacing)
{
    CenteringFlowLayout layout(0, -1, -1);
    layout.setSpacing(12);
    for (int i = 0; i < 3; ++i)
        layout.addItem(new QSpacerItem(100, 20));
    // 100 + 12 + 100 fits in 250, the third item wraps 12 lower.
    EXPECT_EQ(layout.heightForWidth(250), 20 + 12 + 20);
    // Nothing to ask: no parent, no widgets, no spacing of its own gives 0.
    CenteringFlowLayout bare(0, -1, -1);
    bare.addItem(new QSpacerItem(100, 20));
    bare.addItem(new QSpacerItem(100, 20));
    // 100 + 0 + 100 exceeds 150, so the items stack with nothing between them.
    EXPECT_EQ(bare.heightForWidth(150), 40);
}

TEST(CenteringFlowLayout, HeightOfAnEmptyLayoutIsItsMargins)
{
    CenteringFlowLayout layout(0, 5, 5);
    layout.setContentsMargins(1, 7, 2, 4);
    EXPECT_TRUE(layout.hasHeightForWidth());
    EXPECT_EQ(layout.heightForWidth(300), 11);
    // A default QSize is -1 by -1; the margins, 3 across and 11 down, are added to it.
    EXPECT_EQ(layout.minimumSize(), QSize(-1 + 3, -1 + 11));
}

TEST(CenteringFlowLayout, SetMaxRowWidthInvalidatesOnlyOnChange)
{
    CountingLayout layout(0, 5, 5);
    layout.setMaxRowWidth(-1);
    EXPECT_EQ(layout.invalidations, 0);
    layout.setMaxRowWidth(300);
    EXPECT_EQ(layout.invalidations, 1);
    layout.setMaxRowWidth(300);
    EXPECT_EQ(layout.invalidations, 1);
}

TEST(CenteringFlowLayout, OwnsAndHandsOutItems)
{
    // Lives outside the inner block, so the spacer can still set it while the layout is destroyed.
    bool deleted = false;
    {
        CenteringFlowLayout layout;
        layout.addItem(new TrackedSpacer(&deleted));
        EXPECT_EQ(layout.count(), 1);
        EXPECT_EQ(layout.itemAt(1), nullptr);
        EXPECT_EQ(layout.takeAt(-1), nullptr);
        EXPECT_EQ(layout.expandingDirections(), Qt::Orientations());
    }
    EXPECT_TRUE(deleted);
}

} // namespace
