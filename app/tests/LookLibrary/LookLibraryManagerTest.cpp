/*
 * Drives LookLibraryManager and its two panels, My Looks and Ulvo Looks, against look files
 * written to disk, a test SDK and a main window. A typical test builds the manager with
 * createAndLoad, sends a click or calls a slot, waits with settle, and compares the signals
 * recorded in the log with the expected list. The waits matter because folders are listed, looks
 * read and files deleted asynchronously, so a check made straight after a call could see the old
 * state. Tests of modal dialogs answer them from a polling timer, and the painting tests show the
 * window and measure rows and pixels.
 */
#include "BoundaryTestSupport.h"
#include "LookLibraryTestSupport.h"

#include "Core/EmbeddedResources.h"
#include "DialogSupport.h"
#include "Managers/AppSettingsManager.h"
#include "Managers/LookLibraryManager.h"
#include "Presentation/AppSettings/AppSettingsDialog.h"
#include "Presentation/LookLibrary/LookFileFilterProxyModel.h"
#include "Presentation/LookLibrary/LookFiles.h"
#include "Presentation/LookLibrary/LookItemDelegate.h"
#include "Presentation/LookLibrary/LookLibraryView.h"
#include "Presentation/LookLibrary/LookThumbnailProvider.h"
#include "Presentation/LookLibrary/MyLooksView.h"
#include "TestHome.h"
#include "Utils/AppSettings.h"
#include "Utils/ColorSpaceText.h"
#include "Utils/FileReveal.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace LookLibraryTesting;
using namespace DalvQt::Types;

// Answers the modal dialogs that open one after the other, one action each, in order.
void driveModals(const std::function<void()>& start, std::vector<std::function<void(QWidget*)>> acts)
{
    // Counts the actions already handed out. It is raised before the action runs, so a timer tick
    // inside a nested event loop cannot start the same action twice.
    std::size_t next = 0;
    QWidget* last = nullptr;
    // A modal dialog may block start() in its own event loop, and the timer keeps firing there.
    // That is how an action can run before start() has returned.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The same dialog stays active over several ticks of 5 ms, so the last one handled is
        // remembered and skipped. Ticks after the final action fall through here as well.
        if (!modal || modal == last || next >= acts.size())
            return;
        last = modal;
        acts[next++](modal);
    });
    poll.start();
    // The timer must already be running at this point: if start() opens a blocking dialog, nothing
    // after this line runs until an action has closed it.
    start();
    // A dialog may follow work done off the GUI thread.
    BoundaryTesting::processEventsUntil([&] { return next >= acts.size(); });
    EXPECT_EQ(next, acts.size()) << "fewer dialogs opened than expected";
}

// Gives null when the box is not a QMessageBox or has no such button, as with the error box of the
// delete test, which is a different class.
QAbstractButton* button(QWidget* box, QMessageBox::StandardButton which)
{
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    return messageBox ? messageBox->button(which) : nullptr;
}

class LookLibraryManagerTest : public ::testing::Test {
protected:
    // Writes one set of files for the tests to share: looks for both encodings, suffixes in mixed
    // case, a nested folder, an empty folder, a text file and a .zorv file whose 40 bytes are no
    // look. The root setting is stored last, before a test creates the manager, which takes its My
    // Looks folder from there.
    void SetUp() override
    {
        ensureApplication();
        // Keeps dialogs as Qt widgets, so that the modal helpers can find them through
        // activeModalWidget and press their buttons.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        qvk4 = looks.writeLook("Warm.qvk4", qvk4Look());
        qvk4c = looks.writeLook("Custom.qvk4c", qvk4cLook());
        upper = looks.writeLook("LOUD.QVK4", qvk4Look());
        zorv = looks.writeLook("Film.zorv", zorvLook());
        broken = looks.writeBytes("Broken.zorv", QByteArray(40, 'x'));
        nested = looks.writeLook("sub/nested/Deep.zorv", zorvLook());
        looks.writeBytes("notes.txt", "not a look");
        looks.makeFolder("empty");
        library.writeLook("Bleach.qvk4", qvk4Look());
        libraryZorv = library.writeLook("Rec709.zorv", zorvLook());
        AppSettings::setMyLooksRoot(looks.path());
    }

    // The manager with the composition root's self-connection, its signals recorded.
    void create(const QString& libraryRoot)
    {
        // The manager gets a pointer to the fixture's SDK, so a test can change what the SDK
        // accepts while the manager is running.
        manager = std::make_unique<LookLibraryManager>(libraryRoot, &sdk);
        recordLoadedFolders(manager->myLooksModel());
        recordLoadedFolders(manager->ulvoLooksModel());
        // Qt calls slots in the order they were connected. This one comes before the manager's own
        // onLookApplied, so "apply" is logged ahead of whatever that slot emits.
        QObject::connect(manager.get(), &LookLibraryManager::applyLookFileRequested,
            [this](const QString& path) { log << "apply " + QFileInfo(path).fileName(); });
        QObject::connect(manager.get(), &LookLibraryManager::applyLookFileRequested, manager.get(),
            &LookLibraryManager::onLookApplied);
        QObject::connect(manager.get(), &LookLibraryManager::resetToEmbeddedLookRequested, [this] { log << "reset"; });
        QObject::connect(
            manager.get(), &LookLibraryManager::libraryLookSelected, [this](const QString& id, const QString& path) {
                // The applied path is captured at the moment of the signal, which lets a test
                // check that the manager had already updated its state when listeners heard of the
                // selection.
                log << "selected " + id + " " + QFileInfo(path).fileName();
                appliedWhenSelected = manager->appliedLookPath();
            });
        QObject::connect(manager.get(), &LookLibraryManager::libraryLookDeselected,
            [this](const QString& id) { log << "deselected " + id; });
        manager->init(&window);
        // The My Looks folder is learnt off the GUI thread.
        settleFolder();
    }

