/*
 * These tests follow a colour edit from the mouse up to the tab. The wheel turns a press into an
 * offset within a unit circle, the RGB control combines that offset with its Master slider into
 * three channel values, and the tab gathers slope, offset, power and saturation into one delayed
 * edit. The opposite direction is covered too: values set on a control move its wheel and slider,
 * and a state set on the tab fills its widgets without counting as an edit. The source combo is
 * tested alone and within the tab.
 */
#include "QtPrinters.h"
#include "StyleSupport.h"

#include "Presentation/ColorPanel/CdlTabWidget.h"
#include "Presentation/ColorPanel/ColorWheelWidget.h"
#include "Presentation/ColorPanel/RgbWheelControl.h"
#include "Presentation/ColorPanel/SourceComboBox.h"
#include "Utils/EnhancedDoubleSlider.h"

#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include <gtest/gtest.h>

using DalvQt::ColorPanel::CdlState;
using DalvQt::ColorPanel::SourceOptions;

namespace {

class ColorWidgetTest : public ::testing::Test {
protected:
    // Widgets can be built only once a QApplication exists, so each test gets the styled
    // application before its body runs.
    void SetUp() override { ensureStyledApplication(); }
};

// Within a few steps per channel: ring pixels are sampled a little off their ideal angle.
bool closeTo(const QColor& actual, const QColor& expected)
{
    constexpr int kSteps = 8;
    return std::abs(actual.red() - expected.red()) <= kSteps && std::abs(actual.green() - expected.green()) <= kSteps
        && std::abs(actual.blue() - expected.blue()) <= kSteps;
}

// Fully saturated with its HSV hue within 10 degrees.
bool hueNear(const QColor& actual, int hsvHue)
{
    // Hue is a circle, so the shorter way round counts: 355 against 5 differs by 350 one way and
    // by 10 the other, which passes. Greys, for which Qt gives hue -1, fail the saturation test.
    const int difference = std::abs(actual.hsvHue() - hsvHue);
    return actual.hsvSaturation() > 240 && std::min(difference, 360 - difference) <= 10;
}

// The signal must have been recorded, so callers check the count before they read by index.
QPointF offsetOf(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).toPointF();
}

// Reads the three channels of the latest signal; the spy must not be empty.
std::array<double, 3> lastValues(const QSignalSpy& spy)
{
    const QList<QVariant> args = spy.last();
    return {args.at(0).toDouble(), args.at(1).toDouble(), args.at(2).toDouble()};
}

// The expected numbers are written to three decimals and may be off by up to 0.0005 from rounding,
// which the tolerance just covers.
void expectValues(const std::array<float, 3>& actual, const std::array<double, 3>& expected, const char* what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 0.0006) << what << " channel " << i;
}

// The button is recognised by its tooltip, and the first match is returned, or null if there is
// none.
QToolButton* resetOf(QWidget& widget)
{
    for (QToolButton* button : widget.findChildren<QToolButton*>())
        if (button->toolTip() == QLatin1String("Reset"))
            return button;
    return nullptr;
}

// Moves the slider of an EnhancedDoubleSlider as a user would (to a whole hundredth).
void slideTo(EnhancedDoubleSlider* slider, double value)
{
    // The inner slider counts in hundredths, so 1.5 becomes 150. Rounding matters, since a product
    // such as 1.15 * 100 can fall just below 115 and would be cut to 114.
    slider->findChild<QSlider*>()->setValue(int(std::lround(value * 100)));
}

SourceOptions options(std::initializer_list<std::tuple<const char*, const char*, bool>> list)
{
    SourceOptions result;
    // Rows keep the order in which they are written, which the index checks in the tests rely on.
    for (const auto& [id, label, enabled] : list)
        result.append({QString::fromLatin1(id), QString::fromLatin1(label), enabled});
    return result;
}

} // namespace

