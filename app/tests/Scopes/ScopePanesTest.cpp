#include "Presentation/Scopes/ScopePainter.h"
#include "Presentation/Scopes/ScopesModel.h"
#include "Presentation/Scopes/ScopesPresenter.h"
#include "Presentation/Scopes/ScopesView.h"
#include "Presentation/Scopes/ScopesWorker.h"
#include "TestHome.h"

#include <DalvAnalysis/BandPool.h>
#include <DalvAnalysis/LogCurve.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A frame of RGBA ushort pixels made from a function of the column.
std::shared_ptr<ScopeFrame> u16Frame(std::uint32_t width, std::uint32_t height,
    const std::function<std::array<std::uint16_t, 3>(std::uint32_t)>& rgb)
{
    auto samples = std::make_shared<std::vector<std::uint16_t>>(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto v = rgb(x);
            std::uint16_t* p = samples->data() + (std::size_t(y) * width + x) * 4;
            std::memcpy(p, v.data(), 6);
            p[3] = 65535;
        }
    }
    auto frame = std::make_shared<ScopeFrame>();
    frame->image = DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples->data()), samples->size() * 2,
        width, height, std::uint64_t(width) * 8, DalvAnalysis::PixelLayout::RgbaU16};
    frame->memory = samples;
    frame->colourSpace = QStringLiteral("Rec.709");
    frame->lumaName = QStringLiteral("Rec.709");
    return frame;
}

ScopesSettings allPanes(ScopeKind kind)
{
    ScopesSettings s;
    s.panes.fill(kind);
    s.paneWidth = 420;
    s.paneHeight = 320;
    return s;
}

bool isTrace(QRgb p)
{
    return std::min({qRed(p), qGreen(p), qBlue(p)}) > 150;
}

class ScopePanesTest : public testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

} // namespace

TEST_F(ScopePanesTest, TheWaveformOfAHorizontalRampIsOneStraightDiagonal)
{
    const auto frame = u16Frame(1024, 32, [](std::uint32_t x) {
        const auto v = static_cast<std::uint16_t>(std::lround(x * 65535.0 / 1023.0));
        return std::array<std::uint16_t, 3>{v, v, v};
    });
    const ScopesSettings settings = allPanes(ScopeKind::Waveform);
    const ScopesResult result = ScopesWorker::measure(*frame, settings);
    ASSERT_TRUE(result.message.isEmpty()) << result.message.toStdString();
    const QImage& pane = result.panes[0];
    const QRect plot = ScopePainter(settings, *frame).plotRect();
    // A plot column covers 2.7 codes, which rise less than a row a column: its trace is one row, or two
    // adjacent ones.
    std::vector<std::pair<int, double>> lit; // (column, mean trace row)
    for (int x = plot.left(); x <= plot.right(); ++x) {
        std::vector<int> rows;
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            if (isTrace(pane.pixel(x, y)))
                rows.push_back(y);
        }
        ASSERT_LE(rows.size(), 2u) << "column " << x << " has " << rows.size() << " trace rows";
        if (rows.size() == 2) {
            ASSERT_EQ(rows[1], rows[0] + 1) << "column " << x;
        }
        if (!rows.empty())
            lit.emplace_back(x, (rows.front() + rows.back()) / 2.0);
    }
    ASSERT_GE(static_cast<int>(lit.size()), plot.width() - 2);
    // From the bottom left (code 0) to the top right (code 1023), every point on the line between them.
    EXPECT_NEAR(lit.front().second, plot.bottom(), 0.5);
    EXPECT_NEAR(lit.back().second, plot.top(), 0.5);
    const double slope = double(lit.back().second - lit.front().second) / (lit.back().first - lit.front().first);
    for (const auto& [x, y] : lit)
        EXPECT_NEAR(y, lit.front().second + slope * (x - lit.front().first), 1.0) << "column " << x;
}

