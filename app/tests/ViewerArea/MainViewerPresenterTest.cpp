/*
 * Drives the main viewer presenter with a recording view, a real model and a real clip info strip.
 * Clip and geometry go in through the presenter's setters, zoom and switches through the model,
 * and mouse, wheel and resize events through the event filter on the view's window; the results
 * are read from the recorded transforms, pans and info texts. A fit turns the output size and the
 * view size into a rounded percentage and centres the image. Sequence file naming and the strip's
 * own layout are tested here too.
 */
#include "FakeMainViewerView.h"
#include "TestClip.h"
#include "QtPrinters.h"
#include "TestHome.h"

#include "Core/Clip/ClipGeometries.h"
#include "Core/Clip/IClipInfo.h"
#include "Presentation/FileSystem/FileSequence.h"
#include "Presentation/Viewer/ClipInfoWidget.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/MainViewerPresenter.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <memory>

#include <gtest/gtest.h>

namespace {

ClipDescription description(QSize displaySize, const QString& name = QStringLiteral("A001C002.mxf"))
{
    ClipDescription d;
    d.name = name;
    d.path = QStringLiteral("/clips/") + name;
    d.displaySize = displaySize;
    d.storedSize = displaySize;
    return d;
}

ClipGeometries geometry(QSize crop, QPoint offset, QSize output)
{
    ClipGeometries g;
    g.cropSize = crop;
    g.cropOffset = offset;
    g.outputSize = output;
    return g;
}

// Being the fixture's first member, it creates the application before the ClipInfoWidget member is
// built; Qt aborts when a widget is made without one.
struct Application {
    Application() { ensureApplication(); }
};

struct Fixture : ::testing::Test {
    Application application;

    // Builds the view first because the presenter gets a raw pointer to it. Must be called before
    // send() or any use of view and presenter, which are null until then.
    void make(QSize viewSize)
    {
        view = std::make_unique<FakeMainViewerView>(viewSize);
        presenter = std::make_unique<MainViewerPresenter>(view.get(), &model, &info);
    }

    // Calls the filter directly rather than through Qt, so the test sees whether the event was
    // consumed (true) or left to others (false).
    bool send(QEvent& event) { return presenter->eventFilter(view->window(), &event); }