    void settleFolder()
    {
        // A failed ASSERT in a helper leaves the helper alone; the calling test runs on with the
        // failure recorded. The same holds for the other helpers here that assert.
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([this] { return !manager->isCheckingMyLooksFolder(); }));
    }

    void createAndLoad()
    {
        // The file system model fills one directory at a time in the background. Waiting for the
        // root alone would leave sub and sub/nested unlisted, and indexes of files in them could
        // not be relied on.
        create(library.path());
        for (const QString& folder : {looks.path(), looks.file("sub"), looks.file("sub/nested"), looks.file("empty")})
            ASSERT_TRUE(waitUntilLoaded(manager->myLooksModel(), folder)) << folder.toStdString();
        ASSERT_TRUE(waitUntilLoaded(manager->ulvoLooksModel(), library.path()));
    }

    // A click's file is read off the GUI thread: waits until its outcome is in.
    void settle()
    {
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([this] { return !manager->isReadingLook(); }));
    }

    // Returns the entries logged since the last call and empties the log, so a test can drop the
    // signals of its preparation and compare just those of the step it is about.
    QStringList take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }

    // My Looks docked beside an empty centre of a window width pixels wide, shown; null when it is missing
    // or the window is not exposed.
    QDockWidget* showMyLooks(int width)
    {
        auto* dock = window.findChild<QDockWidget*>("MyLooksDock");
        if (dock == nullptr)
            return nullptr;
        // The empty centre takes the width that the dock gives up. That is what lets resizeDocks
        // make the panel narrower or wider later on.
        window.setCentralWidget(new QWidget);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        window.resize(width, 800);
        window.show();
        return QTest::qWaitForWindowExposed(&window) ? dock : nullptr;
    }

    QTreeView* myTree() const { return manager->myLooksView()->treeView(); }
    QTreeView* ulvoTree() const { return manager->ulvoLooksView()->treeView(); }

    // Finds the row of a path in the filtered model. The result is invalid when the filter hides
    // the file, for example a .zorv file while a Tonra4 clip is set, so such a file has to be
    // passed to the manager's slot by path instead.
    QModelIndex myIndex(const QString& path) const
    {
        return manager->myLooksProxy()->mapFromSource(manager->myLooksModel()->index(path));
    }
    QModelIndex ulvoIndex(const QString& path) const
    {
        return manager->ulvoLooksProxy()->mapFromSource(manager->ulvoLooksModel()->index(path));
    }

    // Emitting clicked() by hand does not move the selection as a mouse press would, so tests that
    // look at the selection set it here. The assertion catches a path that the filter hides, whose
    // invalid index would select nothing.
    void selectInMyLooks(const QString& path)
    {
        myTree()->selectionModel()->select(myIndex(path), QItemSelectionModel::ClearAndSelect);
        ASSERT_TRUE(myTree()->selectionModel()->hasSelection());
    }

    // Members are built in the order they are declared, and a QMainWindow needs a QApplication to
    // exist. SetUp would be too late for that, so this member creates the application and must
    // stay ahead of the window.
    struct ApplicationFirst {
        ApplicationFirst() { ensureApplication(); }
    } application;
    TestHome home;
    LookFolder looks;
    LookFolder library;
    QString qvk4, qvk4c, upper, zorv, broken, nested, libraryZorv;
    LookFileSdk sdk;
    QMainWindow window;
    // Declared after the SDK and the window, so it is destroyed before both and can still reach
    // them while it shuts down.
    std::unique_ptr<LookLibraryManager> manager;
    QStringList log;
    QString appliedWhenSelected;
};

// The suffix decides, whatever its case: LOUD.QVK4 is listed with the .qvk4 looks. Broken.zorv is
// listed too although its content is no look, while notes.txt is left out under both encodings.
// Folders stay even with nothing to show inside, such as empty, or sub/nested when its one file
// Deep.zorv is hidden.
TEST_F(LookLibraryManagerTest, TheTonraEncodingDecidesWhichFilesAreListedFoldersAlwaysAre)
{
    createAndLoad();
    const QModelIndex root = myTree()->rootIndex();
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(listedNames(manager->myLooksProxy(), root),
        (QStringList{"Custom.qvk4c", "LOUD.QVK4", "Warm.qvk4", "empty", "sub", "sub/nested"}));
    // The change reaches both panels. The root index is fetched again for the next listing, since
    // an index taken before the filter changed may no longer be valid.
    manager->onTonraChanged(Tonra_WideGamut_V3);
    EXPECT_EQ(listedNames(manager->myLooksProxy(), myTree()->rootIndex()),
        (QStringList{"Broken.zorv", "Film.zorv", "empty", "sub", "sub/nested", "sub/nested/Deep.zorv"}));
    EXPECT_EQ(listedNames(manager->ulvoLooksProxy(), ulvoTree()->rootIndex()), QStringList{"Rec709.zorv"});
    manager->onTonraChanged(Tonra_WideGamut_V4);
    EXPECT_EQ(listedNames(manager->ulvoLooksProxy(), ulvoTree()->rootIndex()), QStringList{"Bleach.qvk4"});
}

TEST_F(LookLibraryManagerTest, ThePanelsAreBuiltOnceIntoTheWindowWithTheirNames)
{
    createAndLoad();
    // create() has already run init once. The second call must leave the window with the same two
    // docks, which the exact list below checks; it is sorted so that the order of creation does
    // not matter.
    manager->init(&window);
    QStringList docks;
    for (auto* dock : window.findChildren<QDockWidget*>())
        docks << dock->objectName() + "=" + dock->windowTitle();
    docks.sort();
    EXPECT_EQ(docks, (QStringList{"MyLooksDock=My Looks", "UlvoLooksDock=Ulvo Looks"}));
    EXPECT_EQ(manager->ulvoLooksView()->objectName(), "UlvoLooksPanel");
    EXPECT_EQ(manager->myLooksView()->objectName(), "MyLooksPanel");
    // Preview mode at start: no uniform rows; only the name column.
    EXPECT_FALSE(myTree()->uniformRowHeights());
    EXPECT_FALSE(ulvoTree()->uniformRowHeights());
    EXPECT_TRUE(myTree()->isHeaderHidden());
    for (int column = 1; column < manager->myLooksProxy()->columnCount(); ++column)
        EXPECT_TRUE(myTree()->isColumnHidden(column)) << column;
}

// Clicking the applied file acts as a toggle: apply, then reset with a deselection, then apply
// again. The third click can apply because the second one emptied the applied path.
TEST_F(LookLibraryManagerTest, AClickAppliesASecondDeselectsAThirdAppliesAgain)
{
    createAndLoad();
    emit myTree()->clicked(myIndex(qvk4));
    settle();
    EXPECT_EQ(take(), (QStringList{"apply Warm.qvk4", "selected my-looks Warm.qvk4"}));
    EXPECT_EQ(appliedWhenSelected, qvk4);

    // Puts the selection where a real click would leave it, so that the check for a cleared
    // selection below has something to be cleared.
    selectInMyLooks(qvk4);
    emit myTree()->clicked(myIndex(qvk4));
    settle();
    EXPECT_EQ(take(), (QStringList{"reset", "deselected my-looks"}));
    EXPECT_FALSE(myTree()->selectionModel()->hasSelection());
    EXPECT_TRUE(manager->appliedLookPath().isEmpty());

    emit myTree()->clicked(myIndex(qvk4));
    settle();
    EXPECT_EQ(take(), (QStringList{"apply Warm.qvk4", "selected my-looks Warm.qvk4"}));
}