TEST_F(ColorWidgetTest, WheelPicturesCarryTheHueRing)
{
    const QImage wheel(QStringLiteral(":/images/color-wheel1.png"));
    ASSERT_EQ(wheel.size(), QSize(100, 100));
    // Picks a pixel at radius 45 around (50, 50), with angles counted anticlockwise from the
    // right. The sine is subtracted because image rows count downwards: 0 degrees reads pixel (95,
    // 50).
    const auto at = [&](double degrees) {
        const double radians = degrees * M_PI / 180.0;
        return wheel.pixelColor(int(50 + 45 * std::cos(radians)), int(50 - 45 * std::sin(radians)));
    };
    // Along the ring the HSV hue is the angle plus 240, wrapped at 360: blue (240) at 0 degrees,
    // red (0) at 120 and yellow (60) at 180.
    const struct {
        double degrees;
        QColor colour;
    } hues[] = {{0, QColor(0, 0, 255)}, {60, QColor(255, 0, 255)}, {120, QColor(255, 0, 0)}, {180, QColor(255, 255, 0)},
        {240, QColor(0, 255, 0)}, {300, QColor(0, 255, 255)}};
    for (const auto& hue : hues) {
        EXPECT_TRUE(closeTo(at(hue.degrees), hue.colour))
            << hue.degrees << ": " << colourName(at(hue.degrees)).toStdString();
        EXPECT_EQ(at(hue.degrees).alpha(), 255);
    }
    // The centre and the corners are transparent, so the picture is a ring and whatever lies
    // beneath shows through.
    EXPECT_EQ(wheel.pixelColor(50, 50).alpha(), 0);
    EXPECT_EQ(wheel.pixelColor(1, 1).alpha(), 0);
    const QImage cross(QStringLiteral(":/images/cross.png"));
    EXPECT_EQ(cross.size(), QSize(100, 100));
    EXPECT_EQ(colourName(cross.pixelColor(50, 10)), QStringLiteral("#ffffff"));
    EXPECT_EQ(cross.pixelColor(10, 10).alpha(), 0);
    const QImage handle(QStringLiteral(":/images/handle.png"));
    EXPECT_EQ(handle.size(), QSize(10, 10));
    EXPECT_EQ(colourName(handle.pixelColor(5, 5)), QStringLiteral("#ffffff"));
}

TEST_F(ColorWidgetTest, WheelPressesMapToOffsets)
{
    struct Case {
        QPoint press;
        QPointF offset;
        QPointF handle;
    };
    // The numbers fit a centre at (55, 55) and a radius of 50 pixels. A press at x 80 is 25 pixels
    // to the right, so the offset is 0.5 and the handle 0.5 + 0.5 / 2 = 0.75. A press at x 200 is
    // pulled back to the rim, and y grows downwards, so the top is -1.
    const std::vector<Case> cases = {
        {{105, 55}, {1, 0}, {1.0, 0.5}},
        {{200, 55}, {1, 0}, {1.0, 0.5}},
        {{55, 5}, {0, -1}, {0.5, 0.0}},
        {{80, 55}, {0.5, 0}, {0.75, 0.5}},
    };
    for (const Case& c : cases) {
        ColorWheelWidget wheel(nullptr);
        EXPECT_EQ(wheel.size(), QSize(110, 110));
        EXPECT_EQ(wheel.sizeHint(), QSize(110, 110));
        QSignalSpy spy(&wheel, &ColorWheelWidget::handleChanged);
        QTest::mousePress(&wheel, Qt::LeftButton, Qt::NoModifier, c.press);
        // The press alone moves the handle and reports it; no drag or release is needed.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_NEAR(offsetOf(spy, 0).x(), c.offset.x(), 1e-9) << c.press.x() << "," << c.press.y();
        EXPECT_NEAR(offsetOf(spy, 0).y(), c.offset.y(), 1e-9);
        EXPECT_NEAR(wheel.handlePosition().x(), c.handle.x(), 1e-9);
        EXPECT_NEAR(wheel.handlePosition().y(), c.handle.y(), 1e-9);
        QTest::mouseRelease(&wheel, Qt::LeftButton, Qt::NoModifier, c.press);
    }
}

