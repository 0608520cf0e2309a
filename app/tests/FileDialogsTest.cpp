/*
 * Drives the widget-based Qt file dialogs from inside their own modal loop and checks what
 * FileDialogs returns, where each dialog starts and which folder AppSettings remembers. A test
 * first arms whenDialogShows() with a lambda, then makes the call that blocks in exec(); the
 * lambda runs from a timer in that loop, records the dialog's state in locals of the test and
 * closes it, which lets the blocked call return. The order matters: once the call blocks, nothing
 * else in the test can act. The fixture supplies a fresh folder tree, and the last tests run the
 * same scheme through VerificationManager.
 */
#include "QtPrinters.h"
#include "TestHome.h"

#include "Utils/AppSettings.h"
#include "Utils/FileDialogs.h"
#include "Managers/VerificationManager.h"
#include "Input/MxfClipSupport.h"
#include "QrvFrameWriter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QCheckBox>
#include <QMainWindow>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs `action` on the file dialog once it is the active modal widget, from inside its exec(). Gives up
// after a few seconds, so a dialog that never shows fails the test instead of leaving a timer behind.
void whenDialogShows(std::function<void(QFileDialog&)> action)
{
    // Must be called before the blocking dialog call. The action is copied, but what it captures
    // by reference belongs to the test, which is still inside the blocking call when the action
    // runs.
    auto* timer = new QTimer;
    // Shared rather than captured by value, because the lambda's call operator is const and the
    // count has to survive from one timeout to the next.
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, action] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A modal widget of another type also casts to null and counts as a miss. 1000 misses at 5
        // ms each give up after roughly five seconds, without running the action.
        if (dialog == nullptr && ++*ticks < 1000)
            return;
        // Stopped before the action, since actions may spin nested event loops (waiting for rows,
        // or a question box); a running timer would fire there and start the same action again.
        timer->stop();
        // Deleted later because this lambda is owned by the timer's connection; destroying the
        // timer here would destroy the captures still in use.
        timer->deleteLater();
        if (dialog != nullptr)
            action(*dialog);
    });
    timer->start(5);
}

// While it lives, answers every question box that becomes the active modal widget and notes its text.
class QuestionAnswerer {
public:
    // The answer has to be a button the box really has, because button() returns null for one it
    // lacks. Polling is needed as the box blocks in its own exec() while the caller waits.
    explicit QuestionAnswerer(QMessageBox::StandardButton answer)
    {
        QObject::connect(&mPoll, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->isHidden())
                return;
            // Noted before the click, which ends the box.
            asked << box->text();
            box->button(answer)->click();
        });
        mPoll.start(5);
    }
    // Declared ahead of the timer, so it is destroyed after it and no timeout can append to a dead
    // list. Callers copy it out before the answerer goes out of scope.
    QStringList asked;

private:
    QTimer mPoll;
};

// Through QDialog, whose accept() is public; the file dialog's override runs.
void accept(QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); }

// Accepts, and closes a dialog that stayed open (it entered a folder instead), so the caller sees nothing chosen.
void acceptOrGiveUp(QFileDialog& dialog)
{
    accept(dialog);
    // Without the reject the dialog's exec() would go on waiting and the test would hang instead
    // of failing its comparison.
    if (dialog.isVisible())
        dialog.reject();
}

// Selects the rows of the names in the dialog's list, as clicks do, once its folder has been read, then
// presses Open.
void selectRowsAndOpen(QFileDialog& dialog, const QString& folder, const QStringList& names)
{
    dialog.setDirectory(folder);
    // Found by the object name Qt gives the list in its own dialog; a native dialog has no such
    // child.
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    QModelIndexList rows;
    // The file system model reads folders in the background, so rows appear some time after
    // setDirectory(). qWaitFor() keeps processing events meanwhile, which the model needs in order
    // to deliver them.
    const bool read = QTest::qWaitFor([&] {
        // Each poll starts over; otherwise a row found in two polls would be counted twice and the
        // size comparison below could match too early or not at all.
        rows.clear();
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < list->model()->rowCount(root); ++r) {
            const QModelIndex row = list->model()->index(r, 0, root);
            if (names.contains(row.data().toString())) rows << row;
        }
        // Counts matches only, so the names must be distinct and exist in the folder. Asking for
        // "cards" and "A002.mov" waits until both rows are there.
        return rows.size() == names.size();
    }, 30000);
    EXPECT_TRUE(read) << "the dialog did not list " << names.join(", ").toStdString();
    // The Select flag adds to the selection without clearing it, so several rows end up selected
    // together.
    for (const QModelIndex& row : rows)
        list->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    // The button has to have been enabled by the selection, as a click on a disabled button does
    // nothing.
    EXPECT_TRUE(open->isEnabled());
    // Goes through the button rather than accept(), so that whatever the dialog connects to Open
    // is exercised too.
    open->click();
    if (dialog.isVisible())
        dialog.reject();
}