TEST_F(ScopePanesTest, FlatPatchesDrawOneLineEachAtTheirCodes)
{
    // Luma codes 100, 500 and 900 (grey patches), a third of the picture each.
    const std::array<int, 3> codes{100, 500, 900};
    const auto frame = u16Frame(300, 20, [&](std::uint32_t x) {
        const auto v = static_cast<std::uint16_t>(std::lround(codes[x / 100] * 65535.0 / 1023.0));
        return std::array<std::uint16_t, 3>{v, v, v};
    });
    const ScopesSettings settings = allPanes(ScopeKind::Waveform);
    const ScopesResult result = ScopesWorker::measure(*frame, settings);
    const QImage& pane = result.panes[0];
    const QRect plot = ScopePainter(settings, *frame).plotRect();
    std::array<std::vector<int>, 3> rowsOfPatch;
    for (int x = plot.left(); x <= plot.right(); ++x) {
        const int patch = std::min(2, (x - plot.left()) * 3 / plot.width());
        // Columns at a patch's edge hold both neighbours.
        const int within = (x - plot.left()) * 3 % plot.width();
        if (within < 9 || within > plot.width() - 9)
            continue;
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            if (isTrace(pane.pixel(x, y)) &&
                std::find(rowsOfPatch[patch].begin(), rowsOfPatch[patch].end(), y) == rowsOfPatch[patch].end())
                rowsOfPatch[patch].push_back(y);
        }
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        ASSERT_EQ(rowsOfPatch[i].size(), 1u) << "patch " << i;
        // Code k sits k / 1023 of the way up the plot.
        const double expected = plot.bottom() - codes[i] / 1023.0 * (plot.height() - 1);
        EXPECT_NEAR(rowsOfPatch[i][0], expected, 1.0) << "patch " << i;
    }
    EXPECT_EQ(result.statistics.channels[3].min, 100);
    EXPECT_EQ(result.statistics.channels[3].max, 900);
}

TEST_F(ScopePanesTest, SeventyFivePercentBarsLandInTheirVectorscopeTargets)
{
    // Grey, red, magenta, blue, cyan, green, yellow at 75 %, and the Rec.709 colour differences of the bars
    // (BT.709 Cb, Cr of the 100 % bars, times 0.75).
    const std::uint16_t on = 49151;
    const std::vector<std::array<std::uint16_t, 3>> bars{{on, on, on}, {on, 0, 0}, {on, 0, on}, {0, 0, on},
        {0, on, on}, {0, on, 0}, {on, on, 0}};
    const std::vector<std::pair<double, double>> published{{0, 0}, {-0.1146, 0.5}, {0.3854, 0.4542}, {0.5, -0.0458},
        {0.1146, -0.5}, {-0.3854, -0.4542}, {-0.5, 0.0458}};
    const auto frame = u16Frame(700, 40, [&](std::uint32_t x) { return bars[x / 100]; });
    for (int zoom : {1, 2}) {
        ScopesSettings settings = allPanes(ScopeKind::Vectorscope);
        settings.vectorscopeZoom = zoom;
        const ScopesResult result = ScopesWorker::measure(*frame, settings);
        const QImage& pane = result.panes[0];
        const QRect plot = ScopePainter(settings, *frame).plotRect();
        const int side = std::min(plot.width(), plot.height());
        const QPointF centre(plot.left() + (plot.width() - side) / 2 + side / 2.0,
            plot.top() + (plot.height() - side) / 2 + side / 2.0);
        // Trace pixels are green: far more green than red or blue.
        std::vector<QPoint> trace;
        for (int y = 0; y < pane.height(); ++y) {
            for (int x = 0; x < pane.width(); ++x) {
                const QRgb p = pane.pixel(x, y);
                if (qGreen(p) - std::max(qRed(p), qBlue(p)) > 100)
                    trace.emplace_back(x, y);
            }
        }
        ASSERT_FALSE(trace.empty());
        std::vector<int> hits(published.size(), 0);
        for (const QPoint& p : trace) {
            bool near = false;
            for (std::size_t i = 0; i < published.size(); ++i) {
                const double cb = published[i].first * 0.75 * zoom;
                const double cr = published[i].second * 0.75 * zoom;
                if (std::fabs(cb) > 0.5 || std::fabs(cr) > 0.5)
                    continue; // off a zoomed scope
                const QPointF at(centre.x() + cb * side, centre.y() - cr * side);
                if (std::hypot(p.x() - at.x(), p.y() - at.y()) <= 2.0) {
                    ++hits[i];
                    near = true;
                }
            }
            EXPECT_TRUE(near) << "trace at " << p.x() << "," << p.y() << " is in no target, zoom " << zoom;
        }
        for (std::size_t i = 0; i < published.size(); ++i) {
            const bool onScope = std::fabs(published[i].first * 0.75 * zoom) <= 0.5 &&
                                 std::fabs(published[i].second * 0.75 * zoom) <= 0.5;
            EXPECT_EQ(hits[i] > 0, onScope) << "bar " << i << " zoom " << zoom;
        }
    }
}