// A file that does not read as a look: the managers fall back to the clip's look as before, and the
// panel tells the user why; the next good look clears the notice.
TEST_F(LookLibraryManagerTest, AnUnreadableLookSaysSoInItsPanel)
{
    createAndLoad();
    // The slot is called with the path because a .zorv file has no row under the starting
    // encoding. The apply and selected signals still go out for it, but the applied path stays
    // empty.
    manager->onMyLooksFileSelected(broken);
    settle();
    EXPECT_EQ(take(), (QStringList{"apply Broken.zorv", "selected my-looks Broken.zorv"}));
    QLabel* notice = manager->myLooksView()->noticeLabel();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("\"Broken.zorv\" is not a readable look file")))
        << notice->text().toStdString();
    EXPECT_TRUE(manager->appliedLookPath().isEmpty());
    EXPECT_FALSE(myTree()->selectionModel()->hasSelection());
    EXPECT_TRUE(manager->ulvoLooksView()->noticeLabel()->isHidden());

    emit myTree()->clicked(myIndex(qvk4));
    settle();
    EXPECT_EQ(take(), (QStringList{"apply Warm.qvk4", "selected my-looks Warm.qvk4"}));
    EXPECT_TRUE(notice->isHidden());
    EXPECT_EQ(manager->appliedLookPath(), qvk4);
}

// A look the render chain refuses for the clip (a Tonra3 look under the Qvk4 suffix on a Tonra4 clip) is
// not applied: the applied look, its selection and everything downstream stay, and the panel says why.
TEST_F(LookLibraryManagerTest, ALookTheRenderChainRefusesIsNotAppliedAndThePanelSaysWhy)
{
    // Written before the manager exists, so it is loaded with the rest of the folder. Its .qvk4
    // suffix gets it past the filter although its content is a Tonra3 look.
    const QString tonra3 = looks.writeLook("T3mod.qvk4", zorvLook());
    createAndLoad();
    manager->onTonraChanged(DalvQt::Types::Tonra_WideGamut_V4);
    ASSERT_TRUE(waitUntilLoaded(manager->myLooksModel(), looks.path()));
    emit myTree()->clicked(myIndex(qvk4));
    settle();
    selectInMyLooks(qvk4);
    ASSERT_EQ(take(), (QStringList{"apply Warm.qvk4", "selected my-looks Warm.qvk4"}));

    // From here the SDK refuses looks. The selection is moved to the refused file first, as a
    // click would do, so the check at the end shows that the manager moved it back to Warm.qvk4.
    sdk.acceptLooks = false;
    selectInMyLooks(tonra3);
    emit myTree()->clicked(myIndex(tonra3));
    settle();
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(manager->appliedLookPath(), qvk4);
    QLabel* notice = manager->myLooksView()->noticeLabel();
    EXPECT_FALSE(notice->isHidden());
    // The first name in the text comes from the look's own encoding, V3, and the second from the
    // clip's, V4, so the notice depends on the file's content and not on its suffix.
    EXPECT_EQ(notice->text(),
        QStringLiteral("\"T3mod.qvk4\" is a look for %1 clips and cannot be applied to this %2 "
                       "clip; the previous look stays.")
            .arg(DalvQt::Types::colorSpaceDisplayName(DalvQt::Types::Tonra_WideGamut_V3),
                DalvQt::Types::colorSpaceDisplayName(DalvQt::Types::Tonra_WideGamut_V4)));
    // value(0) gives an invalid index when nothing is selected, so a lost selection fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(myTree()->selectionModel()->selectedIndexes().value(0), myIndex(qvk4));

    // The chain takes the next one again.
    sdk.acceptLooks = true;
    emit myTree()->clicked(myIndex(qvk4c));
    settle();
    EXPECT_EQ(take(), (QStringList{"apply Custom.qvk4c", "selected my-looks Custom.qvk4c"}));
    EXPECT_TRUE(notice->isHidden());
}

// A folder gives a valid index that is no look file, and an empty index stands for a click beside
// the rows. Neither may start a read or emit a signal, whether it comes through the tree's signal
// or the view's slot.
TEST_F(LookLibraryManagerTest, ClicksOnFoldersAndOtherFilesDoNothing)
{
    createAndLoad();
    emit myTree()->clicked(myIndex(looks.file("sub")));
    settle();
    emit myTree()->clicked(QModelIndex());
    settle();
    manager->ulvoLooksView()->onTreeViewClicked(QModelIndex());
    settle();
    EXPECT_TRUE(take().isEmpty());
}

// The same toggle as in My Looks, entered through the view's own slot. The id in the signals comes
// from the folder that holds the file, here ulvo-looks, and the selection is cleared in that
// panel's tree.
TEST_F(LookLibraryManagerTest, TheUlvoLooksPanelAppliesThroughItsViewAndDeselectsWithItsId)
{
    createAndLoad();
    const QString bleach = library.file("Bleach.qvk4");
    manager->ulvoLooksView()->onTreeViewClicked(ulvoIndex(bleach));
    settle();
    EXPECT_EQ(take(), (QStringList{"apply Bleach.qvk4", "selected ulvo-looks Bleach.qvk4"}));
    ulvoTree()->selectionModel()->select(ulvoIndex(bleach), QItemSelectionModel::ClearAndSelect);
    manager->ulvoLooksView()->onTreeViewClicked(ulvoIndex(bleach));
    settle();
    EXPECT_EQ(take(), (QStringList{"reset", "deselected ulvo-looks"}));
    EXPECT_FALSE(ulvoTree()->selectionModel()->hasSelection());
}

// Going from one library straight to the other logs an apply and a selection but no reset in
// between. Listeners therefore cannot count on a deselected signal for the look that was replaced.
TEST_F(LookLibraryManagerTest, ALookOfTheOtherLibraryReplacesTheAppliedOneWithoutDeselection)
{
    createAndLoad();
    manager->onUlvoLooksFileSelected(library.file("Bleach.qvk4"));
    settle();
    take();
    manager->onMyLooksFileSelected(qvk4c);
    settle();
    EXPECT_EQ(take(), (QStringList{"apply Custom.qvk4c", "selected my-looks Custom.qvk4c"}));
}