QString folderOf(const QFileDialog& dialog) { return dialog.directory().absolutePath(); }

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // The helpers look for a QFileDialog as the active modal widget and reach for its child
        // widgets, which works only with Qt's own dialog.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QDir().mkpath(home.dataDirectory());
        // The space and the non-ASCII letter make each test also check that such paths survive the
        // dialog and the settings unchanged.
        work = home.root() + QStringLiteral("/Grade Ünïcode");
        ASSERT_TRUE(QDir().mkpath(work + "/a/b"));
        ASSERT_TRUE(QDir().mkpath(work + "/looks"));
    }

    // Creates an empty file, or empties an existing one, and returns its full path. The parent
    // folder must exist already; the file is closed when the QFile goes out of scope.
    QString touch(const QString& relative) const
    {
        QFile file(work + "/" + relative);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }

    TestHome home;
    QString work;
};

TEST_F(FileDialogsTest, RememberStoresTheFolderOfAPath)
{
    FileDialogs::rememberLastUsedDirectory(touch("a/b/file.txt"));
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a/b");
    FileDialogs::rememberLastUsedDirectory(work + "/a"); // an existing folder is kept itself
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a");
    // The file does not exist but its folder does, as with a save target that is yet to be
    // written: the parent is stored.
    FileDialogs::rememberLastUsedDirectory(work + "/looks/not yet written.cube");
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/looks");
    // An empty path, which is what a cancelled dialog returns, leaves the stored folder alone.
    FileDialogs::rememberLastUsedDirectory(QString());
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/looks");
}

TEST_F(FileDialogsTest, FirstUseStartsInTheHomeFolderSetting)
{
    const QString chosen = touch("a/b/file.txt");
    QString startedIn;
    whenDialogShows([&](QFileDialog& dialog) {
        startedIn = folderOf(dialog);
        // An absolute path, so the file can be chosen although the dialog stands in the home
        // folder.
        dialog.selectFile(chosen);
        accept(dialog);
    });
    EXPECT_EQ(FileDialogs::getOpenFileName(nullptr, "Open", "Text (*.txt)"), chosen);
    EXPECT_EQ(startedIn, QDir::homePath());
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a/b");

    // The next dialog starts where the last choice was made.
    whenDialogShows([&](QFileDialog& dialog) {
        startedIn = folderOf(dialog);
        dialog.reject();
    });
    EXPECT_EQ(FileDialogs::getOpenFileName(nullptr, "Open", QString()), QString());
    EXPECT_EQ(startedIn, work + "/a/b");
}

TEST_F(FileDialogsTest, EmptyOrDeletedLastFolderFallsBackToTheHomeFolderSetting)
{
    AppSettings::setHomeDirectory(work + "/looks");
    // Two ways to have no usable last folder: none stored, and one stored that has since vanished.
    for (const QString& last : {QString(), work + "/deleted"}) {
        // The folder exists while it is being stored and is gone by the time the dialog opens.
        ASSERT_TRUE(QDir().mkpath(work + "/deleted"));
        AppSettings::setLastUsedDirectory(last);
        ASSERT_TRUE(QDir(work + "/deleted").removeRecursively());
        QString startedIn;
        whenDialogShows([&](QFileDialog& dialog) {
            startedIn = folderOf(dialog);
            dialog.reject();
        });
        EXPECT_EQ(FileDialogs::getExistingDirectory(nullptr, "Folder"), QString());
        EXPECT_EQ(startedIn, work + "/looks") << last.toStdString();
        // With nothing stored the setting reads as the home folder, work/looks. With a deleted
        // folder it still reads as that deleted path, so the fallback affects where the dialog
        // starts and does not rewrite the setting.
        EXPECT_EQ(AppSettings::lastUsedDirectory(), last.isEmpty() ? work + "/looks" : last); // cancel: unchanged
    }
}