TEST_F(ColorWidgetTest, WheelIgnoresOtherButtonsAndMovesWithoutDrag)
{
    ColorWheelWidget wheel(nullptr);
    QSignalSpy spy(&wheel, &ColorWheelWidget::handleChanged);
    QTest::mousePress(&wheel, Qt::RightButton, Qt::NoModifier, QPoint(105, 55));
    QTest::mouseMove(&wheel, QPoint(100, 40));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(wheel.offset(), QPointF(0, 0));
    QTest::mouseRelease(&wheel, Qt::RightButton, Qt::NoModifier, QPoint(105, 55));

    // A drag follows the mouse until the left button is released.
    QTest::mousePress(&wheel, Qt::LeftButton, Qt::NoModifier, QPoint(55, 55));
    // The event is built by hand so that it states the left button as held. At x 30 the offset is
    // (30 - 55) / 50 = -0.5.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 55), QPointF(30, 55), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&wheel, &move);
    // Two signals: the press in the centre counts as one even though the offset remains zero, and
    // the drag is the second.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_NEAR(offsetOf(spy, 1).x(), -0.5, 1e-9);
    QTest::mouseRelease(&wheel, Qt::LeftButton, Qt::NoModifier, QPoint(30, 55));
    // The same kind of move with no button held, after the release, must leave the count as it
    // was.
    QMouseEvent after(QEvent::MouseMove, QPointF(80, 55), QPointF(80, 55), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&wheel, &after);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ColorWidgetTest, WheelDrawsHandleWhereItIs)
{
    ColorWheelWidget wheel(nullptr);
    // The handle position is a fraction of the ring's square, which starts 5 pixels in: 1.0 and
    // 0.5 land on pixel (105, 55).
    wheel.setHandlePosition(1.0, 0.5);
    const QImage image = grabWidget(wheel);
    // The handle's white disc sits at the right rim, on the ring.
    EXPECT_EQ(pixelName(image, 105, 55).left(7), QStringLiteral("#ffffff"));
    // Blue ring on the left of it, red ring towards the upper left.
    EXPECT_TRUE(hueNear(image.pixelColor(100, 59), 240)) << pixelName(image, 100, 59).toStdString();
    // This pixel is 23 to the left of the centre and 39 above it, about 120 degrees round the
    // ring, where it is red.
    EXPECT_TRUE(hueNear(image.pixelColor(32, 16), 0)) << pixelName(image, 32, 16).toStdString();
}

