/*
 * Runs the built application twice on a screen and checks, by pictures grabbed from that screen,
 * that a look choice and a colour edit reach the displayed image. Both tests build the
 * application, find its managers, record displayed frame numbers before the window is shown, and
 * wait for frame 0. They then take a settled reference picture, make the change through a signal
 * or a manager call, and grab again until the picture differs enough. The helpers do the waiting,
 * grabbing and comparing, and turn a difference or the look in force into text for failure
 * messages.
 */
#include "Core/Look/LookModel.h"
#include "Managers/ClipManager.h"
#include "Managers/ColorPanelManager.h"
#include "Presentation/ColorPanel/ColorPanelModel.h"
#include "Managers/LookLibraryManager.h"
#include "Managers/LookManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/LookLibrary/LookFileFilterProxyModel.h"
#include "Presentation/LookLibrary/LookLibraryView.h"
#include "Presentation/LookLibrary/LookThumbnailProvider.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Viewer/LookSourceDropdown.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "ClipSynth.h"
#include "Utils/AppPaths.h"
#include "../../support/EventsUntil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>

namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    return AppTestSupport::processEventsUntil(condition, timeoutMs);
}

// The picture comes from the screen area the view covers, not from the widget's own painting, so
// anything lying over the view is part of it. The view must therefore be shown and uncovered.
QImage grab(QWidget* view)
{
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    return view->screen()->grabWindow(0, origin.x(), origin.y(), view->width(), view->height()).toImage();
}

// Pixels of two pictures that differ by more than one 8-bit code in some channel.
struct Difference {
    int pixels = 0;
    // The smallest rectangle around the counted pixels: (2,3) and (5,4) give 2,3 4x2. It stays
    // empty when the sizes differ, since no pixel is then looked at.
    QRect box;
    std::string first; // the first few, with both colours
};