TEST_F(FileDialogsTest, OpenFileNamesRemembersTheFirstPath)
{
    QDir().mkpath(work + "/c");
    const QString first = touch("a/b/one.txt");
    touch("a/b/two.txt");
    whenDialogShows([&](QFileDialog& dialog) {
        dialog.setDirectory(work + "/a/b");
        // Quoted names separated by spaces are how the dialog's name field expresses several
        // files.
        dialog.selectFile("\"one.txt\" \"two.txt\"");
        accept(dialog);
    });
    const QStringList paths = FileDialogs::getOpenFileNames(nullptr, "Open", QString());
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths.first(), first);
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a/b");
}

// Files, a folder, or both, typed in the name field or selected in the list: a folder is chosen, not entered,
// and the folder they are in is remembered.
TEST_F(FileDialogsTest, FilesOrFoldersTakesASelectedFolderAsWellAsFiles)
{
    QDir().mkpath(work + "/a/cards/A001");
    const QString clip = touch("a/A002.mov");
    const QString card = work + "/a/cards";
    struct Case {
        const char* what;
        QString typed;           // in the name field, or empty
        QStringList rows;        // selected in the list, when nothing is typed
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"a folder typed", "cards", {}, {card}},
        {"a folder and a file typed", "\"cards\" \"A002.mov\"", {}, {card, clip}},
        {"a file typed", "A002.mov", {}, {clip}},
        {"a folder row selected", {}, {"cards"}, {card}},
        {"a folder and a file row selected", {}, {"cards", "A002.mov"}, {card, clip}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set back for each case, since the previous one left work/a behind; otherwise the last
        // check of the loop would pass without anything being stored.
        AppSettings::setLastUsedDirectory(work + "/looks");
        QString startedIn;
        whenDialogShows([&](QFileDialog& dialog) {
            startedIn = folderOf(dialog);
            if (c.typed.isEmpty()) {
                selectRowsAndOpen(dialog, work + "/a", c.rows);
                return;
            }
            dialog.setDirectory(work + "/a");
            dialog.selectFile(c.typed);
            // If the dialog entered the typed folder instead of choosing it, it would stay open;
            // this closes it and the comparison then sees an empty list.
            acceptOrGiveUp(dialog);
        });
        QStringList chosen = FileDialogs::getOpenFilesOrFolders(nullptr, "Verify", "Clips (*.mov)");
        EXPECT_EQ(startedIn, work + "/looks");
        QStringList expected = c.expected;
        // The order of the chosen paths is not part of the check. Sorting turns the expected
        // {cards, A002.mov} into {A002.mov, cards}, as capitals sort first.
        chosen.sort();
        expected.sort();
        EXPECT_EQ(chosen, expected);
        EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a");
    }

    // Cancelled: nothing, and the last folder stays.
    whenDialogShows([&](QFileDialog& dialog) {
        // Browses elsewhere before cancelling, to show that merely visiting a folder does not make
        // it the remembered one.
        dialog.setDirectory(card);
        dialog.reject();
    });
    EXPECT_EQ(FileDialogs::getOpenFilesOrFolders(nullptr, "Verify", QString()), QStringList{});
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a");
}

TEST_F(FileDialogsTest, ExistingDirectoryStoresTheFolderItself)
{
    AppSettings::setLastUsedDirectory(work + "/a");
    whenDialogShows([&](QFileDialog& dialog) {
        // Nothing is selected, so accepting takes the folder the dialog stands in. That folder is
        // stored itself, not its parent work/a.
        dialog.setDirectory(work + "/a/b");
        accept(dialog);
    });
    EXPECT_EQ(FileDialogs::getExistingDirectory(nullptr, "Folder"), work + "/a/b");
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a/b");
}