TEST_F(ColorWidgetTest, ControlMapsWheelAndMaster)
{
    struct Case {
        const char* name;
        int mode;
        double lowest, neutral, highest;
        QPointF handle;
        double master; // NaN: leave the Master slider at neutral
        std::array<double, 3> rgb;
    };
    // NaN marks "no master move", because zero and every other number could be a real slider
    // value. It is tested with isnan, as NaN never equals itself.
    const double keep = std::nan("");
    // The rows fit this rule: master plus half the range times the cosine of the angle to the
    // channel's direction, divided by 0.9 and cut to the range. Blue points right, red 120 degrees
    // and green 240 degrees round. For slope at the right rim, blue is 1 + 0.75 / 0.9 = 1.833 and
    // the others 1 - 0.375 / 0.9 = 0.583. Mode 1 turns the sign round, so power's blue would be
    // 0.167 and is cut to 0.5.
    const std::vector<Case> cases = {
        {"offset centre", 0, -0.5, 0, 0.5, {0.5, 0.5}, keep, {0, 0, 0}},
        {"offset right rim", 0, -0.5, 0, 0.5, {1.0, 0.5}, keep, {-0.278, -0.278, 0.5}},
        {"offset top rim", 0, -0.5, 0, 0.5, {0.5, 0.0}, keep, {0.481, -0.481, 0}},
        {"slope right rim", 0, 0.5, 1, 2, {1.0, 0.5}, keep, {0.583, 0.583, 1.833}},
        {"slope master 2", 0, 0.5, 1, 2, {0.5, 0.5}, 2.0, {2, 2, 2}},
        {"power right rim", 1, 0.5, 1, 2, {1.0, 0.5}, keep, {1.417, 1.417, 0.5}},
    };
    for (const Case& c : cases) {
        RgbWheelControl control(QStringLiteral("T"), c.mode, nullptr, c.lowest, c.neutral, c.highest);
        EXPECT_EQ(control.size(), QSize(220, 170));
        // Before any input the three channels sit at neutral, which need not be the middle of the
        // range: for slope it is 1 between 0.5 and 2.
        expectValues(control.values(), {c.neutral, c.neutral, c.neutral}, c.name);
        QSignalSpy spy(&control, &RgbWheelControl::valueChanged);
        control.findChild<ColorWheelWidget*>()->setHandlePosition(c.handle.x(), c.handle.y());
        if (!std::isnan(c.master))
            slideTo(control.findChild<EnhancedDoubleSlider*>(), c.master);
        // At least one signal and not exactly one, because a case may move both the wheel and the
        // slider. Only the last signal has to carry the final values.
        ASSERT_GE(spy.count(), 1) << c.name;
        expectValues(control.values(), c.rgb, c.name);
        const std::array<double, 3> emitted = lastValues(spy);
        expectValues({float(emitted[0]), float(emitted[1]), float(emitted[2])}, c.rgb, c.name);
    }
}

// The channel names and "Master" beside fixed-width fields: each label is at least as wide as its text
// in the application's font, so none is clipped.
TEST_F(ColorWidgetTest, ControlLabelsShowTheirWholeText)
{
    RgbWheelControl control(QStringLiteral("Slope"), 0, nullptr, 0.5, 1, 2);
    control.adjustSize();
    int checked = 0;
    for (const QLabel* label : control.findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Slope"))
            continue;
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
        ++checked;
    }
    // The count guards the loop: without it the test would also pass if no label had been found.
    EXPECT_EQ(checked, 4) << "Red, Green, Blue and Master";
}

TEST_F(ColorWidgetTest, SetValuesShowsTheNearestRepresentableValues)
{
    RgbWheelControl slope(QStringLiteral("Slope"), 0, nullptr, 0.5, 1, 2);
    QSignalSpy spy(&slope, &RgbWheelControl::valueChanged);
    slope.setValues(1.2, 1, 1);
    EXPECT_EQ(slope.values(), (std::array<float, 3>{1.2f, 1.0f, 1.0f}));
    EXPECT_EQ(spy.count(), 1);
    // Master becomes the mean of the channels, (1.2 + 1 + 1) / 3 = 1.0667, and the wheel carries
    // what differs from it.
    EXPECT_NEAR(slope.findChild<EnhancedDoubleSlider*>()->value(), 1.0667, 0.0001);
    EXPECT_NE(slope.findChild<ColorWheelWidget*>()->offset(), QPointF(0, 0));

    // The mean is 1, but red would need 1 above it and the wheel reaches only 0.833 for this
    // range. The handle therefore stops at the rim and the control shows 1.833 and 0.583.
    slope.setValues(2, 0.5, 0.5);
    expectValues(slope.values(), {1.833, 0.583, 0.583}, "beyond the wheel");
    EXPECT_EQ(spy.count(), 2);

    // The values already shown change nothing.
    const std::array<float, 3> shown = slope.values();
    // Feeding back what is shown emits nothing, so passing a control's own values to it again
    // cannot start a loop of signals.
    slope.setValues(shown[0], shown[1], shown[2]);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ColorWidgetTest, TypedValueIsMappedBack)
{
    RgbWheelControl slope(QStringLiteral("Slope"), 0, nullptr, 0.5, 1, 2);
    // Direct children only: the Master slider has a spin box of its own inside, which would
    // otherwise be found as a fourth.
    auto spins = slope.findChildren<QDoubleSpinBox*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(spins.size(), 3);
    EXPECT_EQ(spins[0]->decimals(), 3);
    // The C locale keeps the decimal point whatever the system's language.
    EXPECT_EQ(spins[0]->locale(), QLocale::c());
    QSignalSpy spy(&slope, &RgbWheelControl::valueChanged);
    spins[0]->setValue(1.2);
    // Changing the number alone reports nothing; the control takes it over when editing is
    // finished, which is emitted here in place of a key press.
    emit spins[0]->editingFinished();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(slope.values(), (std::array<float, 3>{1.2f, 1.0f, 1.0f}));
    EXPECT_NEAR(slope.findChild<EnhancedDoubleSlider*>()->value(), 1.0667, 0.0001);
}

