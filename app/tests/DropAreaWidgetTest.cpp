/*
 * Drives the drop area with synthetic drag and drop events and checks which files become rows,
 * what the warning says and which signals go out. The fixture shows a real widget, finds its drop
 * zone, table and warning label as children, and writes eight files keyed by their first letter.
 * Tests that expect rows set a file limit first, since no file is taken without one. Results are
 * read back through attachments(), the label and signal spies, and tests that open a dialog run it
 * through driveModal.
 */
#include "AttachmentTestSupport.h"
#include "DialogSupport.h"
#include "QtPrinters.h"
#include "StyleSupport.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/DropArea/DropAreaLabel.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropTableView.h"
#include "Presentation/Widgets/FadingLabel.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Sends a drag that enters the widget and drops there, as a file manager does.
void dropData(QWidget* target, const QMimeData* data)
{
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Qt offers a drop only to a widget that accepted the enter. A failure here returns from this
    // helper alone; the calling test carries on.
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent calls the handlers directly, so the widget has dealt with the drop by the time
    // this function returns.
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

// The mime data is a temporary that lives to the end of the full expression, so it outlasts all
// the events that point to it.
void dropOn(QWidget* target, const QStringList& paths) { dropData(target, fileUrls(paths).get()); }

// Reduces the rows to their paths in table order, for comparison with a plain list.
QStringList paths(const QList<DropAreaAttachment>& rows)
{
    QStringList result;
    for (const DropAreaAttachment& row : rows)
        result << row.path;
    return result;
}

class DropAreaWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        // The browse test fills in and accepts the file dialog as a widget, which needs Qt's own
        // dialog rather than the platform's.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        area = std::make_unique<DropAreaWidget>(nullptr);
        area->resize(500, 300);
        area->show();
        // These children belong to the area and die with it. findChild gives null when there is no
        // match, hence the asserts.
        zone = area->findChild<DropAreaLabel*>();
        table = area->findChild<DropTableView*>();
        warning = area->findChild<FadingLabel*>();
        ASSERT_NE(zone, nullptr);
        ASSERT_NE(table, nullptr);
        ASSERT_NE(warning, nullptr);
        // The path returned for a.txt is stored under "a", so file("a") finds it. An unknown
        // letter would give an empty string.
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "p.txt", "q.txt", "r.txt"})
            made[QString::fromLatin1(name).left(1)] = files.write(name);
    }

    QString file(const char* letter) const { return made.value(QString::fromLatin1(letter)); }
    // Names the Active group so that the answer doesn't depend on whether the test window has the
    // focus.
    QColor warningColour() const { return warning->palette().color(QPalette::Active, QPalette::WindowText); }
    QAbstractAnimation* fade() const { return warning->findChild<QPropertyAnimation*>(); }
    // Call this only while the label carries an opacity effect, because the cast result is used
    // directly.
    double opacity() const { return qobject_cast<QGraphicsOpacityEffect*>(warning->graphicsEffect())->opacity(); }

    TestHome home;
    // Built from home.root(), so home must be declared first. Destruction runs in reverse, which
    // removes the widget before the files and the home it works on.
    AttachmentFiles files{home.root()};
    QHash<QString, QString> made;
    std::unique_ptr<DropAreaWidget> area;
    DropAreaLabel* zone = nullptr;
    DropTableView* table = nullptr;
    FadingLabel* warning = nullptr;
};

TEST_F(DropAreaWidgetTest, StartsEmptyWithTableAndWarningHidden)
{
    EXPECT_TRUE(table->isHidden());
    EXPECT_TRUE(warning->isHidden());
    EXPECT_EQ(warning->text(), "Warning");
    // Orange is the resting colour, in place before any warning has been shown.
    EXPECT_EQ(warningColour(), QColor(255, 127, 0));
    EXPECT_EQ(zone->backgroundRole(), QPalette::Midlight);
    EXPECT_TRUE(zone->acceptDrops());
    EXPECT_TRUE(area->attachments().isEmpty());
    const QLabel* text = zone->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "<html><head/><body><p>Drop items here or <a href=\"filepicker:open\" "
                            "style=\" color:#009fff;\">Browse Files</a></p></body></html>");
    // The info button stays hidden until setInfoDialog supplies a box.
    EXPECT_TRUE(zone->findChild<QToolButton*>()->isHidden());
}