TEST_F(FileDialogsTest, SaveProposesTheDefaultNameInTheLastFolder)
{
    AppSettings::setLastUsedDirectory(work + "/looks");
    QString startedIn;
    QStringList proposed;
    whenDialogShows([&](QFileDialog& dialog) {
        startedIn = folderOf(dialog);
        // Read before accepting, so it shows what the dialog proposes by itself: the bare default
        // name joined to the last folder.
        proposed = dialog.selectedFiles();
        accept(dialog);
    });
    EXPECT_EQ(FileDialogs::getSaveFileName(nullptr, "Save", QString(), "MyLook.qvk4"), work + "/looks/MyLook.qvk4");
    EXPECT_EQ(startedIn, work + "/looks");
    EXPECT_EQ(proposed, QStringList{work + "/looks/MyLook.qvk4"});

    // An absolute default name stays as it is.
    whenDialogShows([&](QFileDialog& dialog) {
        proposed = dialog.selectedFiles();
        accept(dialog);
    });
    // The last folder is work/looks at this point, so the result shows that the path in the
    // default name wins over it, and its folder is then remembered.
    EXPECT_EQ(FileDialogs::getSaveFileName(nullptr, "Save", QString(), work + "/a/b/Other.qvk4"),
              work + "/a/b/Other.qvk4");
    EXPECT_EQ(proposed, QStringList{work + "/a/b/Other.qvk4"});
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a/b");
}

TEST_F(FileDialogsTest, SaveWithSuffixGuaranteesTheExtension)
{
    struct Case {
        const char* typed;
        const char* result;
    };
    // A missing suffix is added, a matching one is kept in whatever case it was typed, and a
    // foreign one counts as part of the name: "grade.txt" becomes "grade.txt.cube".
    const std::vector<Case> cases = {
        {"grade", "grade.cube"}, {"grade.CUBE", "grade.CUBE"}, {"grade.txt", "grade.txt.cube"}};
    AppSettings::setLastUsedDirectory(work + "/looks");
    for (const Case& c : cases) {
        QString defaultSuffix;
        whenDialogShows([&](QFileDialog& dialog) {
            defaultSuffix = dialog.defaultSuffix();
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            dialog.selectFile(c.typed);
            accept(dialog);
        });
        EXPECT_EQ(FileDialogs::getSaveFileNameWithSuffix(nullptr, "Export", "Cube LUT (*.cube)", ".cube", QString()),
                  work + "/looks/" + c.result)
            << c.typed;
        // Passed in as ".cube" but read back without the dot, the form in which QFileDialog keeps
        // its default suffix.
        EXPECT_EQ(defaultSuffix, "cube");
    }
}

// The question before replacing is asked for the file that will be written, never for the typed name.
TEST_F(FileDialogsTest, SaveWithSuffixAsksBeforeReplacingTheFileItWrites)
{
    struct Case {
        const char* typed;
        const char* existing;
        QMessageBox::StandardButton answer;
        const char* question; // empty: none asked
        const char* result; // empty: the dialog stays open
    };
    // The third case is the telling one: "grade.txt" exists and is typed, yet the file to be
    // written is "grade.txt.cube", which does not exist, so no question may appear.
    const std::vector<Case> cases = {
        {"grade.txt", "grade.txt.cube", QMessageBox::No, "grade.txt.cube already exists.\nDo you want to replace it?",
            ""},
        {"grade.txt", "grade.txt.cube", QMessageBox::Yes, "grade.txt.cube already exists.\nDo you want to replace it?",
            "grade.txt.cube"},
        {"grade.txt", "grade.txt", QMessageBox::No, "", "grade.txt.cube"},
        {"grade", "grade.cube", QMessageBox::No, "grade.cube already exists.\nDo you want to replace it?", ""},
        {"grade.CUBE", "grade.CUBE", QMessageBox::Yes, "grade.CUBE already exists.\nDo you want to replace it?",
            "grade.CUBE"},
    };
    AppSettings::setLastUsedDirectory(work + "/looks");
    for (const Case& c : cases) {
        const QString existing = touch(QStringLiteral("looks/") + c.existing);
        QStringList asked;
        bool stayedOpen = false;
        whenDialogShows([&](QFileDialog& dialog) {
            dialog.selectFile(c.typed);
            {
                // Has to be polling before accept(), which returns only after the question box has
                // been answered. The inner scope ends the polling straight afterwards.
                QuestionAnswerer answerer(c.answer);
                accept(dialog);
                asked = answerer.asked;
            }
            // After No the dialog remains for another name, so it must be rejected here to let the
            // blocked call return an empty result.
            stayedOpen = dialog.isVisible();
            if (stayedOpen)
                dialog.reject();
        });
        const QString result
            = FileDialogs::getSaveFileNameWithSuffix(nullptr, "Export", "Cube LUT (*.cube)", ".cube", QString());
        EXPECT_EQ(result, *c.result == 0 ? QString() : work + "/looks/" + c.result) << c.typed << " " << c.existing;
        EXPECT_EQ(stayedOpen, *c.result == 0) << c.typed;
        EXPECT_EQ(asked, *c.question == 0 ? QStringList() : QStringList{QString::fromUtf8(c.question)})
            << c.typed << " " << c.existing;
        // A leftover would spoil later cases: with "grade.txt.cube" still there, the third case
        // would be asked a question. The assertion also shows that answering Yes did not itself
        // delete the file.
        ASSERT_TRUE(QFile::remove(existing));
    }
}