TEST_F(LookLibraryManagerTest, ATonraChangeDeselectsOnlyALookThatNoLongerFits)
{
    struct Case {
        const char* file;
        ColorSpace before;
        ColorSpace after;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"Custom.qvk4c", Tonra_WideGamut_V4, Tonra_WideGamut_V3, {"reset", "deselected my-looks"}},
        {"LOUD.QVK4", Tonra_WideGamut_V4, Tonra_WideGamut, {"reset", "deselected my-looks"}},
        {"Warm.qvk4", Tonra_WideGamut_V4, Tonra_WideGamut_V4, {}},
        {"Film.zorv", Tonra_WideGamut_V3, Tonra_WideGamut, {}},
        {"Film.zorv", Tonra_WideGamut_V3, Tonra_WideGamut_V4, {"reset", "deselected my-looks"}},
    };
    createAndLoad();
    for (const Case& c : cases) {
        manager->onTonraChanged(c.before);
        manager->onMyLooksFileSelected(looks.file(c.file));
        settle();
        take();
        manager->onTonraChanged(c.after);
        EXPECT_EQ(take(), c.expected) << c.file << " " << c.after;
        EXPECT_EQ(manager->appliedLookPath().isEmpty(), !c.expected.isEmpty()) << c.file;
        // Clears a look that survived its case, without a signal. Film.zorv is used in two cases
        // in a row: left applied after the first, it would be toggled off by the selection in the
        // second instead of applied.
        if (!manager->appliedLookPath().isEmpty())
            manager->onExternalLookChanged(false);
    }
}

// A path outside both folders can be applied, but it belongs to no library, so the id in the
// deselected signal is empty. No panel owns the look, and the row selected in My Looks beforehand
// must stay selected.
TEST_F(LookLibraryManagerTest, AnAppliedPathInNeitherFolderIsDeselectedWithAnEmptyId)
{
    createAndLoad();
    LookFolder elsewhere;
    const QString stray = elsewhere.writeLook("Stray.qvk4", qvk4Look());
    manager->onMyLooksFileSelected(stray);
    settle();
    selectInMyLooks(qvk4);
    take();
    manager->onMyLooksFileSelected(stray);
    settle();
    EXPECT_EQ(take(), (QStringList{"reset", "deselected "}));
    EXPECT_TRUE(myTree()->selectionModel()->hasSelection());
}

// The folder has to match as a whole path component and in its exact case. With a library at
// /a/lib, the file /a/lib/Bleach.qvk4 belongs to it, while /a/libx/Bleach.qvk4 and
// /A/LIB/Bleach.qvk4 do not. The id of an empty path is empty.
TEST_F(LookLibraryManagerTest, TheLibraryIdFollowsTheFoldersExactly)
{
    create(library.path());
    EXPECT_EQ(manager->libraryIdOf(library.file("Bleach.qvk4")), "ulvo-looks");
    EXPECT_EQ(manager->libraryIdOf(nested), "my-looks");
    EXPECT_EQ(manager->libraryIdOf(library.path() + "x/Bleach.qvk4"), "");
    EXPECT_EQ(manager->libraryIdOf(library.path().toUpper() + "/Bleach.qvk4"), "");
    EXPECT_EQ(manager->libraryIdOf(QString()), "");
}

// True means that another look is still in place and changes nothing here. False clears the
// applied path and the selection without emitting, because the look managers already know; a reset
// sent back to them would be an echo.
TEST_F(LookLibraryManagerTest, TheLookManagersGoingBackToTheClipLookClearsSilently)
{
    createAndLoad();
    manager->onMyLooksFileSelected(qvk4);
    settle();
    selectInMyLooks(qvk4);
    take();
    manager->onExternalLookChanged(true);
    EXPECT_EQ(manager->appliedLookPath(), qvk4);
    manager->onExternalLookChanged(false);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_TRUE(manager->appliedLookPath().isEmpty());
    EXPECT_FALSE(myTree()->selectionModel()->hasSelection());
}

// The title and text are read inside the action, while the box is still open. The question shows
// the bare file name, Deep.zorv, without its folders.
TEST_F(LookLibraryManagerTest, DeleteAsksWithTheFileNameAndNoKeepsTheFile)
{
    createAndLoad();
    QString title, text;
    driveModals([&] { manager->deleteLookFile(nested); }, {[&](QWidget* box) {
        title = box->windowTitle();
        text = qobject_cast<QMessageBox*>(box)->text();
        button(box, QMessageBox::No)->click();
    }});
    EXPECT_EQ(title, "Delete Look File");
    EXPECT_EQ(text, "Delete \"Deep.zorv\"?");
    EXPECT_TRUE(QFile::exists(nested));
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(LookLibraryManagerTest, DeletingTheAppliedFileReturnsToTheClipLookAndDeselectsIt)
{
    createAndLoad();
    manager->onMyLooksFileSelected(qvk4);
    settle();
    selectInMyLooks(qvk4);
    take();
    // Answering Yes does not mean the file is gone when driveModals returns. The wait on
    // isDeletingLook must come before the checks on the disk and the log.
    driveModals(
        [&] { manager->deleteLookFile(qvk4); }, {[&](QWidget* box) { button(box, QMessageBox::Yes)->click(); }});
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager->isDeletingLook(); }));
    EXPECT_FALSE(QFile::exists(qvk4));
    // The look's library source is emptied too, so nothing brings the deleted look back.
    EXPECT_EQ(take(), (QStringList{"reset", "deselected my-looks"}));
    EXPECT_TRUE(manager->appliedLookPath().isEmpty());
    EXPECT_FALSE(myTree()->selectionModel()->hasSelection());

    // Film.zorv was not applied, so deleting it must leave the log empty: the reset belongs to the
    // applied look alone.
    driveModals(
        [&] { manager->deleteLookFile(zorv); }, {[&](QWidget* box) { button(box, QMessageBox::Yes)->click(); }});
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager->isDeletingLook(); }));
    EXPECT_FALSE(QFile::exists(zorv));
    EXPECT_TRUE(take().isEmpty());
}

