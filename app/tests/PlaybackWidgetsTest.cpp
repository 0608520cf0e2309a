/*
 * Tests the playback widgets and the audio channel menu from outside, through their text, signals,
 * child widgets and painted pixels. The timeline tests share a fixture of fixed size that collects
 * the selected frames, so positions and pixels can be worked out by hand in both directions. The
 * rate and timecode tests feed values in and read the text back, where the order of the setters
 * matters because not every setter refreshes the display.
 */
#include "StyleSupport.h"

#include "Presentation/Audio/AudioControlView.h"

#include "Presentation/Playback/CurrentFrameRateWidget.h"
#include "Presentation/Playback/Timecode.h"
#include "Presentation/Playback/Timeline.h"
#include "Presentation/Playback/TriangleIndicator.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class PlaybackWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

// A timeline 220 pixels wide: 200 pixels of bar between the margins.
struct TimelineFixture {
    // The fixed size is what the x values in the tables and the pixel tests rest on; another width
    // would change them all.
    TimelineFixture()
    {
        timeline.resize(220, 30);
        QObject::connect(
            &timeline, &Timeline::selectedFrameChanged, [this](std::uint64_t frame) { selected.push_back(frame); });
    }
    QPoint indicatorPos() const
    {
        // Found by object name, so the widget must keep that name: findChild returns null
        // otherwise. The position is relative to the indicator's parent.
        return timeline.findChild<TriangleIndicator*>(QStringLiteral("timeLineTriangleIndicator"))->pos();
    }
    Timeline timeline{nullptr};
    std::vector<std::uint64_t> selected;
};

struct MappingCase {
    std::string name;
    int first;
    int last;
    int position;
    // The position the timeline must hold afterwards, which differs from the one given when that
    // lies outside the range.
    int storedPosition;
    int x;
};