TEST_F(ColorWidgetTest, ResetRestoresNeutralOnce)
{
    RgbWheelControl power(QStringLiteral("Power"), 1, nullptr, 0.5, 1, 2);
    power.setValues(1.5, 0.8, 1.1);
    slideTo(power.findChild<EnhancedDoubleSlider*>(), 1.5);
    QSignalSpy spy(&power, &RgbWheelControl::valueChanged);
    QToolButton* reset = resetOf(power);
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    // Reset moves both the wheel and the Master slider, yet it must leave as a single signal, with
    // no half-reset values in between.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(power.values(), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(power.findChild<ColorWheelWidget*>()->offset(), QPointF(0, 0));
    EXPECT_DOUBLE_EQ(power.findChild<EnhancedDoubleSlider*>()->value(), 1.0);
}

TEST_F(ColorWidgetTest, ComboReportsOnlyTheUsersChoice)
{
    SourceComboBox combo(nullptr);
    // The spies are in place before the first fill, so the zero counts further down cover filling
    // and selecting by id as well.
    QSignalSpy picked(&combo, &SourceComboBox::picked);
    QSignalSpy changed(&combo, &QComboBox::currentIndexChanged);
    combo.setOptions(options({{"color-panel", "Color Panel", true}, {"file", "File", false}, {"clip", "Clip", true}}));
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), QStringLiteral("File"));
    EXPECT_EQ(combo.itemData(1).toString(), QStringLiteral("file"));
    auto* items = qobject_cast<QStandardItemModel*>(combo.model());
    EXPECT_FALSE(items->item(1)->isEnabled());
    EXPECT_TRUE(items->item(2)->isEnabled());
    combo.setCurrentId(QStringLiteral("clip"));
    EXPECT_EQ(combo.currentIndex(), 2);
    // Ids are matched exactly: "Clip" is the label and not the id "clip", and "gone" is not
    // listed. Both leave the selection on row 2.
    combo.setCurrentId(QStringLiteral("Clip"));
    combo.setCurrentId(QStringLiteral("gone"));
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(picked.count(), 0);
    // Selecting from code is hidden even from listeners of QComboBox's own currentIndexChanged,
    // not just from those of picked.
    EXPECT_EQ(changed.count(), 0);

    // A refill keeps the current id where it is still listed, else starts at the first item.
    combo.setOptions(options({{"color-panel", "Color Panel", true}, {"clip", "Clip", true}}));
    // The selected id is followed and not its row: "clip" moves from row 2 to row 1. In the next
    // refill it is missing, so row 0 is taken.
    EXPECT_EQ(combo.currentIndex(), 1);
    combo.setOptions(options({{"color-panel", "Color Panel", true}, {"file", "File", true}}));
    EXPECT_EQ(combo.currentIndex(), 0);
    // A row of -1 is accepted and ignored, so the result of a failed search can be passed on
    // unchecked.
    combo.setItemEnabled(-1, false);
    combo.setItemEnabled(1, false);
    EXPECT_FALSE(items->item(1)->isEnabled());

    // Qt emits activated for a user's choice, also when the current row is chosen again, so both
    // emissions are reported. The rows 5 and -1 that follow do not exist and are dropped, which
    // leaves two.
    emit combo.activated(0);
    emit combo.activated(0);
    combo.onActivated(5);
    combo.onActivated(-1);
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(0).at(0).toString(), QStringLiteral("color-panel"));
}