// Removes the file while the question is open, so the deletion fails after Yes and a second dialog
// reports it. The applied path stays although its file is gone, since a failed deletion must not
// change the state.
TEST_F(LookLibraryManagerTest, AFileThatVanishesBeforeTheAnswerGivesACriticalBoxAndKeepsTheState)
{
    createAndLoad();
    manager->onMyLooksFileSelected(qvk4);
    settle();
    // Another row, which the watcher keeps when the vanished one goes.
    selectInMyLooks(qvk4c);
    take();
    QString critical, criticalText;
    driveModals([&] { manager->deleteLookFile(qvk4); },
        {[&](QWidget* box) {
             ASSERT_TRUE(QFile::remove(qvk4));
             button(box, QMessageBox::Yes)->click();
         },
            [&](QWidget* box) {
                // This box is not a QMessageBox, so it is recognised by its class name, its text
                // is gathered from its labels, and it is closed through QDialog.
                critical = box->metaObject()->className();
                for (const QLabel* label : box->findChildren<QLabel*>())
                    criticalText += label->text();
                qobject_cast<QDialog*>(box)->accept();
            }});
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager->isDeletingLook(); }));
    EXPECT_EQ(critical, "CustomMessageBox");
    EXPECT_TRUE(criticalText.contains("\"Warm.qvk4\" could not be deleted")) << criticalText.toStdString();
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(manager->appliedLookPath(), qvk4);
    EXPECT_TRUE(myTree()->selectionModel()->hasSelection());
}

TEST_F(LookLibraryManagerTest, RevealShowsTheFileInTheFileManager)
{
    createAndLoad();
    QStringList revealed;
    // The handler outlives this test unless it is taken out, and it captures a local list by
    // reference. Setting an empty one afterwards prevents a later reveal from writing to a list
    // that no longer exists.
    FileReveal::setRevealHandler([&](const QString& path) { revealed << path; });
    emit manager->myLooksView()->revealInFinderRequested(nested);
    FileReveal::setRevealHandler({});
    EXPECT_EQ(revealed, QStringList{nested});
}

// Takes the URLs the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // setUrlHandler finds this slot by the string "open", so its name, its single QUrl parameter
    // and the class's Q_OBJECT macro have to stay together.
    void open(const QUrl& url) { urls << url; }
};

TEST_F(LookLibraryManagerTest, RevealOpensTheContainingFolderThroughTheDesktop)
{
    createAndLoad();
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    emit manager->myLooksView()->revealInFinderRequested(nested);
    // Without a file manager on the session bus the folder opens at once; with one that refuses, after
    // its answer.
    QElapsedTimer waited;
    waited.start();
    while (recorder.urls.isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // An empty list is accepted only where a session bus address is set, since a file manager
    // there may have shown the file itself. Without a bus the folder has to arrive at the
    // recorder, and the comparison below fails if it did not.
    if (recorder.urls.isEmpty() && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a file manager on the session bus showed the file";
    EXPECT_EQ(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(looks.file("sub/nested"))});
}

// Triggering List View changes My Looks and leaves Ulvo Looks in preview mode, so the mode is kept
// per panel. Setting the mode from code has to update both check marks as well, or the tool bar
// would show a mode the panel is not in.
TEST_F(LookLibraryManagerTest, TheViewModeActionsSwitchThePanelAndFollowTheMode)
{
    createAndLoad();
    auto* dock = window.findChild<QDockWidget*>("MyLooksDock");
    ASSERT_NE(dock, nullptr);
    auto* toolBar = dock->findChild<QToolBar*>();
    ASSERT_NE(toolBar, nullptr);
    const QList<QAction*> actions = toolBar->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "List View");
    EXPECT_EQ(actions[1]->text(), "Preview Mode");
    EXPECT_TRUE(actions[1]->isChecked());
    actions[0]->trigger();
    EXPECT_FALSE(manager->myLooksProxy()->previewMode());
    EXPECT_TRUE(myTree()->uniformRowHeights());
    EXPECT_TRUE(manager->ulvoLooksProxy()->previewMode());
    manager->setMyLooksPreviewMode(true);
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_FALSE(myTree()->uniformRowHeights());
}

TEST_F(LookLibraryManagerTest, PreferencesWithANewMyLooksFolderReRootsTheDock)
{
    createAndLoad();
    AppSettingsManager settings;
    settings.init(&window);
    // The settings manager does not know the look library; this connection carries the change
    // across, as the application's own wiring has to do.
    QObject::connect(
        &settings, &AppSettingsManager::appSettingsChanged, manager.get(), &LookLibraryManager::onMyLooksRootChanged);
    LookFolder other;
    other.writeLook("Other.qvk4", qvk4Look());
    driveModal(
        [&] {
            settings.preferencesAction()->trigger();
            return 0;
        },
        [&](QWidget* modal) {
            auto* edit = modal->findChild<QLineEdit*>("myLooksRootLineEdit");
            ASSERT_NE(edit, nullptr);
            edit->setText(other.path());
            // setText alone emits neither editingFinished nor returnPressed. The Return key ends
            // the edit as a user would before the dialog is accepted.
            QTest::keyClick(edit, Qt::Key_Return);
            qobject_cast<QDialog*>(modal)->accept();
        });
    EXPECT_EQ(settings.dialog(), nullptr);
    settleFolder();
    ASSERT_TRUE(waitUntilLoaded(manager->myLooksModel(), other.path()));
    EXPECT_EQ(myTree()->rootIndex().data(QFileSystemModel::FilePathRole).toString(), other.path());
    EXPECT_EQ(listedNames(manager->myLooksProxy(), myTree()->rootIndex()), QStringList{"Other.qvk4"});
}