TEST_F(DropAreaWidgetTest, DropAddsUpToTheLimitAndWarnsForTheRest)
{
    area->setMaxFiles(3);
    QSignalSpy dropped(area.get(), &DropAreaWidget::filesDropped);
    QSignalSpy added(area.get(), &DropAreaWidget::rowsAdded);
    // Five files meet a limit of three: a, b and c become rows, d raises the warning, and neither
    // d nor e appears in filesDropped.
    dropOn(zone, {file("a"), file("b"), file("c"), file("d"), file("e")});

    EXPECT_EQ(paths(area->attachments()), (QStringList{file("a"), file("b"), file("c")}));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped[0][0].toStringList(), (QStringList{file("a"), file("b"), file("c")}));
    ASSERT_EQ(added.count(), 3);
    // Each added row sends its own signal with the row count reached so far, so the third one
    // carries 3.
    EXPECT_EQ(added[2][0].toInt(), 3);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), "Maximum number of files exceeded.");
    EXPECT_EQ(warningColour(), QColor(255, 127, 0));
    EXPECT_TRUE(table->isVisible());
}

TEST_F(DropAreaWidgetTest, ADuplicateWarnsAndStillCountsTowardTheLimit)
{
    area->setMaxFiles(3);
    dropOn(zone, {file("p"), file("q")});
    ASSERT_EQ(area->attachments().size(), 2);
    EXPECT_TRUE(warning->isHidden());

    QSignalSpy dropped(area.get(), &DropAreaWidget::filesDropped);
    dropOn(zone, {file("p")});
    EXPECT_EQ(warning->text(), "Files can only be attached once.");
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(area->attachments().size(), 2);

    // Two rows plus the repeated p fill the three places, so r is one too many although the table
    // holds only two rows. The limit message replaces the one about duplicates.
    dropOn(zone, {file("p"), file("r")});
    EXPECT_EQ(warning->text(), "Maximum number of files exceeded.");
    EXPECT_EQ(paths(area->attachments()), (QStringList{file("p"), file("q")}));
    ASSERT_EQ(dropped.count(), 2);
    // The repeated p got past the limit and is announced even though it made no new row; r is left
    // out.
    EXPECT_EQ(dropped[1][0].toStringList(), QStringList{file("p")});
}

TEST_F(DropAreaWidgetTest, DropsOntoTheTableGoThroughTheSameRules)
{
    area->setMaxFiles(3);
    dropOn(zone, {file("a")});
    ASSERT_TRUE(table->isVisible());
    // Drops reach a table through its viewport. One row plus a and b makes three, which leaves c
    // over the limit.
    dropOn(table->viewport(), {file("a"), file("b"), file("c")}); // a takes a place, though not a row
    EXPECT_EQ(paths(area->attachments()), (QStringList{file("a"), file("b")}));
    EXPECT_EQ(warning->text(), "Maximum number of files exceeded.");
}

TEST_F(DropAreaWidgetTest, FilterDropsOtherSuffixesSilently)
{
    area->setMaxFiles(5);
    area->setFileFilter("LUT files (*.cube)");
    EXPECT_EQ(zone->acceptedSuffixes(), QStringList{"cube"});
    const QString lower = files.write("x.cube");
    // Suffixes match whatever their case, while the two paths still count as different
    // attachments.
    const QString upper = files.write("X.CUBE");
    QSignalSpy dropped(area.get(), &DropAreaWidget::filesDropped);
    QSignalSpy changed(area.get(), &DropAreaWidget::dropModelChanged);

    // When the filter leaves nothing, the drop has no effect at all: no signal, no model change
    // and no warning.
    dropOn(zone, {file("a"), file("b")});
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(warning->isHidden());

    dropOn(zone, {file("a"), lower, upper});
    EXPECT_EQ(paths(area->attachments()), (QStringList{lower, upper}));
}

TEST_F(DropAreaWidgetTest, FilterSuffixesComeFromEveryPattern)
{
    // Suffixes are kept in lower case and in the order of the patterns, so *.PNG is stored as png.
    zone->setFileFilter("Attachments (*.txt *.json *.jpg *.PNG)");
    EXPECT_EQ(zone->acceptedSuffixes(), (QStringList{"txt", "json", "jpg", "png"}));
    // The paths are treated as plain text. b.TXT matches txt, and a name without a suffix fails as
    // soon as the list has entries.
    EXPECT_EQ(zone->filterBySuffix({"/a/b.TXT", "/a/c.zip", "/a/d.png", "/a/noext"}),
              (QStringList{"/a/b.TXT", "/a/d.png"}));
    // A bare * yields no suffix, and an empty list lets every path through, even one without a
    // suffix.
    zone->setFileFilter("All Files (*)");
    EXPECT_TRUE(zone->acceptedSuffixes().isEmpty());
    EXPECT_EQ(zone->filterBySuffix({"/a/noext", "/a/c.zip"}), (QStringList{"/a/noext", "/a/c.zip"}));
}

TEST_F(DropAreaWidgetTest, UrlsThatNameNoLocalFileTakeNoPlace)
{
    // With room for a single file, a.txt would be refused if the web address ahead of it used up
    // the place.
    area->setMaxFiles(1);
    QMimeData data;
    data.setUrls({QUrl("https://example.com/report.txt"), QUrl::fromLocalFile(file("a"))});
    QSignalSpy dropped(area.get(), &DropAreaWidget::filesDropped);
    dropData(zone, &data);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped[0][0].toStringList(), QStringList{file("a")});
    EXPECT_TRUE(warning->isHidden());
}

