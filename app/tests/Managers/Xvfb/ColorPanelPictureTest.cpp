/*
 * Starts the whole application on a real screen, feeds a freshly baked LUT cube to the colour
 * panel's drop area and checks that the picture, the look dropdown and the Look Info dock all
 * follow. Pictures are compared as screen grabs, so the order matters: the start must be over and
 * the picture steady before the reference is kept, and only then is the cube added. Every wait
 * runs the event loop, because loading, drawing and docking go on while the test polls.
 */
#include "Managers/ColorPanelManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/ColorPanel/CmtTabWidget.h"
#include "Presentation/ColorPanel/ColorPanelView.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropTableView.h"
#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/LookInfo/LookInfoController.h"
#include "Presentation/LookInfo/LookInfoDockWidget.h"
#include "Presentation/LookInfo/LookInfoTreeModel.h"
#include "Presentation/Viewer/LookSourceDropdown.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "../../support/EventsUntil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// Processes events until the condition holds or the time is up; the condition's last answer.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    return AppTestSupport::processEventsUntil(condition, timeoutMs);
}

// Window 0 stands for the whole screen, so this reads the pixels really shown at the widget's
// place, including anything that covers it.
QImage grab(QWidget* view)
{
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    return view->screen()->grabWindow(0, origin.x(), origin.y(), view->width(), view->height()).toImage();
}

// The values of the rows labelled key, anywhere in the tree.
QStringList valuesOf(const QAbstractItemModel& model, const QString& key, const QModelIndex& parent = {})
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == key)
            out << model.index(row, 1, parent).data().toString();
        // Children are searched whether or not their parent matched, so values come out depth
        // first, a parent's before its children's. The recursion ends at indexes without rows.
        out += valuesOf(model, key, index);
    }
    return out;
}

TEST(ColorPanelPicture, ADroppedCubeOnTheDefaultClipChangesThePictureAndShowsInLookInfo)
{
    const QString bake = QStandardPaths::findExecutable(QStringLiteral("ociobakelut"));
    if (bake.isEmpty())
        GTEST_SKIP() << "ociobakelut (opencolorio-tools) is not installed";
    // Declared before the application, so it is destroyed after it.
    TestHome home;

    // A strong Tonra4 to Tonra4 grade, so the picture changes visibly.
    const QString cube = home.root() + QStringLiteral("/grade.cube");
    QProcess process;
    // The cube size of 17 is the number the Look Info dock must report at the end.
    process.start(bake, {"--slope", "0.5", "1.0", "1.6", "--sat", "0.6", "--format", "iridas_cube", "--cubesize", "17",
                            cube});
    // Also false when the tool could not start, so the exit code is read only from a finished
    // process.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    AppTestSupport::ShownApplication app;
    ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Styled));
    auto& window = app.window;
    auto& builder = app.builder;
    auto* wrapper = builder->findChild<VulkanRendererWrapper*>();
    auto* panel = builder->findChild<ColorPanelManager*>();
    ASSERT_NE(wrapper, nullptr);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->view(), nullptr);
    ASSERT_TRUE(app.show(1600, 900));
    QWidget* view = window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"));
    ASSERT_NE(view, nullptr);
    QImage before;
    // A positive frame size alone does not prove that anything is on screen. A blank or evenly
    // filled viewer has the same colour at its centre and corner, so the two must differ.
    ASSERT_TRUE(waitFor([&] {
        if (wrapper->frameSize().width() <= 0)
            return false;
        before = grab(view);
        return !before.isNull() && before.pixel(before.width() / 2, before.height() / 2) != before.pixel(0, 0);
    })) << "the default clip's first frame was not shown";
    // The start is over once the File System dock has selected the default clip's row, and the first
    // frame is drawn fully once the same picture shows twice.
    auto* browser = builder->findChild<FileSystemPresenter*>();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitFor([&] { return browser->selectedPath() == AppPaths::defaultClipPath(); }))
        << browser->selectedPath().toStdString();
    ASSERT_TRUE(waitFor([&] {
        const QImage again = grab(view);
        const bool settled = again == before;
        // Each grab replaces the last, so the wait ends with the settled picture in before, the
        // reference for the comparison below.
        before = again;
        return settled;
    }));

    DropAreaWidget* area = panel->view()->cmtTab()->lutDropArea();
    DropFileTableModel* files = area->findChild<DropTableView*>()->fileModel();
    files->addFile(cube);
    ASSERT_EQ(files->rowCount(), 1);
    // The file is already listed at this point; the test then sets its option cell and expects the
    // panel's selection to be the 3D LUT.
    files->setData(files->index(0, DropFileTableModel::OptionColumn), QStringLiteral("Tonra4/Gamvo4"));
    EXPECT_EQ(panel->ulvoCmtSelection(), QStringLiteral("3d-lut"));

    // The docks may still settle and resize the viewer: then the pictures are compared at their centres,
    // where the bars' middle one lies whatever the viewer's size.
    const auto centreDiffers = [](const QImage& a, const QImage& b) {
        const QColor p = a.pixelColor(a.width() / 2, a.height() / 2);
        const QColor q = b.pixelColor(b.width() / 2, b.height() / 2);
        // The largest channel difference decides: 100,100,100 against 100,109,100 gives 9 and
        // counts as changed, while a difference of 8 does not.
        return std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())})
            > 8;
    };
    QImage after;
    const bool changed = waitFor([&] {
        after = grab(view);
        if (after.isNull())
            return false;
        // Images of unequal size always compare as different, so after a resize a plain comparison
        // would pass without any grade.
        return after.size() == before.size() ? after != before : centreDiffers(after, before);
    });
    // The screenshot is saved on success too, and before the check, so its path can go into the
    // failure message.
    const QString shot = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/colour-panel-cube.png");
    window->screen()->grabWindow(0).save(shot);
    EXPECT_TRUE(changed) << "the picture did not change; screenshot " << shot.toStdString() << ", viewer "
                         << before.width() << "x" << before.height() << " then " << after.width() << "x"
                         << after.height();

    auto* dropdown = window->findChild<DalvQt::Presentation::LookSourceDropdown*>();
    ASSERT_NE(dropdown, nullptr);
    EXPECT_EQ(dropdown->currentText(), QStringLiteral("Modified Ulvo Look"));

    panel->lookInfoController()->show();
    LookInfoDockWidget* info = panel->lookInfoController()->dock();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    // Comparing whole lists demands exactly one such row: a missing or a second one fails as well.
    EXPECT_EQ(valuesOf(*info->model(), QStringLiteral("Mesh Points")), QStringList{QStringLiteral("17")});

    // A failed ASSERT above returns from the test before this call; a failed EXPECT still reaches
    // it.
    EXPECT_EQ(app.end(), 0);
}

} // namespace