// Alpha is not compared. A null first picture or a size mismatch counts as wholly different, and
// max(1, ...) keeps that count above zero even for a null picture, so it can't pass for equal.
Difference compare(const QImage& a, const QImage& b)
{
    Difference difference;
    if (a.isNull() || a.size() != b.size()) {
        difference.pixels = std::max(1, a.width() * a.height());
        difference.first = "sizes differ";
        return difference;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int largest = std::max(
                {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            // The largest channel difference decides: (100,50,20) against (101,49,20) gives 1 and
            // is passed over, against (102,50,20) gives 2 and is counted.
            if (largest <= 1)
                continue;
            // Tested before the count goes up, so the first four differing pixels are written out
            // and the message stays short.
            if (difference.pixels < 4)
                difference.first += " (" + std::to_string(x) + "," + std::to_string(y) + ": "
                    + QColor(p).name().toStdString() + " vs " + QColor(q).name().toStdString() + ")";
            ++difference.pixels;
            difference.box |= QRect(x, y, 1, 1);
        }
    return difference;
}

std::string describe(const Difference& d)
{
    return std::to_string(d.pixels) + " pixels in " + std::to_string(d.box.x()) + "," + std::to_string(d.box.y()) + " "
        + std::to_string(d.box.width()) + "x" + std::to_string(d.box.height()) + d.first;
}

// Writes the operators' indices in order without separators, so 0, 2, 1 reads "021". A look
// without operators gives an empty text, which differs from the "none" of a missing look.
std::string lookKinds(const LookManager* looks)
{
    if (!looks || !looks->lookModel() || !looks->lookModel()->lookDescriptor())
        return "none";
    std::string kinds;
    for (const auto& op : looks->lookModel()->lookDescriptor()->operators)
        kinds += std::to_string(op.index());
    return kinds;
}

// Without a dropdown the text is empty, so a wait for a source name simply goes on instead of
// crashing.
QString activeLookSource(QWidget* window)
{
    auto* dropdown = window->findChild<DalvQt::Presentation::LookSourceDropdown*>();
    return dropdown ? dropdown->currentText() : QString();
}

TEST(LookLibraryRun, AnUlvoLookChangesThePictureAndASecondClickRestoresFrameZero)
{
    // Declared before the application, so it is destroyed after it.
    TestHome home;
    ensureApplication(); // the paths are the application's
    ASSERT_TRUE(QFileInfo(AppPaths::lookLibraryDirectory()).isDir()) << AppPaths::lookLibraryDirectory().toStdString();
    AppTestSupport::ShownApplication app;
    ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Styled));
    auto& window = app.window;
    auto& builder = app.builder;
    std::vector<std::uint64_t> frames;
    auto* viewer = builder->findChild<ViewerManager*>();
    auto* library = builder->findChild<LookLibraryManager*>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(library, nullptr);
    // Connected before the window is shown, so the first frame can't be missed. Queued delivery
    // adds the number from the event loop, which is why the waits have to keep events running.
    QObject::connect(
        viewer, &ViewerManager::frameDisplayed, window.get(),
        [&frames](std::uint64_t frame) { frames.push_back(frame); }, Qt::QueuedConnection);
    ASSERT_TRUE(app.show(1600, 1000));
    QWidget* view = window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return std::find(frames.begin(), frames.end(), 0u) != frames.end(); }));

    // The built-in qvk4 looks of the Tonra4 default clip, each with its picture.
    QTreeView* tree = library->ulvoLooksView()->treeView();
    LookFileFilterProxyModel* proxy = library->ulvoLooksProxy();
    QStringList listed;
    // The list is built anew on each try because the rows may still be arriving, and sorted so
    // that their order in the proxy doesn't matter to the comparison.
    ASSERT_TRUE(waitUntil([&] {
        listed.clear();
        if (tree->model() != proxy)
            return false;
        for (int row = 0; row < proxy->rowCount(tree->rootIndex()); ++row)
            listed << proxy->index(row, 0, tree->rootIndex()).data().toString();
        listed.sort();
        return listed == QStringList{"Bleach.qvk4", "Cool.qvk4", "Warm.qvk4"};
    })) << listed.join(' ').toStdString();
    const QModelIndex warm = proxy->index(listed.indexOf("Warm.qvk4"), 0, tree->rootIndex());
    const QString warmPath = proxy->lookFilePath(warm);
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < proxy->rowCount(tree->rootIndex()); ++row) {
            const QString path = proxy->lookFilePath(proxy->index(row, 0, tree->rootIndex()));
            const QImage thumbnail = library->thumbnailProvider()->thumbnail(path, QSize(100, 69)).toImage();
            if (library->thumbnailProvider()->isPending(path) || thumbnail.pixelColor(50, 34) == QColor(60, 60, 60))
                return false;
        }
        return true;
    }));

    // Frame 0 as every later render draws it: shown again after frame 1.
    const auto showFrame = [&](std::uint64_t frame) {
        // Frame 0 was already recorded at the start; without clearing, showFrame(0) would succeed
        // at once on that old entry.
        frames.clear();
        emit viewer->playbackPresenter()->selectedFrameChanged(frame);
        return waitUntil([&] { return std::find(frames.begin(), frames.end(), frame) != frames.end(); });
    };
    ASSERT_TRUE(showFrame(1));
    ASSERT_TRUE(showFrame(0));
    // The source and the operator kinds before the click serve only the messages further down; no
    // check depends on them.
    const QString sourceBefore = activeLookSource(window.get());
    auto* looks = builder->findChild<LookManager*>();
    const std::string kindsBefore = lookKinds(looks);
    QImage original;
    // A picture whose corner and centre have the same colour is refused, so a view still filled
    // with one colour is not taken as the reference.
    ASSERT_TRUE(waitUntil([&] {
        original = grab(view);
        return !original.isNull() && original.pixel(0, 0) != original.pixel(view->width() / 2, view->height() / 2);
    }));
    // Frame 0 drawn fully: the same picture twice.
    ASSERT_TRUE(waitUntil([&] {
        // Each grab replaces the reference, so the loop ends with two successive grabs that are
        // exactly equal, with no tolerance.
        const QImage again = grab(view);
        const bool settled = again == original;
        original = again;
        return settled;
    }));
    emit tree->clicked(warm);
    // The file is read off the GUI thread; the look is applied once it is in.
    EXPECT_TRUE(waitUntil([&] { return library->appliedLookPath() == warmPath; }))
        << library->appliedLookPath().toStdString();
    QImage looked;
    EXPECT_TRUE(waitUntil([&] {
        looked = grab(view);
        // More than a tenth of the pixels must differ: in a 1000x600 view, over 60000.
        return compare(looked, original).pixels > looked.width() * looked.height() / 10;
    })) << "the look did not change the picture";
    EXPECT_TRUE(waitUntil([&] { return activeLookSource(window.get()) == QStringLiteral("Ulvo Looks"); }))
        << activeLookSource(window.get()).toStdString();

    // A click on the look already applied takes it off. The path is checked with no wait, so it
    // must be cleared before the emit returns.
    emit tree->clicked(warm);
    EXPECT_TRUE(library->appliedLookPath().isEmpty());
    // Within one code, but for the fringe the decoder leaves at the bars' lower edge: the look the
    // managers go back to carries the identity cube, which clamps those out-of-range values (the clip's
    // first look has no cube), so at most one pixel in a thousand may differ there.
    Difference difference;
    QImage restored;
    const bool back = waitUntil([&] {
        restored = grab(view);
        difference = compare(original, restored);
        // Written as a product to avoid rounding: a 1000x600 view allows 600 differing pixels. For
        // a view of up to 1600x1000 the left side is at most 1.6 billion, which fits an int.
        return difference.pixels * 1000 <= restored.width() * restored.height();
    });
    // An expectation rather than an assertion, so that after a failure the pictures are still
    // saved and the application is still ended.
    EXPECT_TRUE(back) << describe(difference) << "; look source " << activeLookSource(window.get()).toStdString()
                      << " (before " << sourceBefore.toStdString() << "), operator kinds " << kindsBefore << " then "
                      << lookKinds(looks);
    // Also reached when the check passed with a few pixels off, so the remaining fringe can be
    // looked at.
    if (difference.pixels > 0) {
        std::cout << "restored frame 0: " << describe(difference) << ", operator kinds " << kindsBefore << " then "
                  << lookKinds(looks) << std::endl;
        const QString scratch = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath());
        original.save(scratch + "/look-original.png");
        looked.save(scratch + "/look-applied.png");
        restored.save(scratch + "/look-restored.png");
    }

    EXPECT_EQ(app.end(), 0);
}