TEST_F(ColorWidgetTest, ComboKeysSkipDisabledOptions)
{
    SourceComboBox combo(nullptr);
    combo.setOptions(options({{"a", "A", true}, {"b", "B", false}, {"c", "C", true}}));
    combo.show();
    QSignalSpy picked(&combo, &SourceComboBox::picked);
    QTest::keyClick(&combo, Qt::Key_Down);
    ASSERT_EQ(picked.count(), 1);
    // From "a" a single Down reaches "c" and reports once; the disabled "b" is neither selected
    // nor reported on the way.
    EXPECT_EQ(picked.at(0).at(0).toString(), QStringLiteral("c"));
}

class CdlTabTest : public ColorWidgetTest {
protected:
    void SetUp() override
    {
        // The base class provides the application, so it has to run before the tab is constructed.
        ColorWidgetTest::SetUp();
        tab = std::make_unique<CdlTabWidget>(nullptr);
        tab->resize(1000, 500);
        tab->show();
    }

    ColorWheelWidget* offsetWheel() const { return tab->offsetControl()->findChild<ColorWheelWidget*>(); }

    std::unique_ptr<CdlTabWidget> tab;
};

TEST_F(CdlTabTest, StartsWithIdentity)
{
    EXPECT_EQ(tab->slopeControl()->values(), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(tab->offsetControl()->values(), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(tab->powerControl()->values(), (std::array<float, 3>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(tab->saturationSlider()->value(), 1.0);
    // The combo has no rows until a state with options is set.
    EXPECT_EQ(tab->sourceCombo()->count(), 0);
    EXPECT_EQ(tab->sourceCombo()->width(), 172);
}

TEST_F(CdlTabTest, WheelChangesLeaveAsOneEditWithTheLastValues)
{
    QSignalSpy spy(tab.get(), &CdlTabWidget::cdlEdited);
    ColorWheelWidget* wheel = offsetWheel();
    QTest::mousePress(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(60, 55));
    // The moves are sent straight after one another, ending at x 105 on the right rim. Only that
    // last position may show up in the edit.
    for (const int x : {70, 80, 90, 105}) {
        QMouseEvent move(
            QEvent::MouseMove, QPointF(x, 55), QPointF(x, 55), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wheel, &move);
    }
    QTest::mouseRelease(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(105, 55));
    // Nothing is sent during the drag: the tab holds the change back, and it leaves once the event
    // loop runs in the wait below.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(spy.wait(10000));
    // Several intervals without another edit.
    QTest::qWait(CdlTabWidget::kEmitIntervalMs * 4);
    ASSERT_EQ(spy.count(), 1);
    const auto cdl = spy.at(0).at(0).value<DalvLib::Sdk::Cdl>();
    // These are the values of the "offset right rim" case above. Slope, power and saturation go
    // out at identity, as an edit carries the whole CDL.
    expectValues(cdl.offset, {-0.278, -0.278, 0.5}, "offset");
    EXPECT_EQ(cdl.slope, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(cdl.power, (std::array<float, 3>{1, 1, 1}));
    EXPECT_FLOAT_EQ(cdl.saturation, 1.0f);
}

TEST_F(CdlTabTest, SaturationAndItsResetAreEdits)
{
    QSignalSpy spy(tab.get(), &CdlTabWidget::cdlEdited);
    slideTo(tab->saturationSlider(), 1.5);
    ASSERT_TRUE(spy.wait(1000));
    EXPECT_FLOAT_EQ(spy.last().at(0).value<DalvLib::Sdk::Cdl>().saturation, 1.5f);
    QToolButton* reset = nullptr;
    // All four reset buttons have the same tooltip, so the one for saturation is told apart by its
    // parent: it does not sit in an RgbWheelControl.
    for (QToolButton* button : tab->findChildren<QToolButton*>())
        if (button->toolTip() == QLatin1String("Reset") && button->parentWidget()->parentWidget() != nullptr
            && qobject_cast<RgbWheelControl*>(button->parentWidget()) == nullptr)
            reset = button;
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    ASSERT_TRUE(spy.wait(1000));
    // Each change is waited for separately, so the two are not joined into one edit.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FLOAT_EQ(spy.last().at(0).value<DalvLib::Sdk::Cdl>().saturation, 1.0f);
}

TEST_F(CdlTabTest, SetCdlDropsAWaitingEditAndEmitsNothing)
{
    QSignalSpy spy(tab.get(), &CdlTabWidget::cdlEdited);
    // The click leaves an edit waiting. setCdl below must discard it, or the tab would afterwards
    // report values that have just been replaced.
    QTest::mousePress(offsetWheel(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 55));
    QTest::mouseRelease(offsetWheel(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 55));
    DalvLib::Sdk::Cdl cdl;
    cdl.slope = {1.2f, 1.0f, 1.0f};
    cdl.offset = {0.1f, 0.1f, 0.1f};
    cdl.power = {0.9f, 0.9f, 0.9f};
    cdl.saturation = 0.7f;
    tab->setCdl(cdl);
    // Runs the event loop for a while, so that an edit still pending would have the chance to show
    // up in the spy.
    QTest::qWait(120);
    EXPECT_EQ(spy.count(), 0);
    expectValues(tab->slopeControl()->values(), {1.2, 1, 1}, "slope");
    expectValues(tab->offsetControl()->values(), {0.1, 0.1, 0.1}, "offset");
    expectValues(tab->powerControl()->values(), {0.9, 0.9, 0.9}, "power");
    EXPECT_NEAR(tab->saturationSlider()->value(), 0.7, 1e-6);
}

TEST_F(CdlTabTest, StateFillsComboAndFileName)
{
    QSignalSpy picked(tab.get(), &CdlTabWidget::sourcePicked);
    QSignalSpy edited(tab.get(), &CdlTabWidget::cdlEdited);
    CdlState state;
    state.options = options({{"color-panel", "Color Panel", true}, {"file", "File", true}, {"clip", "Clip", false}});
    state.selectedId = QStringLiteral("file");
    state.fileName = QStringLiteral("grade.cdl");
    state.cdl = DalvQt::ColorPanel::identityCdl();
    state.cdl.slope = {1.5f, 1.5f, 1.5f};
    tab->setCdlState(state);
    EXPECT_EQ(tab->sourceCombo()->currentIndex(), 1);
    EXPECT_EQ(tab->slopeControl()->values(), (std::array<float, 3>{1.5f, 1.5f, 1.5f}));
    // The label is found by its text, and the pointer is kept for the second half, where the name
    // is cleared and the search would fail.
    QLabel* fileName = nullptr;
    for (QLabel* label : tab->findChildren<QLabel*>())
        if (label->text() == QLatin1String("grade.cdl"))
            fileName = label;
    ASSERT_NE(fileName, nullptr);
    EXPECT_TRUE(fileName->isVisible());
    EXPECT_EQ(fileName->toolTip(), QStringLiteral("grade.cdl"));

    // An unknown selection keeps the combo where it was; no file name hides the label.
    state.selectedId = QStringLiteral("gone");
    state.fileName.clear();
    tab->setCdlState(state);
    EXPECT_EQ(tab->sourceCombo()->currentIndex(), 1);
    EXPECT_FALSE(fileName->isVisible());

    // The signal is emitted directly, so it stands for a choice of row 2 although "clip" is
    // disabled in the list. The tab passes on the id and not the row.
    emit tab->sourceCombo()->activated(2);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toString(), QStringLiteral("clip"));
    // Setting a state twice and picking a source are not edits; the wait would bring out one that
    // was only delayed.
    QTest::qWait(CdlTabWidget::kEmitIntervalMs * 4);
    EXPECT_EQ(edited.count(), 0);
}