// With both folders missing, the My Looks proxy has no source model and the Ulvo tree has no model
// at all. Setting an existing folder later must attach the model, show the tree in place of the
// message and hide the extra columns, without a restart.
TEST_F(LookLibraryManagerTest, AFolderSetForTheFirstTimeShowsAtOnce)
{
    AppSettings::setMyLooksRoot(home.root() + "/not there");
    create(home.root() + "/no library");
    EXPECT_EQ(manager->myLooksProxy()->sourceModel(), nullptr);
    EXPECT_EQ(manager->ulvoLooksView()->treeView()->model(), nullptr);
    // The empty panel says why it is empty and how to choose a folder.
    QLabel* empty = manager->myLooksView()->emptyLabel();
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isHidden());
    EXPECT_TRUE(myTree()->isHidden());
    EXPECT_TRUE(empty->text().contains(QStringLiteral("does not exist"))) << empty->text().toStdString();
    EXPECT_TRUE(empty->text().contains(QStringLiteral("\"My Looks Root\" in Settings > Preferences...")))
        << empty->text().toStdString();
    AppSettings::setMyLooksRoot(looks.path());
    manager->onMyLooksRootChanged();
    settleFolder();
    ASSERT_TRUE(waitUntilLoaded(manager->myLooksModel(), looks.path()));
    EXPECT_TRUE(empty->isHidden());
    EXPECT_FALSE(myTree()->isHidden());
    EXPECT_EQ(manager->myLooksProxy()->sourceModel(), manager->myLooksModel());
    EXPECT_EQ(myTree()->rootIndex().data(QFileSystemModel::FilePathRole).toString(), looks.path());
    EXPECT_TRUE(listedNames(manager->myLooksProxy(), myTree()->rootIndex()).contains("Warm.qvk4"));
    // Guards the loop below, which would pass without checking anything if the model had a single
    // column.
    ASSERT_GT(manager->myLooksProxy()->columnCount(), 1);
    for (int column = 1; column < manager->myLooksProxy()->columnCount(); ++column)
        EXPECT_TRUE(myTree()->isColumnHidden(column)) << column;
}

// The panel follows its folder on disk: missing, created empty, given a look, removed again.
TEST_F(LookLibraryManagerTest, MyLooksFollowsItsFolderAsItIsCreatedFilledAndRemoved)
{
    // A folder below the test home that has not been created yet, so the panel starts with the
    // "does not exist" message and the later steps can create, fill and remove it.
    const QString root = home.root() + "/Documents";
    AppSettings::setMyLooksRoot(root);
    create(library.path());
    QLabel* empty = manager->myLooksView()->emptyLabel();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->text().contains(QStringLiteral("does not exist"))) << empty->text().toStdString();

    // The manager is not told about the changes on disk; the test just waits for the message to
    // change. An existing folder without a suitable look has a message of its own, different from
    // that of a missing one.
    ASSERT_TRUE(QDir().mkpath(root));
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return empty->text().contains(QStringLiteral("holds no looks for this clip"));
    })) << empty->text().toStdString();
    EXPECT_FALSE(empty->isHidden());

    ASSERT_TRUE(QFile::copy(qvk4, root + "/Warm.qvk4"));
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return empty->isHidden(); })) << empty->text().toStdString();
    EXPECT_FALSE(myTree()->isHidden());
    EXPECT_EQ(myTree()->rootIndex().data(QFileSystemModel::FilePathRole).toString(), root);
    EXPECT_EQ(listedNames(manager->myLooksProxy(), myTree()->rootIndex()), QStringList{"Warm.qvk4"});

    // Only a Tonra3 look is left: nothing suits a Tonra4 clip.
    ASSERT_TRUE(QFile::remove(root + "/Warm.qvk4"));
    ASSERT_TRUE(QFile::copy(zorv, root + "/Film.zorv"));
    manager->onTonraChanged(DalvQt::Types::Tonra_WideGamut_V4);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return empty->text().contains(QStringLiteral("holds no looks for this clip"));
    })) << empty->text().toStdString();
    // The folder's content is unchanged here. Film.zorv suits a V3 clip, so the encoding alone is
    // enough to replace the message with the tree.
    manager->onTonraChanged(DalvQt::Types::Tonra_WideGamut_V3);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return empty->isHidden(); })) << empty->text().toStdString();

    ASSERT_TRUE(QDir(root).removeRecursively());
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return empty->text().contains(QStringLiteral("does not exist"));
    })) << empty->text().toStdString();
    EXPECT_TRUE(myTree()->isHidden());
}

// A look unzipped into My Looks is painted broken while it is half written, and as its look once it is
// whole: its information rows, its thumbnail and its tool tip.
TEST_F(LookLibraryManagerTest, ALookReadWhileItWasWrittenIsShownAsItsLookOnceWhole)
{
    registerEmbeddedResources();
    QFile source(qvk4);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    createAndLoad();
    auto* dock = showMyLooks(1200);
    ASSERT_NE(dock, nullptr);
    QTreeView* tree = myTree();
    const auto* delegate = qobject_cast<LookItemDelegate*>(tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);

    // Half of the bytes are written first, and the same path gets the whole content later. The
    // reader must therefore notice that the file changed and not keep its first verdict.
    const QString late = looks.writeBytes("Late.qvk4", whole.left(whole.size() / 2));
    const QImage broken = LookThumbnailProvider::brokenLookPicture(QSize(100, 69)).toImage();
    const auto thumbnail = [&] { return myIndex(late).data(Qt::DecorationRole).value<QPixmap>().toImage(); };
    // A repaint is requested on every poll, so the delegate meets the row again while the test
    // waits. The thumbnail and the delegate must both report the file as broken before the rest is
    // written.
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        tree->viewport()->update();
        return myIndex(late).isValid() && thumbnail() == broken && delegate->isBrokenLookFile(late);
    }));

    looks.writeBytes("Late.qvk4", whole);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        tree->viewport()->update();
        const QImage now = thumbnail();
        // Differing from the broken picture is not enough: the pixel near the middle of the 100 by
        // 69 thumbnail must not be the plain grey of 60, 60, 60 either.
        return !delegate->isBrokenLookFile(late) && now != broken && now.pixelColor(50, 30) != QColor(60, 60, 60);
    }));
    EXPECT_EQ(delegate->lookInfoRows(late).first().second, QStringLiteral("Late"));
    EXPECT_TRUE(myIndex(late).data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Source: ")));
}

// Where a look's information rows are painted in a panel: the row's rectangle and the lines of each value.
struct PaintedLook {
    QString path;
    QRect rect;
    // Holds one entry per information row, in the order of lookInfoRows, and each entry is that
    // value split into its lines.
    QList<QStringList> lines;
};

// Walks the rows in the order they are shown: indexBelow steps into expanded folders and passes
// over collapsed ones. Folders themselves are left out. The rectangles are in viewport
// coordinates, so a row scrolled off the top has a negative position, and the lines are worked out
// for that same width.
std::vector<PaintedLook> paintedLooks(QTreeView* tree)
{
    const auto* delegate = qobject_cast<LookItemDelegate*>(tree->itemDelegate());
    std::vector<PaintedLook> out;
    for (QModelIndex index = tree->model()->index(0, 0, tree->rootIndex()); index.isValid();
         index = tree->indexBelow(index)) {
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        if (QFileInfo(path).isFile() && LookFiles::isLookFile(path)) {
            const QRect rect = tree->visualRect(index);
            out.push_back({path, rect, delegate->infoValueLines(path, tree->font(), rect.width())});
        }
    }
    return out;
}