TEST_F(ScopePanesTest, TheLogSourceMarksMiddleGreyAndWholeStopsWhereTheCurvePutsThem)
{
    // A Tonra4 log signal, flat at code 0.4.
    auto samples = std::make_shared<std::vector<float>>(64 * 16 * 3, 0.4f);
    ScopeFrame frame;
    frame.image = DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples->data()), samples->size() * 4,
        64, 16, 64 * 12, DalvAnalysis::PixelLayout::RgbF32};
    frame.memory = samples;
    frame.source = ScopeSource::Log;
    frame.colourSpace = QStringLiteral("Tonra4");
    frame.lumaName = QStringLiteral("Rec.709");
    frame.logCurve = DalvAnalysis::logCurveNamed("Tonra4");
    const ScopesSettings settings = allPanes(ScopeKind::Waveform);
    const ScopesResult result = ScopesWorker::measure(frame, settings);
    const QImage& pane = result.panes[0];
    const QRect plot = ScopePainter(settings, frame).plotRect();
    // Rows holding the marks' colour across the plot's left half.
    const auto isMark = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 160 && qGreen(p) < 220 && qBlue(p) < 100; };
    std::vector<int> markRows;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        int count = 0;
        for (int x = plot.left(); x < plot.left() + plot.width() / 2; ++x)
            count += isMark(pane.pixel(x, y)) ? 1 : 0;
        if (count > plot.width() / 8)
            markRows.push_back(y);
    }
    // code = 0.055996 log2(0.18 * 2^n + 0.0045) + 0.51654, the camera maker's Tonra4 formula.
    int expectedMarks = 0;
    for (int stop = -8; stop <= 8; ++stop) {
        const double code = 0.055996 * std::log2(0.18 * std::pow(2.0, stop) + 0.0045) + 0.51654;
        if (code < 0 || code > 1)
            continue;
        ++expectedMarks;
        const double row = plot.bottom() - code * (plot.height() - 1);
        const bool found = std::any_of(markRows.begin(), markRows.end(), [&](int r) { return std::fabs(r - row) <= 1.0; });
        EXPECT_TRUE(found) << "no mark for stop " << stop << " near row " << row;
    }
    EXPECT_GE(expectedMarks, 10);
    // Statistics of the log signal: 0.4 is code 409 (409.2).
    EXPECT_EQ(result.statistics.channels[0].min, 409);
    EXPECT_EQ(result.statistics.channels[0].max, 409);
}

TEST_F(ScopePanesTest, AFrameThatCannotBeReadGivesOneLineSayingWhy)
{
    ScopeFrame frame;
    frame.image = DalvAnalysis::ImageView{nullptr, 0, 16, 16, 128, DalvAnalysis::PixelLayout::RgbaU16};
    const ScopesResult result = ScopesWorker::measure(frame, allPanes(ScopeKind::Histogram));
    EXPECT_EQ(result.message.toStdString(), "The frame cannot be measured: no pixels.");
    EXPECT_EQ(result.statistics.pixels, 0u);
    for (const QImage& pane : result.panes)
        EXPECT_FALSE(pane.isNull());
}