class TimelineMapping : public ::testing::TestWithParam<MappingCase> {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

// The indicator's left edge lies 4 pixels left of the position's x, and its top at y 11. With
// false as second argument, moving the position must not report a selection.
TEST_P(TimelineMapping, PlacesTheIndicatorOverThePosition)
{
    const MappingCase& c = GetParam();
    TimelineFixture f;
    f.timeline.setRange(c.first, c.last);
    f.timeline.setPosition(c.position, false);
    EXPECT_EQ(f.timeline.position(), c.storedPosition);
    EXPECT_EQ(f.timeline.positionToX(f.timeline.position()), c.x);
    EXPECT_EQ(f.indicatorPos(), QPoint(c.x - 4, 11));
    EXPECT_TRUE(f.selected.empty());
}

// x is 10 plus the share of the 200 pixel bar, rounded down: position 1 of 0 to 3 gives 66.67, so
// 76. Positions outside the range go to the nearer end, 150 to 100 and 3 to 10. A range of one
// frame has no length to divide by and places the indicator at the bar's start.
INSTANTIATE_TEST_SUITE_P(Table, TimelineMapping,
    ::testing::Values(MappingCase{"Start", 0, 100, 0, 0, 10}, MappingCase{"Middle", 0, 100, 50, 50, 110},
        MappingCase{"End", 0, 100, 100, 100, 210}, MappingCase{"Truncates", 0, 3, 1, 1, 76},
        MappingCase{"BeyondTheEnd", 0, 100, 150, 100, 210}, MappingCase{"BeforeTheStart", 10, 20, 3, 10, 10},
        MappingCase{"OneFrameClip", 0, 0, 5, 0, 10}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

// Shrinking the range leaves position 80 alone; it is limited to 10 only when a position is next
// set. onSetPosition reports no selection, whereas setPosition with true reports one even though
// the position is already 10.
TEST_F(PlaybackWidgetsTest, TimelineKeepsThePositionWhenTheRangeChanges)
{
    TimelineFixture f;
    f.timeline.setRange(0, 100);
    f.timeline.setPosition(80, false);
    f.timeline.setRange(0, 10);
    EXPECT_EQ(f.timeline.position(), 80);
    f.timeline.onSetPosition(80);
    EXPECT_EQ(f.timeline.position(), 10);
    EXPECT_TRUE(f.selected.empty());
    f.timeline.setPosition(10, true);
    EXPECT_EQ(f.selected, (std::vector<std::uint64_t>{10}));
}

struct ClickCase {
    std::string name;
    int last;
    int x;
    std::uint64_t frame;
};

class TimelineClicks : public ::testing::TestWithParam<ClickCase> {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

// The reverse of the mapping above: a click must both report the frame and move the position to
// it, with exactly one report per click.
TEST_P(TimelineClicks, SelectTheFrameUnderThePointer)
{
    TimelineFixture f;
    f.timeline.setRange(0, GetParam().last);
    f.timeline.show();
    QTest::mouseClick(&f.timeline, Qt::LeftButton, {}, QPoint(GetParam().x, 20));
    EXPECT_EQ(f.selected, (std::vector<std::uint64_t>{GetParam().frame}));
    EXPECT_EQ(f.timeline.position(), static_cast<int>(GetParam().frame));
}

// Frames are rounded down as well: x 13 is 3 pixels into the bar, 3 * 100 / 200 = 1.5, so frame 1.
// Clicks in the margins count as the nearer end, and a clip of one frame gives 0 wherever it is
// clicked.
INSTANTIATE_TEST_SUITE_P(Table, TimelineClicks,
    ::testing::Values(ClickCase{"LeftOfTheBar", 100, 2, 0}, ClickCase{"RightOfTheBar", 100, 218, 100},
        ClickCase{"Middle", 100, 110, 50}, ClickCase{"Truncates", 100, 13, 1}, ClickCase{"OneFrameClip", 0, 150, 0}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

// Only the first event may select: x 60 is 50 pixels into the bar, a quarter of it, so frame 25.
// The move without a button and the right click lie at other places, so a wrong reaction would add
// a different frame.
TEST_F(PlaybackWidgetsTest, TimelineDragsOnlyWithTheLeftButtonHeld)
{
    TimelineFixture f;
    f.timeline.setRange(0, 100);
    f.timeline.show();
    // A move event has no button of its own; the held ones are passed in the next argument, which
    // is where dragging shows.
    QMouseEvent held(QEvent::MouseMove, QPointF(60, 20), QPointF(60, 20), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&f.timeline, &held);
    QMouseEvent free(QEvent::MouseMove, QPointF(160, 20), QPointF(160, 20), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&f.timeline, &free);
    QTest::mouseClick(&f.timeline, Qt::RightButton, {}, QPoint(200, 20));
    EXPECT_EQ(f.selected, (std::vector<std::uint64_t>{25}));
}

TEST_F(PlaybackWidgetsTest, TimelineDrawsTheBlueBarAndTheWhiteTriangle)
{
    TimelineFixture f;
    f.timeline.setRange(0, 100);
    f.timeline.setPosition(50, false);
    f.timeline.show();
    QApplication::processEvents();
    const QImage image = grabWidget(f.timeline);
    const QColor blue(0, 127, 204);
    // The bar fills x 10 to 209 and y 18 to 29. The checks take its opposite corners and then the
    // pixels just outside, so a shift by one pixel fails.
    EXPECT_EQ(image.pixelColor(10, 18), blue) << pixelName(image, 10, 18).toStdString();
    EXPECT_EQ(image.pixelColor(209, 29), blue) << pixelName(image, 209, 29).toStdString();
    // Outside the bar the window's own background shows.
    const QColor background = image.pixelColor(2, 2);
    EXPECT_NE(background, blue);
    EXPECT_EQ(image.pixelColor(9, 25), background) << pixelName(image, 9, 25).toStdString();
    EXPECT_EQ(image.pixelColor(210, 25), background) << pixelName(image, 210, 25).toStdString();
    EXPECT_EQ(image.pixelColor(60, 18), blue);
    EXPECT_EQ(image.pixelColor(60, 17), background) << "above the bar only the triangle";
    // The triangle: wide at the top (y 11), its tip towards the bar.
    EXPECT_TRUE(near(image.pixelColor(110, 12), Qt::white)) << pixelName(image, 110, 12).toStdString();
    // At position 50 the triangle starts at x 106. By y 16 it has narrowed, so its left edge
    // column already shows the background.
    EXPECT_EQ(image.pixelColor(106, 16), background) << pixelName(image, 106, 16).toStdString();
}

// Playback moves the position every frame: only the triangle's old and new places are repainted,
// not the whole bar, and the picture is the same as a fresh one at the new position.
TEST_F(PlaybackWidgetsTest, MovingThePositionRepaintsOnlyTheTriangle)
{
    struct PaintRecorder : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            // The event is passed on, so the timeline still paints and the later picture check has
            // something to compare.
            return false;
        }
        QRegion painted;
    };
    TimelineFixture f;
    f.timeline.setRange(0, 100);
    f.timeline.setPosition(20, false);
    f.timeline.show();
    // Lets the first full painting happen before the recorder is installed, as it would otherwise
    // cover the whole bar.
    QApplication::processEvents();
    auto* indicator = f.timeline.findChild<TriangleIndicator*>(QStringLiteral("timeLineTriangleIndicator"));
    const QRect before = indicator->geometry();
    PaintRecorder recorder;
    f.timeline.installEventFilter(&recorder);
    f.timeline.setPosition(70, false);
    QApplication::processEvents();
    f.timeline.removeEventFilter(&recorder);
    const QRect after = indicator->geometry();
    // Without a real move the region checks below would prove nothing.
    ASSERT_NE(before, after);
    // The painted region must contain the old place and, by the next check, nothing outside the
    // old and new places.
    EXPECT_TRUE((QRegion(before) - recorder.painted).isEmpty()) << "the old place was not repainted";
    EXPECT_TRUE((recorder.painted - QRegion(before) - QRegion(after)).isEmpty())
        << "repainted " << recorder.painted.boundingRect().width() << "x" << recorder.painted.boundingRect().height();
    // What the window holds after the partial repaint (its backing store, not a fresh rendering), against a
    // bar drawn at the new position from the start.
    const auto held = [](QWidget& widget) {
        // Both pictures are brought to one pixel format so that comparing them compares the
        // colours.
        return QGuiApplication::primaryScreen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Taken before the second window is shown, which could otherwise cover this one.
    const QImage moved = held(f.timeline);
    TimelineFixture fresh;
    fresh.timeline.setRange(0, 100);
    fresh.timeline.setPosition(70, false);
    fresh.timeline.show();
    QApplication::processEvents();
    const QImage expected = held(fresh.timeline);
    ASSERT_FALSE(moved.isNull());
    ASSERT_EQ(moved.size(), expected.size());
    EXPECT_EQ(moved, expected);
}

// The first value shows at once as 23.98. The next 14 calls change neither text nor match flag,
// and the 15th changes both together, so the two never disagree on screen.
TEST_F(PlaybackWidgetsTest, MeasuredRateChangesDisplayOncePer15Frames)
{
    CurrentFrameRateWidget widget(nullptr);
    EXPECT_EQ(widget.text(), QStringLiteral("0"));
    EXPECT_FALSE(widget.property("frameRateMatched").toBool());
    widget.setFrameRate(true, 23.976);
    EXPECT_EQ(widget.text(), QStringLiteral("23.98"));
    EXPECT_TRUE(widget.frameRateMatched());
    for (int i = 0; i < 14; ++i) {
        widget.setFrameRate(false, 10.0);
        EXPECT_EQ(widget.text(), QStringLiteral("23.98")) << i;
        EXPECT_TRUE(widget.frameRateMatched()) << i;
    }
    widget.setFrameRate(false, 10.0);
    EXPECT_EQ(widget.text(), QStringLiteral("10.00"));
    EXPECT_FALSE(widget.frameRateMatched());
}

struct TimecodeCase {
    std::string name;
    std::uint64_t start;
    std::uint64_t duration;
    int dropFrame;
    double rate;
    std::uint64_t frame;
    // Index into the list of mode names, from 0 for timecode to 4 for the duration in frames.
    int mode;
    QString text;
};

class TimecodeModes : public ::testing::TestWithParam<TimecodeCase> {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

// The frame is set last because it brings the text up to date; after setClip alone the text still
// reads zero.
TEST_P(TimecodeModes, ShowTheirText)
{
    const TimecodeCase& c = GetParam();
    Timecode timecode(nullptr);
    EXPECT_EQ(timecode.text(), QStringLiteral("00:00:00:00"));
    timecode.setClip(c.start, c.duration, c.dropFrame, c.rate);
    EXPECT_EQ(timecode.text(), QStringLiteral("00:00:00:00")) << "the clip alone refreshes nothing";
    timecode.setMode(c.mode);
    timecode.setFrame(c.frame);
    EXPECT_EQ(timecode.text(), c.text);
}

// At 24 fps, start 86400 is one hour, so frame 10 reads 01:00:00:10, and 100 frames last 4 seconds
// and 4 frames. Drop-frame text has a semicolon before the frames and skips the numbers 00 and 01
// at the minute, so frame 1800 reads 00:01:00;02. Past midnight the time starts again at zero: 29
// frames after 23:59:59:00 at 24 fps are 24 to midnight and 5 beyond it.
INSTANTIATE_TEST_SUITE_P(Table, TimecodeModes,
    ::testing::Values(TimecodeCase{"Timecode", 86400, 100, 0, 24.0, 10, 0, QStringLiteral("01:00:00:10")},
        TimecodeCase{"FramecountRelative", 86400, 100, 0, 24.0, 10, 1, QStringLiteral("10")},
        TimecodeCase{"FramecountAbsolute", 86400, 100, 0, 24.0, 10, 2, QStringLiteral("86410")},
        TimecodeCase{"Duration", 86400, 100, 0, 24.0, 10, 3, QStringLiteral("00:00:04:04")},
        TimecodeCase{"DurationInFrames", 86400, 100, 0, 24.0, 10, 4, QStringLiteral("100")},
        TimecodeCase{"DropFrame2997", 0, 100, 1, 29.97, 10, 0, QStringLiteral("00:00:00;10")},
        TimecodeCase{"DropFrameSkipsAtTheMinute", 0, 2000, 1, 29.97, 1800, 0, QStringLiteral("00:01:00;02")},
        TimecodeCase{"NonDrop2997", 0, 100, 0, 29.97, 10, 0, QStringLiteral("00:00:00:10")},
        // Clips that start at 23:59:59:00 and run past midnight.
        TimecodeCase{"PastMidnight24", 2073576, 60, 0, 24.0, 29, 0, QStringLiteral("00:00:00:05")},
        TimecodeCase{"PastMidnight25", 2159975, 60, 0, 25.0, 30, 0, QStringLiteral("00:00:00:05")},
        TimecodeCase{"PastMidnightDropFrame", 2589378, 60, 1, 29.97, 35, 0, QStringLiteral("00:00:00;05")}),
    [](const ::testing::TestParamInfo<TimecodeCase>& info) { return info.param.name; });

TEST_F(PlaybackWidgetsTest, TimecodeModeStaysAndRefreshesWhenChanged)
{
    Timecode timecode(nullptr);
    EXPECT_EQ(timecode.modeNames(),
        (QStringList{QStringLiteral("TC Timecode"), QStringLiteral("TC Framecount (relative)"),
            QStringLiteral("TC Framecount (absolute)"), QStringLiteral("Duration"),
            QStringLiteral("Duration in Frames")}));
    timecode.setClip(100, 48, 0, 24.0);
    timecode.setFrame(5);
    // Changing the mode refreshes the text at once from the frame already set: 100 + 5 = 105.
    timecode.setMode(2);
    EXPECT_EQ(timecode.text(), QStringLiteral("105"));
    // A new clip keeps the chosen mode, so frame 3 of a clip starting at 0 reads 3.
    timecode.setClip(0, 10, 0, 25.0);
    timecode.setFrame(3);
    EXPECT_EQ(timecode.mode(), 2);
    EXPECT_EQ(timecode.text(), QStringLiteral("3"));
    // There are five modes, 0 to 4; an index beyond them is ignored and the old mode stays.
    timecode.setMode(7);
    EXPECT_EQ(timecode.mode(), 2);
}

} // namespace

// Channel names come from the clip's file: each is shown in the channel menu as written, an ampersand as
// an ampersand, and none of them gives its entry a keyboard mnemonic.
TEST_F(PlaybackWidgetsTest, ChannelMenuShowsTheNamesAsWrittenWithoutMnemonics)
{
    // In Qt menu text a single ampersand marks a mnemonic and a doubled one shows as one. The
    // names cover an ampersand between spaces, between letters, doubled and at the end.
    const QStringList names = {QStringLiteral("1 Boom & Lav"), QStringLiteral("2 L&R"), QStringLiteral("3 &&"),
        QStringLiteral("4 &"), QStringLiteral("5 Centre")};
    AudioControlView view;
    view.setChannels(names);
    int menus = 0;
    for (const QAction* entry : view.channelsMenu()->actions()) {
        // Entries without a submenu offer no channels and are passed over.
        if (entry->menu() == nullptr)
            continue;
        ++menus;
        SCOPED_TRACE(entry->text().toStdString());
        const QList<QAction*> choices = entry->menu()->actions();
        // Stops the test on a wrong count, since the loop below indexes the choices by the names.
        ASSERT_EQ(choices.size(), names.size());
        for (int c = 0; c < names.size(); ++c) {
            // The text shown, as Qt strips a menu entry's markup.
            EXPECT_EQ(choices[c]->iconText().toStdString(), names[c].toStdString());
            EXPECT_TRUE(QKeySequence::mnemonic(choices[c]->text()).isEmpty()) << choices[c]->text().toStdString();
        }
    }
    // Also makes sure the loop has checked something, as a menu without submenus would pass it
    // silently.
    EXPECT_EQ(menus, 3) << "Left, Right and Solo";
}
