/*
 * Checks that tabs at the left or right side have the width and height of their size hint swapped
 * and show their text horizontally. One test compares hints with those of a plain QTabBar, through
 * probe types that make the protected method public; the other renders a tab widget and measures
 * the light pixels of its first tab.
 */
#include "StyleSupport.h"

#include "Presentation/Widgets/HorizontalTextTabBar.h"
#include "Presentation/Widgets/HorizontalTextTabWidget.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

class HorizontalTextTabWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

struct HorizontalProbe : HorizontalTextTabBar {
    HorizontalProbe()
        : HorizontalTextTabBar(nullptr)
    {
    }
    using HorizontalTextTabBar::tabSizeHint;
};

struct PlainProbe : QTabBar {
    using QTabBar::tabSizeHint;
};

TEST_F(HorizontalTextTabWidgetTest, SideTabsSwapTheirSizeHint)
{
    struct Case {
        QTabBar::Shape shape;
        bool swapped;
    };
    for (const Case& c : {Case{QTabBar::RoundedNorth, false}, Case{QTabBar::RoundedSouth, false},
             Case{QTabBar::TriangularNorth, false}, Case{QTabBar::RoundedWest, true},
             Case{QTabBar::RoundedEast, true}, Case{QTabBar::TriangularWest, true},
             Case{QTabBar::TriangularEast, true}}) {
        HorizontalProbe bar;
        PlainProbe plain;
        for (QTabBar* b : {static_cast<QTabBar*>(&bar), static_cast<QTabBar*>(&plain)}) {
            b->setShape(c.shape);
            b->addTab(QStringLiteral("Creative look"));
        }
        QSize expected = plain.tabSizeHint(0);
        // For side shapes QTabBar itself stands the hint on end, so the expected size is that hint
        // turned back: 30 by 120 becomes 120 by 30.
        if (c.swapped) {
            expected.transpose();
        }
        EXPECT_EQ(bar.tabSizeHint(0), expected) << c.shape;
    }
}

// The box around the light text pixels inside a rectangle.
QRect textBox(const QImage& image, const QRect& area)
{
    // Uniting a null rectangle with a pixel gives that pixel, so the first hit needs no special
    // case. Without a light pixel the box stays empty.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 160) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

TEST_F(HorizontalTextTabWidgetTest, WestTabsAreWiderThanHighWithHorizontalText)
{
    HorizontalTextTabWidget tabs(nullptr);
    ASSERT_NE(qobject_cast<HorizontalTextTabBar*>(tabs.tabBar()), nullptr);
    tabs.setTabPosition(QTabWidget::West);
    tabs.addTab(new QLabel, QStringLiteral("Creative look"));
    tabs.addTab(new QLabel, QStringLiteral("Display"));
    tabs.resize(400, 300);
    tabs.show();
    QApplication::processEvents();
    QTabBar* bar = tabs.tabBar();
    const QRect first = bar->tabRect(0);
    EXPECT_GT(first.width(), first.height());
    const QImage image = grabWidget(*bar);
    const QRect text = textBox(image, first);
    ASSERT_FALSE(text.isEmpty());
    // Text running up the side would be higher than wide and fail here.
    EXPECT_GT(text.width(), 2 * text.height());
}

} // namespace