TEST_F(DropAreaWidgetTest, WithoutALimitEveryDropStopsAtItsFirstFile)
{
    // No limit was set, and the starting value leaves no room even for one file, so the first drop
    // gives a warning instead of a row.
    dropOn(zone, {file("a")});
    EXPECT_TRUE(area->attachments().isEmpty());
    EXPECT_EQ(warning->text(), "Maximum number of files exceeded.");
}

TEST_F(DropAreaWidgetTest, DragBackgroundFollowsEnterAndLeave)
{
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &refused);
    EXPECT_FALSE(refused.isAccepted());
    // The highlight shows that a drag is over the zone, not that its data is welcome: refused text
    // turns it on as well. No leave is sent before the next enter, so the role is still Highlight
    // then.
    EXPECT_EQ(zone->backgroundRole(), QPalette::Highlight);
    QDragLeaveEvent leave;

    const std::unique_ptr<QMimeData> urls = fileUrls({file("a")});
    QDragEnterEvent accepted(QPoint(5, 5), Qt::CopyAction, urls.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_EQ(zone->backgroundRole(), QPalette::Highlight);
    // Only the leave puts the resting background back.
    QApplication::sendEvent(zone, &leave);
    EXPECT_EQ(zone->backgroundRole(), QPalette::Midlight);
}

TEST_F(DropAreaWidgetTest, TableShowsWithRowsAndEachChangeIsAnnounced)
{
    area->setMaxFiles(5);
    area->setOptionItems({"Rec.709", "P3"}, {});
    QSignalSpy added(area.get(), &DropAreaWidget::rowsAdded);
    QSignalSpy removed(area.get(), &DropAreaWidget::rowsRemoved);
    QSignalSpy changed(area.get(), &DropAreaWidget::dropModelChanged);

    // One shared list shows how different signals interleave, which separate spies can't.
    QStringList order;
    QObject::connect(area.get(), &DropAreaWidget::rowsAdded, [&](int rows) { order << QString("added %1").arg(rows); });
    QObject::connect(area.get(), &DropAreaWidget::rowsRemoved, [&](int rows) { order << QString("removed %1").arg(rows); });
    QObject::connect(area.get(), &DropAreaWidget::filesDropped, [&] { order << "dropped"; });
    QObject::connect(area.get(), &DropAreaWidget::dropModelChanged, [&] { order << "changed"; });

    dropOn(zone, {file("a"), file("b")});
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(added.count(), 2);
    // The area's own connection to dropModelChanged was made first, so its "changed" is recorded
    // before the signal that caused it.
    EXPECT_EQ(order, (QStringList{"changed", "added 1", "changed", "added 2", "changed", "dropped"}));
    const int afterDrop = changed.count();

    order.clear();
    area->removeFile(file("a"));
    ASSERT_EQ(removed.count(), 1);
    // The argument is the number of rows left, not the number removed: 1 once a is gone, and 0
    // after b.
    EXPECT_EQ(removed[0][0].toInt(), 1);
    EXPECT_EQ(order, (QStringList{"changed", "removed 1"}));
    EXPECT_GT(changed.count(), afterDrop);
    EXPECT_TRUE(table->isVisible());

    const int beforeChoice = changed.count();
    // With a removed, b is now row 0. Editing its option cell counts as one model change and shows
    // up in attachments().
    table->fileModel()->setData(table->fileModel()->index(0, DropFileTableModel::OptionColumn), "P3");
    EXPECT_EQ(changed.count(), beforeChoice + 1);
    EXPECT_EQ(area->attachments()[0].option.toString(), "P3");

    area->removeFile(file("b"));
    EXPECT_EQ(removed[1][0].toInt(), 0);
    // The table hides again once its last row is gone.
    EXPECT_TRUE(table->isHidden());
}

TEST_F(DropAreaWidgetTest, ErrorWarningsAreRedAndHidingIsImmediate)
{
    area->setWarningText("Sending failed");
    // The first argument shows or hides the label and the second picks the error colour, so false,
    // false also brings orange back.
    area->setWarningVisible(true, true);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), "Sending failed");
    EXPECT_EQ(warningColour(), QColor(255, 0, 0));
    // The red is set for the Disabled group too, so an error keeps its colour while the label is
    // disabled.
    EXPECT_EQ(warning->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(255, 0, 0));
    area->setWarningVisible(false, false);
    EXPECT_TRUE(warning->isHidden());
    EXPECT_EQ(warningColour(), QColor(255, 127, 0));
}