// A Tonra3 clip that records its own grade: the grade is its look, and a CDL edit in the colour panel
// shows at once.
TEST(LookLibraryRun, ACdlEditOnATonra3ClipWithItsOwnGradeChangesThePicture)
{
    TestHome home;
    const QString clipPath = home.root() + QStringLiteral("/graded_Tonra3.mxf");
    AppTestSupport::ShownApplication app;
    // The MXF library is initialised by the builder's build.
    ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Styled, [&] {
        DalvTools::SynthOptions options;
        options.picture = DalvTools::SynthPicture::UlvoRaw;
        options.cameraMetadata = true;
        options.frames = 3;
        DalvTools::FileSink sink(clipPath.toStdString());
        DalvTools::writeSyntheticClip(options, sink);
        // Closed before the callback returns, so the clip is complete on disk long before it is
        // selected.
        sink.close();
    }));
    auto& window = app.window;
    auto& builder = app.builder;
    std::vector<std::uint64_t> frames;
    auto* viewer = builder->findChild<ViewerManager*>();
    auto* clips = builder->findChild<ClipManager*>();
    auto* panel = builder->findChild<ColorPanelManager*>();
    auto* looks = builder->findChild<LookManager*>();
    ASSERT_TRUE(viewer && clips && panel && looks);
    QObject::connect(viewer, &ViewerManager::frameDisplayed, window.get(),
        [&frames](std::uint64_t frame) { frames.push_back(frame); }, Qt::QueuedConnection);
    ASSERT_TRUE(app.show(1600, 1000));
    QWidget* view = window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return std::find(frames.begin(), frames.end(), 0u) != frames.end(); }));

    // The frames of the clip shown at start are dropped; otherwise the wait below would end before
    // the new clip has displayed anything.
    frames.clear();
    // The slot is found by its name and argument type at run time, so renaming it fails here and
    // not at compile time.
    ASSERT_TRUE(QMetaObject::invokeMethod(clips, "onClipSelectionChanged", Q_ARG(QString, clipPath)));
    ASSERT_TRUE(waitUntil([&] { return !frames.empty(); }));
    EXPECT_TRUE(waitUntil([&] { return activeLookSource(window.get()) == QStringLiteral("Clip"); }))
        << activeLookSource(window.get()).toStdString();
    ASSERT_NE(looks->lookModel(), nullptr) << "the clip's grade gave no look";
    QImage before;
    ASSERT_TRUE(waitUntil([&] {
        // The first grab is compared with a null picture and can't match, so at least two are
        // taken. The null check keeps two failed grabs, which would be equal, from counting as
        // settled.
        const QImage again = grab(view);
        const bool settled = !again.isNull() && again == before;
        before = again;
        return settled;
    }));

    // Only the red slope departs from neutral: with offset 0, power 1 and saturation 1, a red of
    // 0.5 becomes 0.8 while green and blue stay.
    DalvLib::Sdk::Cdl cdl;
    cdl.slope = {1.6f, 1.0f, 1.0f};
    cdl.offset = {0.0f, 0.0f, 0.0f};
    cdl.power = {1.0f, 1.0f, 1.0f};
    cdl.saturation = 1.0f;
    panel->onCdlEdited(cdl);
    Difference difference;
    // Each try compares a new grab with the same reference, so on failure the message describes
    // the last one.
    EXPECT_TRUE(waitUntil([&] {
        difference = compare(before, grab(view));
        return difference.pixels > before.width() * before.height() / 10;
    })) << "the CDL edit did not change the picture: " << describe(difference) << "; operator kinds "
        << lookKinds(looks);
    // The edit must also have reached the panel's model, not only the picture.
    EXPECT_FLOAT_EQ(panel->model()->cdl().slope[0], 1.6f);

    EXPECT_EQ(app.end(), 0);
}

} // namespace