TEST_F(FileDialogsTest, SaveWithSuffixSelectsTheDefaultNameAndCancelChangesNothing)
{
    AppSettings::setLastUsedDirectory(work + "/looks");
    QStringList proposed;
    whenDialogShows([&](QFileDialog& dialog) {
        proposed = dialog.selectedFiles();
        dialog.reject();
    });
    EXPECT_EQ(FileDialogs::getSaveFileNameWithSuffix(nullptr, "Export", QString(), ".cube", "grade.cube"), QString());
    EXPECT_EQ(proposed, QStringList{work + "/looks/grade.cube"});
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/looks");
}

// The dialog with an option box: the box starts as the caller's value, and its state comes back only with an
// accepted name, which gets its suffix and is remembered; a cancel keeps the caller's value and folder.
TEST_F(FileDialogsTest, SaveWithSuffixAndAnOptionReturnsTheBoxOnlyWhenAccepted)
{
    struct Case {
        bool before;
        bool tick; // the state the user leaves the box in
        bool accepted;
        bool after;
        const char* result; // empty: cancelled
    };
    // The fourth case ticks the box and then cancels: the caller's false must stay false. The
    // fifth is its mirror, unticking and cancelling with true kept.
    const std::vector<Case> cases = {{false, true, true, true, "shot.tif"}, {true, false, true, false, "shot.tif"},
        {true, true, true, true, "shot.tif"}, {false, true, false, false, ""}, {true, false, false, true, ""}};
    AppSettings::setLastUsedDirectory(work + "/looks");
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the check below fails if the dialog or
        // its box never appeared.
        bool shownChecked = !c.before;
        whenDialogShows([&](QFileDialog& dialog) {
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("SaveDialogOption"));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QStringLiteral("Include overlays"));
            shownChecked = box->isChecked();
            box->setChecked(c.tick);
            // Typed without a suffix; of the two accepted ones the first is added, giving
            // "shot.tif".
            dialog.selectFile(QStringLiteral("shot"));
            if (c.accepted)
                accept(dialog);
            else
                dialog.reject();
        });
        bool option = c.before;
        // Blocks until the lambda above has closed the dialog; only afterwards does the option
        // hold its final value.
        const QString result = FileDialogs::getSaveFileNameWithSuffix(nullptr, "Snapshot", "TIFF (*.tif *.tiff)",
            QStringList{QStringLiteral(".tif"), QStringLiteral(".tiff")}, QString(), QStringLiteral("Include overlays"),
            &option);
        EXPECT_EQ(shownChecked, c.before) << c.before << c.tick << c.accepted;
        EXPECT_EQ(option, c.after) << c.before << c.tick << c.accepted;
        EXPECT_EQ(result, *c.result == 0 ? QString() : work + "/looks/" + c.result) << c.before << c.tick << c.accepted;
        EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/looks");
    }
}

} // namespace