// Waits until the files of the look rows the tree paints were read; false when they were not.
bool lookRowsRead(QTreeView* tree)
{
    const auto* delegate = qobject_cast<LookItemDelegate*>(tree->itemDelegate());
    return BoundaryTesting::processEventsUntil([&] {
        tree->viewport()->update();
        const std::vector<PaintedLook> looks = paintedLooks(tree);
        // all_of is true for an empty range, so a tree without rows has to be ruled out first or
        // the wait would end before anything was listed.
        return !looks.empty() && std::all_of(looks.cbegin(), looks.cend(), [&](const PaintedLook& look) {
            return delegate->lookFileReader()->isCurrent(look.path);
        });
    });
}

// A narrow My Looks panel shows every information value whole on as many lines as it needs, each look's
// row is tall enough for its lines and the next look starts below it; a wider panel gives shorter rows.
TEST_F(LookLibraryManagerTest, LongInformationValuesWrapWholeAndRowsHoldTheirLines)
{
    // The two long values wrap in different ways: the name has spaces to break at, while the LUT
    // name is one run of words joined by underscores and has to be split inside it.
    const QString name = QStringLiteral("Night exterior grade for the second unit, warm");
    const QString lut = QStringLiteral("night_exterior_second_unit_warm_film_emulation_v12");
    const QString longLook = looks.writeLook(name + ".qvk4", qvk4Look(lut.toStdString()));
    createAndLoad();
    auto* dock = showMyLooks(1500);
    ASSERT_NE(dock, nullptr);
    QTreeView* tree = myTree();
    tree->expandAll();
    const auto* delegate = qobject_cast<LookItemDelegate*>(tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // Persistent, because rows may move while the folder is watched and laid out again, and a
    // plain index kept across the waits could end up pointing at another row.
    const QPersistentModelIndex longIndex = myIndex(longLook);
    ASSERT_TRUE(longIndex.isValid());
    ASSERT_TRUE(lookRowsRead(tree));
    const int rowCount = static_cast<int>(delegate->lookInfoRows(longLook).size());

    // Repeats the delegate's measures: a font one point smaller than the tree's and a line two
    // pixels taller than that font. If the delegate's font or spacing changes, these lines have to
    // change with it.
    QFont info = tree->font();
    info.setPointSizeF(info.pointSizeF() - 1.0);
    const QFontMetrics metrics(info);
    const int lineHeight = metrics.height() + 2;
    int labelWidth = 0;
    for (const auto& row : delegate->lookInfoRows(longLook))
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(row.first));

    const auto longRowHeight = [&] { return tree->visualRect(longIndex).height(); };
    // The rows are laid out again some time after the width changes: true once every look's row is as
    // tall as its lines need.
    const auto rowsHoldTheirLines = [&] {
        for (const PaintedLook& look : paintedLooks(tree)) {
            const LookItemDelegate::InfoRows rows = delegate->lookInfoRows(look.path);
            const LookItemDelegate::ValueArea area
                = delegate->infoValueArea(look.path, tree->font(), look.rect.width());
            // When values stand under their labels, each label takes a line of its own. Five rows
            // whose values need seven lines then count as twelve; beside the labels they count as
            // seven.
            int lines = area.underLabels ? static_cast<int>(rows.size()) : 0;
            for (const QStringList& value : look.lines)
                lines += static_cast<int>(value.size());
            // 16 is the space above and below the lines together, 8 at the top as the drawing
            // check further down uses it. Seven lines of 16 pixels need a row of at least 16 + 112
            // = 128 pixels.
            if (look.rect.height() < 16 + lines * lineHeight)
                return false;
        }
        return true;
    };
    window.resizeDocks({dock}, {400}, Qt::Horizontal);
    // A row is at least 100 pixels tall even with few lines, so a height above 100 shows that the
    // long look has been laid out again with wrapped values.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->viewport()->width() < 420 && longRowHeight() > 100; }))
        << tree->viewport()->width() << " " << longRowHeight();
    ASSERT_TRUE(QTest::qWaitFor(rowsHoldTheirLines));
    const int narrowHeight = longRowHeight();

    const std::vector<PaintedLook> narrow = paintedLooks(tree);
    // Custom.qvk4c, LOUD.QVK4, Warm.qvk4 and the long look; the .zorv files are hidden by the
    // filter.
    ASSERT_EQ(narrow.size(), 4u); // the Tonra4 looks
    bool wrapped = false;
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        const PaintedLook& look = narrow[i];
        const LookItemDelegate::InfoRows rows = delegate->lookInfoRows(look.path);
        ASSERT_EQ(look.lines.size(), rows.size()) << look.path.toStdString();
        const LookItemDelegate::ValueArea area = delegate->infoValueArea(look.path, tree->font(), look.rect.width());
        const int room = area.width;
        if (!area.underLabels) {
            int widest = 0;
            for (const auto& row : rows)
                widest = std::max(widest, metrics.horizontalAdvance(row.first));
            // Values start 126 pixels plus the widest label from the row's left edge and stop 10
            // pixels before its right edge. In a row of 380 pixels with a label of 70 they start
            // at 196 and have 174 pixels of room, ending at 370.
            EXPECT_EQ(room, look.rect.width() - 136 - widest);
        }
        int lines = area.underLabels ? static_cast<int>(rows.size()) : 0;
        for (qsizetype k = 0; k < rows.size(); ++k) {
            // Joining the lines with nothing between them must give the value back exactly, so
            // wrapping may neither drop a character nor add one. The space at a break therefore
            // stays at the end of its line.
            EXPECT_EQ(look.lines[k].join(QString()), rows[k].second) << look.path.toStdString();
            // A value that fits its room is on one line.
            if (metrics.horizontalAdvance(rows[k].second) <= room) {
                EXPECT_EQ(look.lines[k].size(), 1) << rows[k].second.toStdString();
            }
            for (const QString& line : look.lines[k]) {
                QString shown = line;
                // Trailing spaces kept by the wrapping draw nothing and may hang over the edge, so
                // they are cut off before the width is measured.
                while (shown.endsWith(QLatin1Char(' ')))
                    shown.chop(1);
                EXPECT_LE(metrics.horizontalAdvance(shown), room) << shown.toStdString();
            }
            wrapped = wrapped || look.lines[k].size() > 1;
            lines += static_cast<int>(look.lines[k].size());
        }
        EXPECT_GE(look.rect.height(), 16 + lines * lineHeight) << look.path.toStdString();
        if (i + 1 < narrow.size()) {
            EXPECT_GT(narrow[i + 1].rect.top(), look.rect.bottom()) << look.path.toStdString();
        }
    }
    EXPECT_TRUE(wrapped);

    // The long look's name and LUT name are drawn on every one of their lines, inside the row.
    tree->scrollTo(longIndex);
    // The picture taken below holds just what the viewport shows, so the whole row has to be in
    // view; a line scrolled out could not be checked for ink.
    const auto longRowInView = [&] {
        const QRect shown = tree->visualRect(longIndex);
        return shown.top() >= 0 && shown.bottom() <= tree->viewport()->height();
    };
    ASSERT_TRUE(QTest::qWaitFor(longRowInView, 10000))
        << tree->visualRect(longIndex).top() << " " << tree->visualRect(longIndex).bottom() << " "
        << tree->viewport()->height();
    const QRect rect = tree->visualRect(longIndex);
    const QList<QStringList> lines = delegate->infoValueLines(longLook, tree->font(), rect.width());
    ASSERT_GT(lines[0].size(), 1);
    ASSERT_GT(lines.last().size(), 1);
    ASSERT_GE(rect.top(), 0);
    ASSERT_LE(rect.bottom(), tree->viewport()->height());
    // On a high-density screen the grabbed picture has more pixels than the viewport has units.
    // Scaling it back lets visualRect coordinates be used directly as pixel positions.
    const QImage shot = tree->viewport()->grab().toImage().scaled(tree->viewport()->size());
    const LookItemDelegate::ValueArea area = delegate->infoValueArea(longLook, tree->font(), rect.width());
    if (!area.underLabels) {
        EXPECT_EQ(area.left, 116 + labelWidth + 10);
    }
    const int valueLeft = rect.left() + area.left;
    // Looks for text in one line's band by comparing lightness, from 0 to 255, with a background
    // pixel near the right edge. The scan stops short of that sample. On a background of 40, text
    // at 200 differs by 160 and counts, while a shade of 70 differs by 30 and does not.
    const auto inked = [&](int top) {
        const QColor background = shot.pixelColor(rect.right() - 2, top + lineHeight / 2);
        for (int y = top; y < top + lineHeight; ++y)
            for (int x = valueLeft; x < rect.right() - 8; ++x)
                if (std::abs(shot.pixelColor(x, y).lightness() - background.lightness()) > 60)
                    return true;
        return false;
    };
    // Follows the delegate's layout down the row: 8 pixels of margin, then one step per line, with
    // an extra step for the label when values stand below it.
    int top = rect.top() + 8;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        top += area.underLabels ? lineHeight : 0;
        for (qsizetype j = 0; j < lines[k].size(); ++j, top += lineHeight)
            EXPECT_TRUE(inked(top)) << "row " << k << " line " << j;
    }
    // QRect::bottom() is the last pixel inside the rectangle, so the position just after the final
    // line may be one greater and still be within the row.
    EXPECT_LE(top, rect.bottom() + 1);

    // Narrower, the labels would leave a value a few characters: each value goes under its label, at the
    // panel's width, and one that fits that width stays on one line.
    window.resizeDocks({dock}, {300}, Qt::Horizontal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->viewport()->width() < 320; })) << tree->viewport()->width();
    ASSERT_TRUE(QTest::qWaitFor(rowsHoldTheirLines));
    for (const PaintedLook& look : paintedLooks(tree)) {
        const LookItemDelegate::ValueArea under = delegate->infoValueArea(look.path, tree->font(), look.rect.width());
        EXPECT_TRUE(under.underLabels) << look.rect.width();
        // Under the labels the label width no longer counts, and a fixed 138 pixels are taken off:
        // a row of 300 leaves 162 for the value, however long its label is.
        EXPECT_EQ(under.width, look.rect.width() - 138);
        const LookItemDelegate::InfoRows rows = delegate->lookInfoRows(look.path);
        int lines = static_cast<int>(rows.size());
        for (qsizetype k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(look.lines[k].join(QString()), rows[k].second);
            if (metrics.horizontalAdvance(rows[k].second) <= under.width) {
                EXPECT_EQ(look.lines[k].size(), 1) << rows[k].second.toStdString();
            }
            lines += static_cast<int>(look.lines[k].size());
        }
        EXPECT_GE(look.rect.height(), 16 + lines * lineHeight) << look.path.toStdString();
    }

    // Wider: every value fits on one line and the row is as short as its lines allow.
    window.resizeDocks({dock}, {1200}, Qt::Horizontal);
    // With one line per value the height is 16 plus the lines, but not below 100. Four rows of 16
    // pixels would give 80 and are raised to 100; seven give 128.
    const int wideHeight = std::max(100, 16 + rowCount * lineHeight);
    // Checked for equality and not just for a lower value, so a row that kept spare height from
    // the narrow layout fails. The height is polled because the new layout follows the resize with
    // a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return longRowHeight() == wideHeight && rowsHoldTheirLines(); }))
        << tree->viewport()->width() << " " << longRowHeight() << " " << wideHeight;
    for (const QStringList& value :
        delegate->infoValueLines(longLook, tree->font(), tree->visualRect(longIndex).width()))
        EXPECT_EQ(value.size(), 1) << value.join('|').toStdString();
    EXPECT_LT(wideHeight, narrowHeight);
}

TEST_F(LookLibraryManagerTest, TheBuiltInLibraryOpensFullyExpandedWithTheNameColumnOnly)
{
    // Adds a subfolder to the built-in library before the manager is created, since the shared
    // files put looks at its top level alone.
    library.writeLook("Grades/Night.qvk4", qvk4Look());
    createAndLoad();
    ASSERT_TRUE(waitUntilLoaded(manager->ulvoLooksModel(), library.file("Grades")));
    // The model is set again once Grades is loaded, so that the folder is already known when the
    // view opens its rows. The checks below look at the tree as this call leaves it.
    manager->ulvoLooksView()->setModel(manager->ulvoLooksProxy(), ulvoIndex(library.path()));
    EXPECT_TRUE(ulvoTree()->isExpanded(ulvoIndex(library.file("Grades"))));
    for (int column = 1; column < manager->ulvoLooksProxy()->columnCount(); ++column)
        EXPECT_TRUE(ulvoTree()->isColumnHidden(column)) << column;
}

} // namespace

#include "LookLibraryManagerTest.moc"
