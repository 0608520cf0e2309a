/*
 * Drives a widget that edits one int through a slider and a spin box, and checks that both editors
 * and the value stay in step. Dragging snaps to a grid counted from the lower bound, with the
 * upper bound reachable even when it lies off that grid. Typed values and setValue are clamped but
 * not snapped. The spies count signals: one for a user edit that changes the value, none for
 * setValue, and one for a range that pushes the value.
 */
#include "FormTestSupport.h"
#include "QtPrinters.h"

#include "Utils/EnhancedSlider.h"

#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest/QTest>

#include <vector>

#include <gtest/gtest.h>

namespace {

// The application comes first and the editor pointers last, because members are initialised in
// this order. A range such as 5..95 already moves the value off 0 in the constructor, so that
// signal is gone before a test attaches its spy.
struct Slider {
    Slider(int min, int max, int step)
    {
        widget.setRange(min, max);
        widget.setSingleStep(step);
    }
    ApplicationReady ready;
    EnhancedSlider widget;
    QSlider* slider = widget.findChild<QSlider*>();
    QSpinBox* spin = widget.findChild<QSpinBox*>();
};

// The raw position the handle is dragged to, and where handle, value and spin box have to end up.
struct DragCase {
    int min;
    int max;
    int position;
    int settled;
};

TEST(EnhancedSlider, DraggingSnapsToTheGridFromTheLowerBound)
{
    // Halves round up: 15 goes to 20, and -45 is half a step above -50 and goes to -40. From a
    // lower bound of 5 the grid is 5, 15, 25, so 12 settles at 15. In 0..95 the position 95 stays
    // at the bound, while 94 falls back to 90.
    const std::vector<DragCase> cases = {
        {0, 100, 14, 10}, {0, 100, 15, 20}, {0, 100, 96, 100}, {0, 95, 95, 95},  {0, 95, 94, 90},
        {-50, 50, -46, -50}, {-50, 50, -45, -40}, {5, 95, 12, 15}, {5, 95, 94, 95},
    };
    for (const DragCase& c : cases) {
        // A new widget for each case, so that the drag starts from a value other than the settled
        // one and has to emit.
        Slider s(c.min, c.max, 10);
        QSignalSpy spy(&s.widget, &EnhancedSlider::valueChanged);
        dragSlider(s.slider, c.position);
        EXPECT_EQ(s.slider->value(), c.settled) << c.position << " in " << c.min << ".." << c.max;
        EXPECT_EQ(s.widget.value(), c.settled);
        EXPECT_EQ(s.spin->value(), c.settled);
        ASSERT_EQ(spy.size(), 1) << c.position;
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.settled);
    }
}

TEST(EnhancedSlider, SnapToStep)
{
    Slider s(0, 95, 10);
    EXPECT_EQ(s.widget.snapToStep(95), 95);
    EXPECT_EQ(s.widget.snapToStep(94), 90);
    EXPECT_EQ(s.widget.snapToStep(-20), 0);
    EXPECT_EQ(s.widget.snapToStep(2147483647), 95); // no overflow near the int limit
    s.widget.setSingleStep(0);
    EXPECT_EQ(s.widget.snapToStep(37), 37);
    // This range spans 4294967294, more than an int holds, so the distance from the lower bound
    // needs a wider type. 2147483000 lies 4294966.647 steps up, which rounds to 4294967.
    Slider wide(-2147483647, 2147483647, 1000);
    EXPECT_EQ(wide.widget.snapToStep(2147483000), 2147483353); // 4294967 steps from the lower bound
}

TEST(EnhancedSlider, StepsOfTheEditors)
{
    Slider s(0, 100, 10);
    EXPECT_EQ(s.slider->singleStep(), 10);
    // Ten single steps, here the whole range.
    EXPECT_EQ(s.slider->pageStep(), 100);
    EXPECT_EQ(s.spin->singleStep(), 10);
    EXPECT_EQ(s.slider->minimum(), 0);
    EXPECT_EQ(s.spin->maximum(), 100);
    // Focus given to the widget goes on to the spin box, so typing works at once.
    EXPECT_EQ(s.widget.focusProxy(), s.spin);
    EXPECT_EQ(s.spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(s.widget.property("maximumValue").toInt(), 100);
    EXPECT_EQ(s.widget.property("minimumValue").toInt(), 0);
}

TEST(EnhancedSlider, TheSliderSitsBesideTheSpinBox)
{
    Slider s(0, 100, 10);
    expectSliderBesideSpinBox(s.widget, s.slider, s.spin);
}

TEST(EnhancedSlider, TypedValuesAreClampedButNotSnapped)
{
    Slider s(0, 100, 10);
    QSignalSpy spy(&s.widget, &EnhancedSlider::valueChanged);
    s.spin->selectAll();
    QTest::keyClicks(s.spin, "37");
    EXPECT_EQ(spy.size(), 0); // nothing while typing
    QTest::keyClick(s.spin, Qt::Key_Return);
    EXPECT_EQ(s.widget.value(), 37);
    EXPECT_EQ(s.slider->value(), 37);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 37);
    QTest::keyClick(s.spin, Qt::Key_Return); // finished again without a change
    EXPECT_EQ(spy.size(), 1);
}

TEST(EnhancedSlider, SetValueClampsAndEmitsNothing)
{
    Slider s(0, 100, 10);
    QSignalSpy spy(&s.widget, &EnhancedSlider::valueChanged);
    // 42 is off the grid of tens and is kept, unlike a dragged position.
    s.widget.setValue(42);
    EXPECT_EQ(s.widget.value(), 42);
    EXPECT_EQ(s.slider->value(), 42);
    EXPECT_EQ(s.spin->value(), 42);
    s.widget.setValue(500);
    EXPECT_EQ(s.widget.value(), 100);
    // Writing the property by name clamps in the same way as the setter.
    s.widget.setProperty("value", -3);
    EXPECT_EQ(s.widget.value(), 0);
    EXPECT_EQ(spy.size(), 0);
    EXPECT_FALSE(s.slider->signalsBlocked()); // the editors' blocking state is restored
    EXPECT_FALSE(s.spin->signalsBlocked());
}

// Unlike setValue, setRange reports a value it had to move. The widget is built by hand here
// because the helper sets the range before a spy can listen. Repeating the same range moves
// nothing and adds no signal.
TEST(EnhancedSlider, ARangeThatMovesTheSliderReportsIt)
{
    ApplicationReady ready;
    EnhancedSlider widget;
    QSignalSpy spy(&widget, &EnhancedSlider::valueChanged);
    widget.setRange(5, 95); // the slider leaves 0 for 5
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(widget.value(), 5);
    widget.setRange(5, 95);
    EXPECT_EQ(spy.size(), 1);
}

} // namespace