// An update while playing carries the statistics of an earlier frame over: the figures' heading, what a screen
// reader reads of it and what Copy puts on the clipboard name that frame by its timecode (as the transport strip
// counts it), while the saved image's corner names the frame of the traces.
TEST_F(ScopePanesTest, TheStatisticsHeadingAndCopyNameTheFrameTheFiguresAreOf)
{
    struct Row {
        std::uint64_t start;
        double rate;
        bool dropFrame;
        std::uint64_t traces;
        std::uint64_t statistics;
        const char* timecode; // of the statistics' frame
        const char* tracesTimecode;
    };
    const Row rows[] = {
        {90000, 25.0, false, 50, 48, "01:00:01:23", "01:00:02:00"},
        {0, 29.97, true, 1801, 1800, "00:01:00;02", "00:01:00;03"},
        {0, 24.0, false, 7, 7, "00:00:00:07", "00:00:00:07"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.timecode);
        ScopesModel model;
        ScopesView view;
        ScopesPresenter presenter(&model, &view);
        presenter.setCaptionClip(ScopesPresenter::CaptionClip{QStringLiteral("A001C002"), row.start, row.dropFrame, row.rate});
        ScopesResult r;
        r.frameNumber = row.traces;
        r.statisticsFrameNumber = row.statistics;
        r.source = QStringLiteral("Log");
        r.colourSpace = QStringLiteral("Tonra4");
        r.statistics.pixels = 4096 * 2160;
        r.statistics.channels[3] = {95, 412.5, 1001, 0.25, 1.5};
        for (QImage& pane : r.panes) {
            pane = QImage(64, 48, QImage::Format_RGB32);
            pane.fill(Qt::black);
        }
        presenter.showResult(r);
        const QString heading = QStringLiteral("Log, Tonra4, TC %1, frame %2, 8847360 pixels")
                                    .arg(QString::fromLatin1(row.timecode))
                                    .arg(row.statistics);
        const auto* caption = view.findChild<QLabel*>(QStringLiteral("ScopesStatisticsCaption"));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), heading);
        const QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(caption));
        ASSERT_NE(readable, nullptr);
        EXPECT_EQ(readable->text(QAccessible::Name), heading);
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("ScopesStatistic_Luma_Mean"))->text(), QStringLiteral("412.5"));
        QClipboard* clipboard = QGuiApplication::clipboard();
        ASSERT_NE(clipboard, nullptr);
        clipboard->clear();
        view.findChild<QAbstractButton*>(QStringLiteral("ScopesCopy"))->click();
        const QStringList copied = clipboard->text().split(QLatin1Char('\n'));
        ASSERT_GE(copied.size(), 6);
        EXPECT_EQ(copied[0], heading);
        EXPECT_EQ(copied[5], QStringLiteral("Luma\t95\t412.5\t1001\t0.25 %\t1.50 %"));
        EXPECT_TRUE(presenter.captionText().contains(
            QStringLiteral("TC %1  frame %2 ").arg(QString::fromLatin1(row.tracesTimecode)).arg(row.traces)))
            << presenter.captionText().toStdString();
    }
}

// The dock shares a column beside the viewer (a third of a full HD screen): at that width every control is
// inside the view, so none is left under the next dock.
TEST_F(ScopePanesTest, EveryControlOfTheDockFitsAColumnBesideTheViewer)
{
    constexpr int kColumn = 640;
    ScopesView view;
    view.resize(kColumn, 600);
    view.show();
    ASSERT_LE(view.minimumSizeHint().width(), kColumn);
    ASSERT_EQ(view.width(), kColumn);
    const QList<QAbstractButton*> buttons = view.findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (const QWidget* control : buttons) {
        const QRect inView(control->mapTo(&view, QPoint(0, 0)), control->size());
        EXPECT_TRUE(view.rect().contains(inView)) << control->objectName().toStdString() << " at "
                                                  << inView.x() << "," << inView.y() << " " << inView.width();
    }
    for (const char* name : {"ScopesCopy", "ScopesSaveImage", "ScopesAreaTool"})
        EXPECT_NE(view.findChild<QAbstractButton*>(QString::fromLatin1(name)), nullptr) << name;
}