TEST_F(DropAreaWidgetTest, ANewAcceptableDropHidesTheWarningAtOnce)
{
    area->setMaxFiles(2);
    // The first a becomes a row and the second is a duplicate, which raises the warning. Together
    // they use both places of this drop.
    dropOn(zone, {file("a"), file("a")});
    ASSERT_TRUE(warning->isVisible());
    // Places are counted afresh from the rows at each drop. The earlier duplicate no longer costs
    // one, so one row plus b fits the limit of two.
    dropOn(zone, {file("b")});
    EXPECT_TRUE(warning->isHidden());
    EXPECT_EQ(area->attachments().size(), 2);
}

// The one test that waits: the warning's real three seconds. The fade itself is stepped by hand.
TEST_F(DropAreaWidgetTest, AWarningStaysThreeSecondsThenFadesWithinOne)
{
    area->setMaxFiles(1);
    // Started before the drop, so the elapsed time covers the whole delay.
    QElapsedTimer clock;
    clock.start();
    dropOn(zone, {file("a"), file("b")});
    ASSERT_TRUE(warning->isVisible());
    EXPECT_EQ(opacity(), 1.0);
    ASSERT_NE(fade(), nullptr);
    EXPECT_EQ(fade()->duration(), 1000);

    // qWaitFor keeps processing events and returns false on timeout, so false here means that the
    // fade hadn't begun within 2.8 seconds.
    EXPECT_FALSE(QTest::qWaitFor([&] { return fade()->state() == QAbstractAnimation::Running; }, 2800));
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(opacity(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade()->state() == QAbstractAnimation::Running; }, 3000));
    EXPECT_GE(clock.elapsed(), 3000);
    // Halfway through 1000 ms the opacity is 0.5, so the fade is linear. No events are processed
    // between these lines, so the running animation doesn't move on by itself.
    fade()->setCurrentTime(500);
    EXPECT_NEAR(opacity(), 0.5, 1e-9);
    EXPECT_TRUE(warning->isVisible());
    // Reaching the end finishes the animation, and that is what hides the label.
    fade()->setCurrentTime(1000);
    EXPECT_TRUE(warning->isHidden());
}

TEST_F(DropAreaWidgetTest, BrowseLinkAddsThePickedFiles)
{
    area->setMaxFiles(4);
    QString caption;
    QStringList filters;
    driveModal(
        [&] {
            // Blocks until the dialog closes, which is why the dialog is handled in the second
            // function.
            zone->onLinkActivated("filepicker:open");
            return 0;
        },
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // A failure leaves just this lambda, with the dialog still open; the time limit in
            // driveModal then rejects it.
            ASSERT_NE(dialog, nullptr);
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
            dialog->setDirectory(files.folder());
            // Several names go in as quoted strings separated by spaces, the form that the name
            // field of Qt's dialog accepts.
            dialog->selectFile("\"a.txt\" \"b.txt\"");
            // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the
            // file dialog's own version still runs through the base pointer.
            static_cast<QDialog*>(dialog)->accept();
        });
    EXPECT_EQ(caption, "Select one or more files to open");
    EXPECT_EQ(filters, QStringList{"All Files (*)"});
    EXPECT_EQ(paths(area->attachments()), (QStringList{file("a"), file("b")}));
}

TEST_F(DropAreaWidgetTest, CancellingTheDialogChangesNothing)
{
    area->setMaxFiles(4);
    QSignalSpy zoneDropped(zone, &DropAreaLabel::filesDropped);
    QSignalSpy dropped(area.get(), &DropAreaWidget::filesDropped);
    driveModal(
        [&] {
            zone->onLinkActivated("filepicker:open");
            return 0;
        },
        [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    // The zone reports a cancelled dialog as an empty list. The area takes that as nothing dropped
    // and passes on neither a signal nor a warning.
    ASSERT_EQ(zoneDropped.count(), 1);
    EXPECT_TRUE(zoneDropped[0][0].toStringList().isEmpty());
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_TRUE(warning->isHidden());

    zone->onLinkActivated("https://example.com"); // not the picker link
    EXPECT_EQ(zoneDropped.count(), 1);
}

TEST_F(DropAreaWidgetTest, InfoButtonRunsTheCallersBox)
{
    // The box stays on the test's stack and the area is given its address, so it has to exist for
    // as long as the button may open it.
    CustomMessageBox box(CustomMessageBox::Information, "About attachments", "Text files only", nullptr);
    area->setInfoDialog(&box);
    auto* button = zone->findChild<QToolButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden());
    bool shown = false;
    driveModal(
        [&] {
            button->click();
            return 0;
        },
        [&](QWidget* modal) {
            // Comparing addresses proves that the button opened this very box and not another one
            // with the same text.
            shown = modal == &box;
            box.reject();
        });
    EXPECT_TRUE(shown);
}

} // namespace