    // Declared in this order so that the presenter, destroyed first, goes before the view, strip
    // and model it points to.
    MainViewerModel model;
    ClipInfoWidget info;
    std::unique_ptr<FakeMainViewerView> view;
    std::unique_ptr<MainViewerPresenter> presenter;
};

struct FitCase {
    QSize image;
    QSize viewSize;
    int zoom;
};

class FitTest : public Fixture, public ::testing::WithParamInterface<FitCase> { };

TEST_P(FitTest, OutputSizeFitsTheViewer)
{
    make(GetParam().viewSize);
    presenter->setClipGeometries(geometry(GetParam().image, {0, 0}, GetParam().image));
    EXPECT_EQ(model.zoomLevel(), GetParam().zoom);
    ASSERT_FALSE(view->transforms.empty());
    const QPoint centre{GetParam().viewSize.width() / 2, GetParam().viewSize.height() / 2};
    EXPECT_EQ(view->transforms.back(), (FakeMainViewerView::Transform{GetParam().image, GetParam().zoom, centre}));
}

// The zoom is the smaller of the width and height ratios in percent, rounded to the nearest:
// 1280/3840 gives 33, and 1280/1920 is 66.7 and gives 67. The third case has ratios of 4.9 and
// 6.9, so 5, which shows that a fit may go below the wheel's lower limit of 10.
INSTANTIATE_TEST_SUITE_P(Sizes, FitTest,
    ::testing::Values(FitCase{{3840, 2160}, {1280, 720}, 33}, FitCase{{3840, 2160}, {1920, 1080}, 50},
        FitCase{{8192, 4320}, {400, 300}, 5}, FitCase{{1920, 1080}, {1280, 720}, 67}));

TEST_F(Fixture, FitEqualToTheModelZoomReappliesTheTransformCentred)
{
    make({1920, 1080});
    // This zoom change records the first transform. The fit then also yields 50, so the model has
    // no change to report and the presenter has to apply the transform itself to get the second,
    // centred one.
    model.setZoomLevel(50);
    presenter->setClipGeometries(geometry({3840, 2160}, {0, 0}, {3840, 2160}));
    ASSERT_EQ(view->transforms.size(), 2U);
    EXPECT_EQ(view->transforms.back(), (FakeMainViewerView::Transform{{3840, 2160}, 50, {960, 540}}));
}

TEST_F(Fixture, UnknownOrEmptyOutputSizeIsStoredWithoutFit)
{
    make({1280, 720});
    // Negative, zero and half-empty sizes are each skipped by the fit, which has to divide by
    // them, but the info text is still sent, hence three infos.
    presenter->setClipGeometries(geometry({-1, -1}, {0, 0}, {-1, -1}));
    presenter->setClipGeometries(geometry({0, 0}, {0, 0}, {0, 0}));
    presenter->setClipGeometries(geometry({0, 10}, {0, 0}, {0, 10}));
    EXPECT_TRUE(view->transforms.empty());
    EXPECT_EQ(model.zoomLevel(), 0);
    EXPECT_EQ(view->infos.size(), 3U);
}

TEST_F(Fixture, ZeroSizedViewFitsNothing)
{
    // A width of zero would give a zoom of 0 %, so no fit is made and the model is left alone.
    make({0, 720});
    presenter->setClipGeometries(geometry({3840, 2160}, {0, 0}, {3840, 2160}));
    EXPECT_TRUE(view->transforms.empty());
    EXPECT_EQ(model.zoomLevel(), 0);
}

TEST_F(Fixture, SettingTheClipRefreshesViewAndStrip)
{
    make({1280, 720});
    presenter->setClipGeometries(geometry({4096, 3164}, {256, 0}, {1920, 1080}));
    TestClip clip(description({4608, 3164}));
    view->transforms.clear();
    presenter->setClipInfo(&clip);
    ASSERT_FALSE(view->infos.empty());
    EXPECT_EQ(view->infos.back(), (ViewerInfo{QStringLiteral("A001C002.mxf"), {4608, 3164}}));
    EXPECT_EQ(info.texts(), presenter->clipInfoTexts());
    EXPECT_EQ(view->frameLines.size(), 1U);
    ASSERT_EQ(view->transforms.size(), 1U);
    EXPECT_EQ(view->transforms.back(), (FakeMainViewerView::Transform{{1920, 1080}, 67, {640, 360}}));

    const auto infosBefore = view->infos.size();
    presenter->setClipInfo(&clip);
    EXPECT_EQ(view->infos.size(), infosBefore);

    // With fitting off, the zoom of 67 and the geometry survive the removal of the clip, but the
    // new transform is anchored at (0, 0) instead of the view's centre (640, 360).
    model.setFitToScreen(false);
    presenter->setClipInfo(nullptr);
    EXPECT_EQ(view->clears, 1);
    EXPECT_EQ(presenter->clipInfoTexts(), (QStringList{QString(), QString()}));
    presenter->setClipInfo(&clip);
    EXPECT_EQ(view->transforms.back(), (FakeMainViewerView::Transform{{1920, 1080}, 67, {0, 0}}));
}

TEST_F(Fixture, ClipInfoTextsNameCropAndOutput)
{
    make({1280, 720});
    TestClip clip(description({4608, 3164}));
    presenter->setClipInfo(&clip);
    presenter->setClipGeometries(geometry({4096, 3164}, {256, 0}, {1920, 1080}));
    EXPECT_EQ(presenter->clipInfoTexts(),
        (QStringList{QStringLiteral("A001C002.mxf"),
            QString::fromUtf8(
                "Input 4608 \u00D7 3164 \u2192 Crop Area [256, 0, 4096, 3164] \u2192 1920 \u00D7 1080")}));
    EXPECT_EQ(info.texts(), presenter->clipInfoTexts());

    // A crop that covers the whole input drops out of the text.
    presenter->setClipGeometries(geometry({4608, 3164}, {0, 0}, {1920, 1080}));
    EXPECT_EQ(presenter->clipInfoTexts().at(1), QString::fromUtf8("Input 4608 \u00D7 3164 \u2192 1920 \u00D7 1080"));
}

TEST_F(Fixture, ClipInfoTextsWithoutDisplayWindowHaveNoGeometry)
{
    // A display size without area leaves the geometry text empty while the name stays.
    for (const QSize size : {QSize(0, 0), QSize(-1, -1), QSize(100, 0)}) {
        make({1280, 720});
        TestClip clip(description(size));
        presenter->setClipInfo(&clip);
        EXPECT_EQ(presenter->clipInfoTexts(), (QStringList{QStringLiteral("A001C002.mxf"), QString()}));
    }
}

TEST_F(Fixture, FrameOfASequenceNamesItsFileAtTheNextRefresh)
{
    make({1280, 720});
    ClipDescription d = description({1920, 1080});
    d.path = QStringLiteral("/card/A001C003.%07d.qrv");
    d.name = QStringLiteral("A001C003");
    d.frameSequence = true;
    d.startFrameNumber = 100;
    TestClip clip(d);
    presenter->setClipInfo(&clip);
    const auto infosBefore = view->infos.size();
    // The sequence starts at 100, so frame index 41 is file number 141, padded to seven digits.
    // The presenter's text changes at once, but the view and the strip are not told until the next
    // refresh, here the geometry call.
    presenter->onFrameDisplayed(41);
    EXPECT_EQ(view->infos.size(), infosBefore);
    EXPECT_EQ(presenter->clipInfoTexts().at(0), QStringLiteral("A001C003.0000141.qrv"));
    presenter->setClipGeometries(geometry({1920, 1080}, {0, 0}, {1920, 1080}));
    EXPECT_EQ(view->infos.back().text, QStringLiteral("A001C003.0000141.qrv"));
    EXPECT_EQ(info.texts().at(0), QStringLiteral("A001C003.0000141.qrv"));
}

TEST_F(Fixture, FrameOfASingleFileClipKeepsTheName)
{
    make({1280, 720});
    TestClip clip(description({1920, 1080}));
    presenter->setClipInfo(&clip);
    presenter->onFrameDisplayed(41);
    EXPECT_EQ(presenter->clipInfoTexts().at(0), QStringLiteral("A001C002.mxf"));
}

TEST(FileSequenceTest, FramePathPadsToSevenDigits)
{
    EXPECT_EQ(FileSequence::framePath("A001C001.%07d.qrv", 42), "A001C001.0000042.qrv");
    // Seven digits is a minimum, so 12345678 isn't cut, and the placeholder is replaced in the
    // folder as well as in the file name.
    EXPECT_EQ(FileSequence::framePath("/a/%07d/b_%07d.qrx", 12345678), "/a/12345678/b_12345678.qrx");
    EXPECT_EQ(FileSequence::framePath("/a/plain.qrv", 3), "/a/plain.qrv");
}

struct WheelCase {
    int zoom;
    int verticalDelta;
    int expected;
};

class WheelTest : public Fixture, public ::testing::WithParamInterface<WheelCase> { };

TEST_P(WheelTest, StepsByTenWithinLimits)
{
    make({1280, 720});
    model.setZoomLevel(GetParam().zoom);
    QWheelEvent wheel(QPointF(100, 50), QPointF(100, 50), QPoint(), QPoint(0, GetParam().verticalDelta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_TRUE(send(wheel));
    EXPECT_EQ(model.zoomLevel(), GetParam().expected);
    EXPECT_FALSE(model.fitToScreen());
}

// A positive delta takes 10 off and a negative or zero delta adds 10, held within 10 to 900: 895 +
// 10 is capped at 900, and 10 - 10 stays at 10. Fitting is switched off even when a limit keeps
// the zoom as it was.
INSTANTIATE_TEST_SUITE_P(Steps, WheelTest,
    ::testing::Values(WheelCase{35, 120, 25}, WheelCase{895, -120, 900}, WheelCase{10, 120, 10}, WheelCase{100, 0, 110},
        WheelCase{900, -120, 900}));

TEST_F(Fixture, WheelZoomIsAnchoredAtThePointer)
{
    make({1280, 720});
    presenter->setClipGeometries(geometry({3840, 2160}, {0, 0}, {3840, 2160}));
    // The fit gave 33, so the wheel gives 43, with the pointer position in whole pixels as the
    // anchor. That anchor serves one zoom: the next change, from the model, uses the view's centre
    // again.
    QWheelEvent wheel(QPointF(100.4, 49.6), QPointF(100, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    send(wheel);
    EXPECT_EQ(view->transforms.back(), (FakeMainViewerView::Transform{{3840, 2160}, 43, {100, 50}}));
    model.setZoomLevel(60);
    EXPECT_EQ(view->transforms.back().anchor, QPoint(640, 360));
}

TEST_F(Fixture, WheelAtTheLimitKeepsTheAnchorForTheNextZoom)
{
    make({1280, 720});
    model.setZoomLevel(10);
    QWheelEvent wheel(
        QPointF(7, 9), QPointF(7, 9), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The zoom stays at 10, so no transform uses up the anchor (7, 9) and it waits for the next
    // zoom change, which here comes from the model.
    send(wheel);
    model.setZoomLevel(200);
    EXPECT_EQ(view->transforms.back().anchor, QPoint(7, 9));
}

TEST_F(Fixture, OtherButtonsAndMovesWithoutPressAreNotConsumed)
{
    make({1280, 720});
    QMouseEvent right(
        QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QMouseEvent move(
        QEvent::MouseMove, QPointF(40, 10), QPointF(40, 10), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QMouseEvent rightUp(
        QEvent::MouseButtonRelease, QPointF(40, 10), QPointF(40, 10), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(send(right));
    EXPECT_FALSE(send(move));
    EXPECT_FALSE(send(rightUp));
    EXPECT_TRUE(view->pans.empty());
}

// Run once as it is and once with QT_SCALE_FACTOR=2 (registered separately).
TEST_F(Fixture, DevicePixelRatioScalesTheDragPan)
{
    QMainWindow mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    const double ratio = mainWindow.windowHandle()->devicePixelRatio();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2")) {
        EXPECT_DOUBLE_EQ(ratio, 2.0);
    }
    make({1280, 720});
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(
        QEvent::MouseMove, QPointF(110, 96), QPointF(110, 96), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(
        QEvent::MouseButtonRelease, QPointF(130, 88), QPointF(130, 88), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_TRUE(send(press));
    EXPECT_TRUE(send(move));
    EXPECT_TRUE(send(release));
    ASSERT_EQ(view->pans.size(), 2U);
    // Each pan is the old position minus the new one, times the ratio. The move gives (-10, 4) and
    // the release pans the remaining (-20, 8), so the release must not be taken as a mere end of
    // the drag; at ratio 2 the sum is (-60, 24).
    EXPECT_DOUBLE_EQ(view->pans[0].first + view->pans[1].first, -30 * ratio);
    EXPECT_DOUBLE_EQ(view->pans[0].second + view->pans[1].second, 12 * ratio);
    EXPECT_EQ(view->pans[0], (std::pair<double, double>(-10 * ratio, 4 * ratio)));
    QMouseEvent after(QEvent::MouseMove, QPointF(0, 0), QPointF(0, 0), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(send(after));
}

TEST_F(Fixture, ResizesInOnePassGiveOneFit)
{
    make({1280, 720});
    presenter->setClipGeometries(geometry({3840, 2160}, {0, 0}, {3840, 2160}));
    view->transforms.clear();
    QResizeEvent resize(QSize(10, 10), QSize(20, 20));
    QMoveEvent moved(QPoint(1, 1), QPoint(0, 0));
    // Sent through Qt, so these also prove that the presenter installed its filter on the window.
    // The fit is put off until the event loop runs, and both resizes share it; the move event adds
    // none.
    QCoreApplication::sendEvent(view->window(), &resize);
    QCoreApplication::sendEvent(view->window(), &moved);
    QCoreApplication::sendEvent(view->window(), &resize);
    EXPECT_TRUE(view->transforms.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->transforms.size(), 1U);

    model.setFitToScreen(false);
    view->transforms.clear();
    QCoreApplication::sendEvent(view->window(), &resize);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->transforms.empty());
}

TEST_F(Fixture, FitButtonFitsAtOnce)
{
    make({1920, 1080});
    presenter->setClipGeometries(geometry({3840, 2160}, {0, 0}, {3840, 2160}));
    model.setFitToScreen(false);
    model.setZoomLevel(200);
    // No event loop pass here: switching fitting on fits straight away, from 200 back to 50.
    model.setFitToScreen(true);
    EXPECT_EQ(model.zoomLevel(), 50);
}

TEST_F(Fixture, OverlaySwitchesReachTheView)
{
    make({1280, 720});
    model.setShowFramelines(true);
    model.setShowInfoOverlay(true);
    model.setShowInfoOverlay(true);
    EXPECT_EQ(view->showFramelines, std::vector<bool>{true});
    EXPECT_EQ(view->showInfo, std::vector<bool>{true});
}

TEST(MainViewerPresenterWithoutView, ConnectsNothing)
{
    ensureApplication();
    MainViewerModel model;
    // With no view the presenter must still accept calls and model changes; the texts remain two
    // entries, both empty.
    MainViewerPresenter presenter(nullptr, &model, nullptr);
    presenter.setClipGeometries(geometry({10, 10}, {0, 0}, {10, 10}));
    model.setZoomLevel(20);
    EXPECT_EQ(presenter.clipInfoTexts(), (QStringList{QString(), QString()}));
}

// Returns the number of labels and writes the number of spacers to the out parameter, which must
// not be null. A spacer item has no widget, and qobject_cast of null gives null, so it falls to
// the second branch.
int layoutLabels(const ClipInfoWidget& widget, int* stretches)
{
    int labels = 0;
    *stretches = 0;
    auto* layout = widget.layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (qobject_cast<QLabel*>(layout->itemAt(i)->widget()) != nullptr) {
            ++labels;
        } else if (layout->itemAt(i)->spacerItem() != nullptr) {
            ++*stretches;
        }
    }
    return labels;
}

TEST(ClipInfoWidgetTest, NameAndEmptyGeometryHaveAStretchBetween)
{
    ensureApplication();
    ClipInfoWidget widget(nullptr, {QStringLiteral("A001"), QString()});
    int stretches = 0;
    EXPECT_EQ(layoutLabels(widget, &stretches), 2);
    EXPECT_EQ(stretches, 1);
    EXPECT_EQ(widget.height(), 20);

    // Replacing the texts must leave two labels in the layout, not four, and with both texts empty
    // the stretch goes.
    widget.setTexts({QString(), QString()});
    EXPECT_EQ(layoutLabels(widget, &stretches), 2);
    EXPECT_EQ(stretches, 0);
}

} // namespace