// While playing the statistics change about 12 times a second, mostly in their digits alone: such updates repaint
// the figures without laying the dock out again, nor do figures a digit shorter and longer in turn once the
// labels have the room of the longer ones here; every figure still has the room its text needs.
TEST_F(ScopePanesTest, StatisticsOfTheSameShapeDoNotLayTheDockOutAgain)
{
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::LayoutRequest;
            return false;
        }
    };
    ScopesView view;
    view.resize(640, 600);
    view.show();
    LayoutRequests requests;
    view.installEventFilter(&requests);
    for (QWidget* child : view.findChildren<QWidget*>())
        child->installEventFilter(&requests);
    // With longer, each figure a digit longer.
    const auto result = [](std::uint64_t frame, int digit, bool longer) {
        ScopesResult r;
        r.frameNumber = frame;
        r.source = QStringLiteral("Display");
        r.colourSpace = QStringLiteral("Rec.709");
        r.statistics.pixels = 3840 * 2160;
        const int scale = longer ? 10 : 1;
        for (int c = 0; c < 4; ++c) {
            r.statistics.channels[static_cast<std::size_t>(c)]
                = {digit * 11 * scale, (100.0 * digit + c + 0.1 * digit) * scale, longer ? 1023 : 1019 - digit,
                    (1.0 * digit + 0.01 * c) * scale, 0.11 * digit * scale};
        }
        for (QImage& pane : r.panes) {
            pane = QImage(420, 320, QImage::Format_RGB32);
            pane.fill(qRgb(digit * 20, 0, 0));
        }
        return r;
    };
    const auto settle = [] {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    const auto everyFigureHasRoom = [&view] {
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            const QSize needed = QFontMetrics(label->font()).size(0, label->text());
            EXPECT_GE(label->width(), needed.width()) << label->objectName().toStdString();
            EXPECT_GE(label->height(), needed.height()) << label->objectName().toStdString();
            EXPECT_TRUE(view.rect().contains(QRect(label->mapTo(&view, QPoint(0, 0)), label->size())))
                << label->objectName().toStdString() << " is cut";
        }
    };
    view.showResult(result(100, 1, false));
    settle();
    everyFigureHasRoom();
    requests.count = 0;
    for (int digit = 2; digit <= 9; ++digit) {
        SCOPED_TRACE(digit);
        view.showResult(result(100 + static_cast<std::uint64_t>(digit) * 111 % 900, digit, false));
        settle();
        everyFigureHasRoom();
    }
    EXPECT_EQ(requests.count, 0) << "updates whose digits alone changed laid the dock out again";
    // Figures a digit longer, then shorter and longer again in turn.
    view.showResult(result(300, 9, true));
    settle();
    everyFigureHasRoom();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("ScopesStatistic_Luma_Max"))->text(), QStringLiteral("1023"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("ScopesStatistic_R_Mean"))->text(), QStringLiteral("9009.0"));
    requests.count = 0;
    for (int digit = 2; digit <= 9; ++digit) {
        SCOPED_TRACE(digit);
        view.showResult(result(300 + static_cast<std::uint64_t>(digit), digit, digit % 2 == 0));
        settle();
        everyFigureHasRoom();
    }
    EXPECT_EQ(requests.count, 0) << "figures of another shape in the same room laid the dock out again";
    ScopesResult empty;
    empty.message = QStringLiteral("No clip is open.");
    view.showResult(empty);
    settle();
    everyFigureHasRoom();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("ScopesStatisticsCaption"))->text(), empty.message);
}