// The verification's dialogs are the application's: over its window, starting in the last folder, the other
// copy beside the first clip, and the folder chosen remembered.
TEST_F(FileDialogsTest, VerificationDialogsStartInTheLastFolderOverTheWindowAndRemember)
{
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"))->setObjectName(QStringLiteral("FileMenu"));
    VerificationManager manager(nullptr);
    manager.init(&window);
    AppSettings::setLastUsedDirectory(work + "/looks");
    QDir().mkpath(work + "/cards");

    QString startedIn;
    QWidget* over = nullptr;
    whenDialogShows([&](QFileDialog& dialog) {
        startedIn = folderOf(dialog);
        over = dialog.parentWidget();
        // Moves away before cancelling, so the starting folder recorded above is the one the
        // dialog opened with.
        dialog.setDirectory(work + "/cards");
        dialog.reject();
    });
    manager.onChooseHashListFolder(false);
    EXPECT_EQ(startedIn, work + "/looks");
    EXPECT_EQ(over, &window);

    const QString clip = touch("a/b/A001.mov");
    startedIn.clear();
    whenDialogShows([&](QFileDialog& dialog) {
        startedIn = folderOf(dialog);
        dialog.reject();
    });
    manager.onCompareRequested({clip});
    // The last folder was set to work/looks, so work/a/b can only have come from the clip's own
    // path.
    EXPECT_EQ(startedIn, work + "/a/b");

    whenDialogShows([&](QFileDialog& dialog) {
        dialog.setDirectory(work + "/a/b");
        dialog.selectFile(QStringLiteral("A001.mov"));
        accept(dialog);
    });
    // Only the remembered folder is checked here; the test does not wait for any result about the
    // empty clip file.
    manager.onChooseClipsToVerify();
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work + "/a/b");
}

// File > Verify… on a folder: one job checks every clip under it (MXF clips and frame folders, nested), and
// nothing beside it.
TEST_F(FileDialogsTest, VerifyOnAFolderChosenInTheDialogChecksEveryClipUnderIt)
{
    const QString card = work + "/Card 01";
    // The folder for the frames is nested two levels down, so the clips are found only if the
    // search descends below the chosen folder.
    ASSERT_TRUE(QDir().mkpath(card + "/CLIPS/A001C002"));
    const QString mxf = card + "/CLIPS/A001C001.mxf";
    DalvLib::Testing::writeMxfClip(mxf.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 3));
    const QString frames = card + "/CLIPS/A001C002";
    DalvTools::writeClip(frames.toStdString(), DalvTools::QrvFrameDescription{}, 3);
    // An ordinary file among the clips, which must turn up in neither of the reported lists.
    touch("Card 01/notes.txt");
    // A real clip next to the chosen folder: if the search took in the parent, this one would show
    // up among the results.
    const QString beside = work + "/B001C001.mxf";
    DalvLib::Testing::writeMxfClip(beside.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 3));

    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"))->setObjectName(QStringLiteral("FileMenu"));
    VerificationManager manager(nullptr);
    manager.init(&window);
    // Connected before the dialog opens, so the signal is caught however early the job finishes.
    QSignalSpy verified(&manager, &VerificationManager::clipsVerified);
    whenDialogShows([&](QFileDialog& dialog) { selectRowsAndOpen(dialog, work, {"Card 01"}); });
    manager.onChooseClipsToVerify();
    // The job reports after the call has returned, so events must be processed until the signal
    // arrives. Asserting here also protects the at(0) below from an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verified.isEmpty(); }, 30000)) << "no job was started for the folder";
    // Only the first signal is read. Were the folder split into one job per clip, this list would
    // hold a single path and the comparison would fail.
    QStringList passed = verified.at(0).at(0).toStringList();
    passed.sort();
    EXPECT_EQ(passed, (QStringList{mxf, frames}));
    EXPECT_EQ(verified.at(0).at(1).toStringList(), QStringList{});
    // The folder containing the chosen card is remembered, not the card itself.
    EXPECT_EQ(AppSettings::lastUsedDirectory(), work);
}
