/*
 * Drives a widget that edits one double through an integer slider and a spin box, and checks that
 * value, handle and text agree. The slider counts in hundredths, so position 137 stands for 1.37.
 * Dragging snaps to the step, while typed and programmatic values are only clamped to the range. A
 * signal spy attached after the setup tells user edits, which emit once per change, from setValue,
 * which emits nothing.
 */
#include "FormTestSupport.h"
#include "QtPrinters.h"

#include "Utils/EnhancedDoubleSlider.h"

#include <QDoubleSpinBox>
#include <QLocale>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest/QTest>

#include <limits>

#include <gtest/gtest.h>

namespace {

// The member order matters: the application has to exist before the widget is built, and the two
// editor pointers are looked up in the finished widget, which owns them. The range is set ahead of
// the value so that the value is clamped to the intended bounds.
struct Slider {
    Slider(double min, double max, double step, double value)
    {
        widget.setRange(min, max);
        widget.setSingleStep(step);
        widget.setValue(value);
    }
    ApplicationReady ready;
    EnhancedDoubleSlider widget;
    QSlider* slider = widget.findChild<QSlider*>();
    QDoubleSpinBox* spin = widget.findChild<QDoubleSpinBox*>();
};

TEST(EnhancedDoubleSlider, SliderWorksInHundredths)
{
    Slider s(0.0, 2.0, 0.01, 0.0);
    EXPECT_EQ(s.slider->minimum(), 0);
    EXPECT_EQ(s.slider->maximum(), 200);
    // A step of 0.01 is one slider unit; the page step is ten of them.
    EXPECT_EQ(s.slider->singleStep(), 1);
    EXPECT_EQ(s.slider->pageStep(), 10);
    EXPECT_EQ(s.spin->locale(), QLocale::c());
    QSignalSpy spy(&s.widget, &EnhancedDoubleSlider::valueChanged);
    dragSlider(s.slider, 137);
    EXPECT_NEAR(s.widget.value(), 1.37, 1e-12);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_NEAR(spy.at(0).at(0).toDouble(), 1.37, 1e-12);
}

TEST(EnhancedDoubleSlider, TheSliderSitsBesideTheSpinBox)
{
    Slider s(0.0, 2.0, 0.01, 0.0);
    expectSliderBesideSpinBox(s.widget, s.slider, s.spin);
}

TEST(EnhancedDoubleSlider, DraggingSnapsAndMovesTheHandle)
{
    Slider s(0.0, 2.0, 0.05, 1.0);
    ASSERT_EQ(s.slider->value(), 100);
    QSignalSpy spy(&s.widget, &EnhancedDoubleSlider::valueChanged);
    dragSlider(s.slider, 137);
    // 1.37 is 27.4 steps of 0.05, which rounds to 27 and gives 1.35, so the handle is moved back
    // from 137 to 135.
    EXPECT_EQ(s.slider->value(), 135);
    EXPECT_NEAR(s.widget.value(), 1.35, 1e-12);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_NEAR(spy.at(0).at(0).toDouble(), 1.35, 1e-12);
}

TEST(EnhancedDoubleSlider, DraggingBackToTheValueLeavesTheHandle)
{
    Slider s(0.0, 2.0, 0.05, 1.0);
    QSignalSpy spy(&s.widget, &EnhancedDoubleSlider::valueChanged);
    dragSlider(s.slider, 102); // snaps to 1.00, the stored value
    // The value does not change, so nothing is emitted and the handle is not pulled back to 100.
    EXPECT_EQ(s.slider->value(), 102);
    EXPECT_EQ(s.widget.value(), 1.0);
    EXPECT_EQ(spy.size(), 0);
}

TEST(EnhancedDoubleSlider, SnapToStep)
{
    Slider s(-1.0, 1.0, 0.25, 0.0);
    EXPECT_DOUBLE_EQ(s.widget.snapToStep(0.3), 0.25);
    EXPECT_DOUBLE_EQ(s.widget.snapToStep(-0.9), -1.0);
    EXPECT_DOUBLE_EQ(s.widget.snapToStep(-1.2), -1.0);
    EXPECT_DOUBLE_EQ(s.widget.snapToStep(5.0), 1.0);
    // With a step of zero there is no grid, and the value comes back as it was given.
    s.widget.setSingleStep(0.0);
    EXPECT_DOUBLE_EQ(s.widget.snapToStep(0.3), 0.3);
}

TEST(EnhancedDoubleSlider, SetValueIgnoresFuzzyEqualValuesAndEmitsNothing)
{
    Slider s(0.0, 2.0, 0.05, 1.0);
    QSignalSpy spy(&s.widget, &EnhancedDoubleSlider::valueChanged);
    // A difference of 0.000001 counts as equal and the old value stays; 0.001 is taken, although
    // it lies off the 0.05 grid and is finer than the slider can show.
    s.widget.setValue(1.000001);
    EXPECT_EQ(s.widget.value(), 1.0);
    s.widget.setValue(1.001);
    EXPECT_EQ(s.widget.value(), 1.001);
    s.widget.setValue(7.0);
    EXPECT_EQ(s.widget.value(), 2.0);
    EXPECT_EQ(s.slider->value(), 200);
    EXPECT_EQ(s.spin->value(), 2.0);
    EXPECT_EQ(spy.size(), 0);
}

TEST(EnhancedDoubleSlider, TypedValuesAreClampedButNotSnapped)
{
    Slider s(0.0, 2.0, 0.05, 1.0);
    QSignalSpy spy(&s.widget, &EnhancedDoubleSlider::valueChanged);
    // Selected first, so that the typed text replaces the old number. Return then commits it;
    // snapping would have given 1.25.
    s.spin->selectAll();
    QTest::keyClicks(s.spin, "1.23");
    QTest::keyClick(s.spin, Qt::Key_Return);
    EXPECT_NEAR(s.widget.value(), 1.23, 1e-12);
    EXPECT_EQ(s.slider->value(), 123);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_NEAR(spy.at(0).at(0).toDouble(), 1.23, 1e-12);
}

TEST(EnhancedDoubleSlider, HugeBoundsStayInTheSlidersRange)
{
    // In hundredths these bounds are far outside an int, and converting such a double directly is
    // undefined, so the ends have to be limited first.
    Slider s(-1e300, 1e300, 1e299, 0.0);
    EXPECT_EQ(s.slider->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(s.slider->maximum(), std::numeric_limits<int>::max());
}

} // namespace