// An update's panes are drawn on the pool's threads, each by the task that counted its grid, onto backgrounds
// kept from the update before, and the histogram once the parade's grids are done: pixel for pixel the panes drawn
// on the caller's thread alone, on every pass, for a noisy log picture with its exposure marks and then a display
// picture in another scale and zoom (other titles and labels), none of them left empty.
TEST_F(ScopePanesTest, PanesDrawnOnThePoolsThreadsAreTheOnesDrawnOnOneThread)
{
    constexpr std::uint32_t kWidth = 1500;
    constexpr std::uint32_t kHeight = 500;
    auto floats = std::make_shared<std::vector<float>>(std::size_t(kWidth) * kHeight * 3);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < floats->size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // A ramp across the picture with noise on it, some samples outside the codes.
        const float ramp = static_cast<float>((i / 3) % kWidth) / kWidth;
        (*floats)[i] = ramp + static_cast<float>(state >> 8) / 16777216.0f * 0.3f - 0.1f;
    }
    auto log = std::make_shared<ScopeFrame>();
    log->image = DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(floats->data()), floats->size() * 4,
        kWidth, kHeight, std::uint64_t(kWidth) * 12, DalvAnalysis::PixelLayout::RgbF32};
    log->memory = floats;
    log->source = ScopeSource::Log;
    log->colourSpace = QStringLiteral("Tonra3");
    log->lumaName = QStringLiteral("Rec.709");
    log->weights = DalvAnalysis::LumaWeights{0.2126, 0.7152, 0.0722};
    log->logCurve = DalvAnalysis::logCurveNamed("Tonra3");
    ASSERT_TRUE(log->logCurve.has_value());
    const auto display = u16Frame(kWidth, kHeight, [](std::uint32_t x) {
        return std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(x * 43), static_cast<std::uint16_t>(65535 - x * 40),
            static_cast<std::uint16_t>((x * 97) % 65536)};
    });
    ScopesSettings logSettings = allPanes(ScopeKind::Waveform);
    logSettings.panes = {ScopeKind::Parade, ScopeKind::Histogram, ScopeKind::Vectorscope, ScopeKind::Waveform};
    DalvAnalysis::BandPool pool(2);
    ScopesWorker::Scratch scratch;
    const QRgb background = ScopePainter(logSettings, *log).message(QString()).pixel(0, 0);
    // The display picture in another scale and zoom, then in the first settings: other labels on the backgrounds
    // kept.
    ScopesSettings otherSettings = logSettings;
    otherSettings.scale = ScopeScale::Percent;
    otherSettings.vectorscopeZoom = 2;
    otherSettings.histogramLogarithmic = true;
    const std::pair<const ScopeFrame*, const ScopesSettings*> cases[]
        = {{log.get(), &logSettings}, {display.get(), &otherSettings}, {display.get(), &logSettings}};
    for (const auto& [frame, chosen] : cases) {
        for (const ScopesWorker::Pass pass :
            {ScopesWorker::Pass::Exact, ScopesWorker::Pass::Sampled, ScopesWorker::Pass::Traces}) {
            SCOPED_TRACE(testing::Message() << (frame == log.get() ? "log" : "display")
                                            << (chosen == &logSettings ? "" : ", other settings") << ", pass "
                                            << static_cast<int>(pass));
            const ScopesSettings& settings = *chosen;
            const ScopesResult onPool = ScopesWorker::measure(*frame, settings, &pool, &scratch, pass);
            const ScopesResult alone = ScopesWorker::measure(*frame, settings, nullptr, nullptr, pass);
            ASSERT_TRUE(onPool.message.isEmpty()) << onPool.message.toStdString();
            const QRect plot = ScopePainter(settings, *frame).plotRect();
            for (std::size_t i = 0; i < settings.panes.size(); ++i) {
                SCOPED_TRACE(ScopePainter::kindName(settings.panes[i]).toStdString());
                ASSERT_FALSE(onPool.panes[i].isNull());
                ASSERT_EQ(onPool.panes[i].size(), alone.panes[i].size());
                int drawn = 0;
                for (int y = 0; y < onPool.panes[i].height(); ++y) {
                    for (int x = 0; x < onPool.panes[i].width(); ++x) {
                        const QRgb p = onPool.panes[i].pixel(x, y);
                        ASSERT_EQ(p, alone.panes[i].pixel(x, y)) << "pixel " << x << ", " << y;
                        drawn += plot.contains(x, y) && p != background ? 1 : 0;
                    }
                }
                EXPECT_GT(drawn, 500);
                // Above the plot (the title) the pane is its background: the trace never reaches it.
                const QImage background = ScopePainter(settings, *frame).background(settings.panes[i]);
                for (int y = 0; y < plot.top(); ++y) {
                    for (int x = 0; x < background.width(); ++x)
                        ASSERT_EQ(onPool.panes[i].pixel(x, y), background.pixel(x, y)) << "pixel " << x << ", " << y;
                }
            }
            // The histogram pane shows the histogram handed over, its R, G and B bins from the parade's grids.
            EXPECT_TRUE(onPool.panes[1] == ScopePainter(settings, *frame).histogram(onPool.histogram));
        }
    }
}
