/*
 * Drives the batch look export dock the way a user does, with drag events, button clicks and
 * scripted answers to modal dialogs, and checks the widgets and the job that results. Dropped LUTs
 * and chosen colour spaces become the presenter's pending job, and the start button passes it
 * through the save dialog to a job starter. The fixture swaps that starter for ScriptedJobs, so an
 * export lasts until the test finishes its promise and its progress, cancel and failure can be
 * stepped through. Two tests differ: one runs a job on a worker thread, the other lets a second
 * manager write a real archive.
 */
#include "AttachmentTestSupport.h"
#include "ModalScript.h"
#include "QtPrinters.h"
#include "StyleSupport.h"

#include "Core/Look/Types.h"
#include "Managers/BatchLookExportManager.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/DropArea/DropAreaLabel.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropTableView.h"
#include "Presentation/LookExport/BatchLookExportDockWidget.h"
#include "Presentation/LookExport/BatchLookExportPresenter.h"
#include "Presentation/LookExport/BatchLookExportView.h"
#include "Presentation/LookExport/CustomLutMetadataDialog.h"
#include "Presentation/Widgets/FadingLabel.h"
#include "Utils/AppSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPromise>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <memory>

using DalvQt::ErrorCode;
using DalvQt::Look::LookExportJob;
namespace Types = DalvQt::Types;

namespace {

// Follows the order Qt uses for a real drag: the drop is sent only if the target accepted the
// enter event, so refused files never reach it.
void dropOn(QWidget* target, const QStringList& paths)
{
    // The events hold only a raw pointer to the data, so it has to live until both have been sent.
    const std::unique_ptr<QMimeData> data = fileUrls(paths);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Searches all descendants, so it finds the title and text of a message box however deeply they
// are nested.
QStringList labelTexts(QWidget* widget)
{
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// Needs the exact text and returns the first match, or nullptr when there is none; callers check
// for that.
QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The step keeps only the pointer, so pass a string literal or text that outlives the script. A
// failed assertion inside it leaves the step, not the test, and the modal then stays open.
std::function<void(QWidget*)> clickOn(const char* text)
{
    return [text](QWidget* modal) {
        QPushButton* button = buttonWithText(modal, QString::fromUtf8(text));
        ASSERT_NE(button, nullptr) << text << " in " << modal->metaObject()->className();
        button->click();
    };
}

// Types the path into the save dialog and accepts it; the dialog's caption goes to caption.
std::function<void(QWidget*)> saveAs(const QString& path, QString* caption = nullptr)
{
    // The path is copied into the step, but caption is a plain pointer and must still be valid
    // when the dialog opens.
    return [path, caption](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        if (caption)
            *caption = dialog->windowTitle();
        // This is the object name of the name field in Qt's own file dialog, so it is found only
        // while native dialogs are turned off, as SetUp does.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // QFileDialog makes accept() protected. Calling it through QDialog compiles, and being
        // virtual it still runs the file dialog's own checks.
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Jobs that run until the test finishes their promise.
struct ScriptedJobs {
    // Grows in step with promises: the same index in both means the same export.
    std::vector<LookExportJob> started;
    // Held by pointer because a QPromise cannot be copied, and so that a reference to one stays
    // valid when the vector grows.
    std::vector<std::shared_ptr<QPromise<DalvQt::Result>>> promises;

    // The starter captures this, so the struct must stay where it is for as long as the presenter
    // may start jobs.
    BatchLookExportPresenter::JobStarter starter()
    {
        return [this](const LookExportJob& job) {
            started.push_back(job);
            auto promise = std::make_shared<QPromise<DalvQt::Result>>();
            // From here the returned future counts as running, which keeps the presenter exporting
            // until the test calls finish().
            promise->start();
            // One step for each creative LUT and one more to end on: one LUT gives the range 0 to
            // 2, eight give 0 to 9.
            promise->setProgressRange(0, static_cast<int>(job.cmtLuts.size()) + 1);
            promises.push_back(promise);
            return promise->future();
        };
    }
};

// Builds a shown main window with the export dock in it and looks up the widgets the tests use. A
// lookup that fails in SetUp stops the test before its body runs.
class BatchLookExportPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        // The scripted steps can reach only dialogs made of Qt widgets, so the platform's save
        // dialog must not be used.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QDir().mkpath(home.dataDirectory());
        AppSettings::setLastUsedDirectory(files.folder());
        window = std::make_unique<QMainWindow>();
        window->resize(1400, 900);
        manager = std::make_unique<BatchLookExportManager>();
        manager->init(window.get());
        window->show();
        dock = manager->dock();
        ASSERT_NE(dock, nullptr);
        view = dock->view();
        presenter = manager->presenter();
        // Set before a test can click anything, so exports through this presenter reach
        // ScriptedJobs and write no archive.
        presenter->setJobStarter(jobs.starter());
        for (const char* name : {"UlvoCmtDropArea", "CustomCmtDropArea", "DrtSdrDropArea", "DrtHdrDropArea"}) {
            areas[name] = view->findChild<DropAreaWidget*>(QString::fromLatin1(name));
            ASSERT_NE(areas[name], nullptr) << name;
        }
        // The first button is only a fallback, and nullptr if there are none; the loop replaces it
        // with the one that has the right tool tip.
        exportButton = dock->findChildren<QToolButton*>().value(0);
        for (QToolButton* button : dock->findChildren<QToolButton*>()) {
            if (button->toolTip() == "Batch Export Look")
                exportButton = button;
        }
        startButton = view->findChildren<QPushButton*>().value(0);
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            // Found by its default flag and not by its text, which changes between "Start Export"
            // and "Cancel".
            if (button->isDefault())
                startButton = button;
        }
        colorManagement = dock->findChild<QComboBox*>(QStringLiteral("ColorManagementComboBox"));
        ASSERT_NE(colorManagement, nullptr);
    }

    void TearDown() override
    {
        // Ends exports a test left open, so that none is still running when the presenter goes.
        // Finishing a promise a second time does nothing.
        for (auto& promise : jobs.promises)
            promise->finish();
        // Delivers the finished notifications while the window and the presenter still exist.
        QCoreApplication::processEvents();
    }

    // A header without table rows is enough for the drop areas. The test that writes a real
    // archive makes a complete cube of its own.
    QString lut(const QString& name) { return files.write(name, "LUT_3D_SIZE 2\n"); }
    // The label inside the area is the widget that takes the drag, so the events go there and not
    // to the area itself.
    void drop(const char* area, const QStringList& paths) { dropOn(areas[area]->findChild<DropAreaLabel*>(), paths); }
    DropFileTableModel* model(const char* area) { return areas[area]->findChild<DropTableView*>()->fileModel(); }
    // Sets the option cell through the model, which spares the tests from opening an editor in the
    // table.
    void setOption(const char* area, int row, const QString& text)
    {
        model(area)->setData(model(area)->index(row, DropFileTableModel::OptionColumn), text);
    }
    FadingLabel* warning(const char* area) { return areas[area]->findChild<FadingLabel*>(); }
    // Reached through the progress bar, whose parent also holds the status label and carries the
    // opacity effect used for fading.
    QWidget* progressWidget() { return view->findChild<QProgressBar*>()->parentWidget(); }
    QLabel* statusLabel() { return progressWidget()->findChild<QLabel*>(); }
    // True only when both ways to start are enabled. Its negation does not show that both are off,
    // so tests that need that check each button.
    bool exportEnabled() { return exportButton->isEnabled() && startButton->isEnabled(); }
    // Index 1 is "Custom"; index 0 is the "Ulvo" page the dock starts on.
    void chooseCustom() { colorManagement->setCurrentIndex(1); }
    // A complete custom pair: both display areas filled and their colour spaces chosen.
    void fillPair()
    {
        drop("DrtSdrDropArea", {lut("sdr.cube")});
        drop("DrtHdrDropArea", {lut("hdr.cube")});
        setOption("DrtSdrDropArea", 0, "Rec.709-D65");
        setOption("DrtHdrDropArea", 0, "Rec.2100 / PQ");
    }
    // Starts an Ulvo export of one LUT into looks.zip through the save dialog.
    void startUlvoExport()
    {
        drop("UlvoCmtDropArea", {lut("warm.cube")});
        // The path has no suffix on purpose: the resulting job must name looks.zip, which shows
        // that the export adds it.
        runModalScript([this] { startButton->click(); }, {saveAs(files.folder() + "/looks")});
    }

    // The declaration order matters: files needs home, and the manager, declared after the window,
    // is destroyed before it.
    TestHome home;
    AttachmentFiles files{home.root()};
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<BatchLookExportManager> manager;
    BatchLookExportDockWidget* dock = nullptr;
    BatchLookExportView* view = nullptr;
    BatchLookExportPresenter* presenter = nullptr;
    ScriptedJobs jobs;
    // Looking up a name that SetUp did not store would insert a null pointer, which the helpers
    // then dereference, so use only the four object names listed there.
    std::map<std::string, DropAreaWidget*> areas;
    QToolButton* exportButton = nullptr;
    QPushButton* startButton = nullptr;
    QComboBox* colorManagement = nullptr;
};

TEST_F(BatchLookExportPanelTest, StartsOnTheUlvoPageWithExportDisabled)
{
    EXPECT_EQ(dock->objectName(), "BatchLookExportDock");
    EXPECT_EQ(dock->windowTitle(), "Batch Export Look");
    EXPECT_EQ(view->objectName(), "BatchLookExportPanel");
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    EXPECT_GE(dock->minimumWidth(), 390);
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_FALSE(startButton->isEnabled());
    EXPECT_EQ(startButton->text(), "Start Export");
    EXPECT_TRUE(areas["UlvoCmtDropArea"]->isVisible());
    EXPECT_FALSE(areas["DrtSdrDropArea"]->isVisible());
    // isHidden() asks about the widget's own state, while isVisible() is also false when a parent
    // is hidden. The warnings below need isHidden() because their page is not the one shown.
    EXPECT_TRUE(progressWidget()->isHidden());
    EXPECT_EQ(progressWidget()->width(), 220);
    EXPECT_FALSE(presenter->pendingJob().has_value());
    EXPECT_EQ(colorManagement->count(), 2);
    EXPECT_EQ(colorManagement->itemText(0), "Ulvo");
    EXPECT_EQ(colorManagement->itemText(1), "Custom");

    // The display areas warn from the start, in orange.
    EXPECT_FALSE(warning("DrtSdrDropArea")->isHidden());
    EXPECT_EQ(warning("DrtSdrDropArea")->text(), "Missing! Please provide a SDR DRT LUT.");
    EXPECT_EQ(warning("DrtHdrDropArea")->text(), "Missing! Please provide a HDR DRT LUT.");
    EXPECT_TRUE(warning("UlvoCmtDropArea")->isHidden());
}

TEST_F(BatchLookExportPanelTest, TargetColorSpacesWithHeadingsThatCannotBeChosen)
{
    auto* combo = view->findChild<QComboBox*>(QStringLiteral("TargetColorspaceComboBox"));
    ASSERT_NE(combo, nullptr);
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    EXPECT_EQ(texts, (QStringList{"Tonra", "Tonra4/Gamvo4", "Video", "Rec.709-D65", "Rec.2020-D65", "P3-DCI", "P3-D60",
                                  "P3-D65", "Video HDR", "Rec.2100 / PQ", "Rec.2100 / HLG"}));
    // The headings are ordinary entries whose model items are disabled, so they count as rows and
    // take up an index.
    auto* items = qobject_cast<QStandardItemModel*>(combo->model());
    for (int i = 0; i < combo->count(); ++i) {
        const bool heading = texts[i] == "Tonra" || texts[i] == "Video" || texts[i] == "Video HDR";
        EXPECT_EQ(items->item(i)->isEnabled(), !heading) << texts[i].toStdString();
    }
    // The start value is the second entry, because the first is the heading "Tonra".
    EXPECT_EQ(combo->currentText(), "Tonra4/Gamvo4");
    EXPECT_EQ(combo->currentData().toInt(), Types::Tonra_WideGamut_V4);

    // One combo box serves the whole area: a change made after the drop must reach both rows as
    // well as the pending job.
    drop("UlvoCmtDropArea", {lut("a.cube"), lut("b.cube")});
    combo->setCurrentIndex(combo->findText("P3-D65"));
    const auto rows = view->ulvoCmtLuts();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].first, files.folder().toStdString() + "/b.cube");
    EXPECT_EQ(rows[0].second, Types::Video_P3_DCI_D65);
    ASSERT_TRUE(presenter->pendingJob().has_value());
    EXPECT_EQ(presenter->pendingJob()->cmtLuts[1].colorSpace, Types::Video_P3_DCI_D65);
}

TEST_F(BatchLookExportPanelTest, DropAreasTakeUpToTwentyCubeFiles)
{
    // One file more than an area takes, so 20 of the 21 must be kept and the warning must appear.
    QStringList many;
    for (int i = 0; i < 21; ++i)
        many << lut(QStringLiteral("look%1.cube").arg(i));
    const QString text = files.write("notes.txt");
    for (const char* name : {"UlvoCmtDropArea", "CustomCmtDropArea", "DrtSdrDropArea", "DrtHdrDropArea"}) {
        // The text file goes first, while the area is empty, so the row count shows that it was
        // refused and not merely pushed out by the limit.
        drop(name, {text});
        EXPECT_EQ(model(name)->rowCount(), 0) << name;
        drop(name, many);
        EXPECT_EQ(model(name)->rowCount(), 20) << name;
        EXPECT_EQ(warning(name)->text(), "Maximum number of files exceeded.") << name;
    }
    const auto table = [&](const char* name) { return areas[name]->findChild<DropTableView*>(); };
    // The creative areas have one colour space for all rows, so they hide the option column and
    // show the size instead.
    for (const char* name : {"UlvoCmtDropArea", "CustomCmtDropArea"}) {
        EXPECT_FALSE(table(name)->isColumnHidden(DropFileTableModel::SizeColumn)) << name;
        EXPECT_TRUE(table(name)->isColumnHidden(DropFileTableModel::OptionColumn)) << name;
        EXPECT_FALSE(table(name)->isColumnHidden(DropFileTableModel::RemoveColumn)) << name;
        EXPECT_EQ(table(name)->selectionMode(), QAbstractItemView::ExtendedSelection) << name;
    }
    // The display areas choose a colour space for each row, so the option column takes the place
    // of size and message.
    for (const char* name : {"DrtSdrDropArea", "DrtHdrDropArea"}) {
        EXPECT_TRUE(table(name)->isColumnHidden(DropFileTableModel::SizeColumn)) << name;
        EXPECT_FALSE(table(name)->isColumnHidden(DropFileTableModel::OptionColumn)) << name;
        EXPECT_TRUE(table(name)->isColumnHidden(DropFileTableModel::MessageColumn)) << name;
        EXPECT_EQ(table(name)->columnWidth(DropFileTableModel::OptionColumn), 130) << name;
        // Only one display LUT of each kind can go into the export pair, so exactly one of the 20
        // rows may be ticked.
        int ticked = 0;
        for (const DropAreaAttachment& row : areas[name]->attachments())
            ticked += row.checked ? 1 : 0;
        EXPECT_EQ(ticked, 1) << name;
        EXPECT_EQ(areas[name]->attachments().first().option.toString(), "Target Color Space") << name;
    }
}

TEST_F(BatchLookExportPanelTest, DisplayAreaWarningsFollowTheirRows)
{
    drop("DrtSdrDropArea", {lut("sdr.cube")});
    EXPECT_TRUE(warning("DrtSdrDropArea")->isHidden());
    // Removing the last row must bring the warning back with its original text, not leave the area
    // silently empty.
    model("DrtSdrDropArea")->removeRowAt(0);
    EXPECT_FALSE(warning("DrtSdrDropArea")->isHidden());
    EXPECT_EQ(warning("DrtSdrDropArea")->text(), "Missing! Please provide a SDR DRT LUT.");
}

TEST_F(BatchLookExportPanelTest, UlvoExportNeedsACreativeLut)
{
    drop("UlvoCmtDropArea", {lut("warm.cube")});
    EXPECT_TRUE(exportEnabled());
    ASSERT_TRUE(presenter->pendingJob().has_value());
    EXPECT_EQ(presenter->pendingJob()->cmtLuts.size(), 1u);
    EXPECT_TRUE(presenter->pendingJob()->drtLuts.empty());
    // Taking the only LUT away must drop the pending job too, or a click could export a file that
    // is no longer listed.
    model("UlvoCmtDropArea")->removeRowAt(0);
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_FALSE(startButton->isEnabled());
    EXPECT_FALSE(presenter->pendingJob().has_value());
}

TEST_F(BatchLookExportPanelTest, CustomExportNeedsBothDisplayColorSpaces)
{
    chooseCustom();
    EXPECT_TRUE(areas["DrtSdrDropArea"]->isVisible());
    drop("DrtSdrDropArea", {lut("sdr.cube")});
    drop("DrtHdrDropArea", {lut("hdr.cube")});
    // Ticked at once, but still at the placeholder.
    const auto pair = view->drtPair();
    ASSERT_TRUE(pair.has_value());
    // Each half of the pair holds a path and a colour space. A ticked row still at its placeholder
    // gives CS_Undefined, which keeps the export off.
    EXPECT_EQ(pair->first.second, Types::CS_Undefined);
    EXPECT_FALSE(exportEnabled());
    // One chosen space is not enough; the export turns on only after the HDR side has one as well.
    setOption("DrtSdrDropArea", 0, "Rec.2020-D65");
    EXPECT_FALSE(exportEnabled());
    setOption("DrtHdrDropArea", 0, "Rec.2100 / HLG");
    EXPECT_TRUE(exportEnabled());
    ASSERT_TRUE(presenter->pendingJob().has_value());
    const LookExportJob& job = *presenter->pendingJob();
    // On the custom page creative LUTs are optional: the display pair alone makes a valid job.
    EXPECT_TRUE(job.cmtLuts.empty());
    ASSERT_EQ(job.drtLuts.size(), 1u);
    EXPECT_EQ(job.drtLuts[0].sdr.colorSpace, Types::Video_REC2020);
    EXPECT_EQ(job.drtLuts[0].hdr.colorSpace, Types::Video_REC2100_HLG);
    EXPECT_EQ(job.drtLuts[0].hdr.lutPath, files.folder().toStdString() + "/hdr.cube");

    drop("CustomCmtDropArea", {lut("warm.cube")});
    ASSERT_EQ(presenter->pendingJob()->cmtLuts.size(), 1u);
    // No target was chosen for this row, so it carries the same default space as on the Ulvo page.
    EXPECT_EQ(presenter->pendingJob()->cmtLuts[0].colorSpace, Types::Tonra_WideGamut_V4);

    // Back on the Ulvo page the job follows the page shown: no creative LUT there, no job.
    colorManagement->setCurrentIndex(0);
    EXPECT_TRUE(areas["UlvoCmtDropArea"]->isVisible());
    EXPECT_FALSE(presenter->pendingJob().has_value());
    EXPECT_FALSE(exportEnabled());
    colorManagement->setCurrentIndex(1);
    EXPECT_TRUE(exportEnabled()); // the pages kept their rows
}

TEST_F(BatchLookExportPanelTest, AWrongSuffixWarnsAndStartsNothing)
{
    drop("UlvoCmtDropArea", {lut("warm.cube")});
    QStringList warning;
    QString caption;
    // Two modals come up in turn: the save dialog, whose caption is kept, and the warning box,
    // whose labels are read before it closes.
    runModalScript([this] { startButton->click(); }, {saveAs(files.folder() + "/looks.txt", &caption), [&](QWidget* modal) {
                                                          warning = labelTexts(modal);
                                                          static_cast<QDialog*>(modal)->accept();
                                                      }});
    EXPECT_EQ(caption, "Batch Export Looks");
    EXPECT_TRUE(warning.contains("Only .zip files allowed.")) << warning.join('|').toStdString();
    EXPECT_TRUE(jobs.started.empty());
    EXPECT_FALSE(presenter->isExporting());

    // The suffix check ignores case, and the path reaches the job exactly as typed, without a
    // second .zip added.
    runModalScript([this] { startButton->click(); }, {saveAs(files.folder() + "/looks.ZIP")});
    ASSERT_EQ(jobs.started.size(), 1u);
    EXPECT_EQ(jobs.started[0].outputPath, files.folder().toStdString() + "/looks.ZIP");
}

TEST_F(BatchLookExportPanelTest, ReplacingAnArchiveAsksFirst)
{
    const QString existing = files.write("looks.zip", "earlier");
    drop("UlvoCmtDropArea", {lut("warm.cube")});
    // Cancel at the question must leave the old archive alone and start no job; the same click can
    // then be repeated and answered with Replace.
    runModalScript([this] { startButton->click(); }, {saveAs(existing), clickOn("Cancel")});
    EXPECT_TRUE(jobs.started.empty());
    runModalScript([this] { startButton->click(); }, {saveAs(existing), clickOn("Replace")});
    ASSERT_EQ(jobs.started.size(), 1u);
    EXPECT_EQ(jobs.started[0].outputPath, existing.toStdString());
}

TEST_F(BatchLookExportPanelTest, ExportRunsAloneAndCanBeCancelled)
{
    startUlvoExport();
    ASSERT_EQ(jobs.started.size(), 1u);
    EXPECT_EQ(jobs.started[0].outputPath, files.folder().toStdString() + "/looks.zip");
    EXPECT_EQ(jobs.started[0].cmtLuts[0].colorSpace, Types::Tonra_WideGamut_V4);
    EXPECT_TRUE(presenter->isExporting());
    // The start button doubles as the cancel button during an export, which is why it stays
    // enabled while the tool-bar button does not.
    EXPECT_EQ(startButton->text(), "Cancel");
    EXPECT_TRUE(progressWidget()->isVisible());
    EXPECT_EQ(statusLabel()->text(), "Starting export...");

    // No second job while one runs: the tool-bar button is off, and any trigger does nothing.
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_TRUE(startButton->isEnabled());
    bool dialogShown = false;
    runModalScript(
        [this] {
            // Tries both ways past the disabled button, the dock's signal and the presenter's
            // slot. The scripted step is there to close a dialog if one did appear, so a failure
            // does not hang the test.
            emit dock->triggerBatchExportLook();
            presenter->onBatchExportLookTriggered();
        },
        {[&](QWidget* modal) {
            dialogShown = true;
            static_cast<QDialog*>(modal)->reject();
        }});
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(jobs.started.size(), 1u);
    drop("UlvoCmtDropArea", {lut("cool.cube")}); // input changes keep the tool bar off
    EXPECT_FALSE(exportButton->isEnabled());

    // The entry name is cut from the shown progress text.
    jobs.promises[0]->setProgressValueAndText(1, "Added 1 of 1 entries (warm.qvk4)");
    (void)QTest::qWaitFor([&] { return statusLabel()->text() != "Starting export..."; }, 2000);
    EXPECT_EQ(statusLabel()->text(), "Added 1 of 1 entries");
    EXPECT_EQ(view->findChild<QProgressBar*>()->value(), 1);

    // This click cancels. The future is marked at once, while the status text arrives through the
    // event loop and has to be waited for.
    startButton->click();
    EXPECT_TRUE(jobs.promises[0]->isCanceled());
    (void)QTest::qWaitFor([&] { return statusLabel()->text().startsWith("Export cancelled"); }, 2000);
    EXPECT_EQ(statusLabel()->text(), "Export cancelled. No archive was written.");
    // Still exporting until the job has returned.
    EXPECT_TRUE(presenter->isExporting());
    EXPECT_FALSE(exportButton->isEnabled());

    // Even a success that arrives after the cancel must not replace the cancelled message, as the
    // last check of this test confirms.
    jobs.promises[0]->addResult(DalvQt::Result(ErrorCode::SUCCESS, "", "", 0, ""));
    jobs.promises[0]->finish();
    (void)QTest::qWaitFor([&] { return !presenter->isExporting(); }, 2000);
    EXPECT_FALSE(presenter->isExporting());
    EXPECT_EQ(startButton->text(), "Start Export");
    EXPECT_TRUE(exportEnabled());
    EXPECT_EQ(statusLabel()->text(), "Export cancelled. No archive was written.");
}

TEST_F(BatchLookExportPanelTest, AFailedJobShowsItsMessage)
{
    startUlvoExport();
    ASSERT_EQ(jobs.promises.size(), 1u);
    jobs.promises[0]->addResult(DalvQt::Result(ErrorCode::UNKNOWN_ERROR, "Skipped 2 look(s)", "", 0, ""));
    jobs.promises[0]->finish();
    (void)QTest::qWaitFor([&] { return !presenter->isExporting(); }, 2000);
    // The status line puts its own prefix in front of the message carried by the job's result.
    EXPECT_EQ(statusLabel()->text(), "Export failed: Skipped 2 look(s)");
    EXPECT_EQ(startButton->text(), "Start Export");
}

TEST_F(BatchLookExportPanelTest, ProgressFadesFiveSecondsAfterAnExport)
{
    auto* fadeTimer = view->findChild<QTimer*>();
    auto* fade = view->findChild<QPropertyAnimation*>();
    ASSERT_NE(fadeTimer, nullptr);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 500);
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(progressWidget()->graphicsEffect());
    ASSERT_NE(opacity, nullptr);

    // Switches the view directly, without a job, because the timer and the fade belong to the view
    // alone.
    view->setExporting(true);
    view->setExporting(false);
    EXPECT_TRUE(fadeTimer->isActive());
    EXPECT_EQ(fadeTimer->interval(), 5000);
    EXPECT_TRUE(progressWidget()->isVisible());
    fadeTimer->start(1); // the 5 s, shortened
    (void)QTest::qWaitFor([&] { return fade->state() == QAbstractAnimation::Running; }, 1000);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    (void)QTest::qWaitFor([&] { return progressWidget()->isHidden(); }, 2000);
    EXPECT_TRUE(progressWidget()->isHidden());
    // Opacity has to return to full once the widget is hidden, or the next export would show an
    // invisible progress bar.
    EXPECT_DOUBLE_EQ(opacity->opacity(), 1.0);

    // A new export shows it at once at full opacity, even mid-fade.
    view->setExporting(false);
    fadeTimer->start(1);
    (void)QTest::qWaitFor([&] { return fade->state() == QAbstractAnimation::Running; }, 1000);
    // Starting an export in the middle of the 500 ms fade must stop both the timer and the
    // animation; otherwise the fade would go on and hide a running export's progress.
    view->setExporting(true);
    EXPECT_FALSE(fadeTimer->isActive());
    EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(progressWidget()->isVisible());
    EXPECT_DOUBLE_EQ(opacity->opacity(), 1.0);
}

TEST_F(BatchLookExportPanelTest, CustomExportCarriesTheChosenMetadataOnlyForThatExport)
{
    chooseCustom();
    fillPair();
    const QString sdrZip = files.write("sdr-amf.zip", "PK");
    // Builds the answers for one custom export: the metadata dialog comes first, and its "Save
    // As..." leads on to the save dialog.
    const auto answerDialog = [&](const QString& sdr, const QString& output) {
        return std::vector<std::function<void(QWidget*)>>{
            [sdr](QWidget* modal) {
                auto* dialog = qobject_cast<CustomLutMetadataDialog*>(modal);
                ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
                // The first line edit is the SDR path; the HDR one is left empty, so the job must
                // carry no HDR metadata.
                dialog->findChildren<QLineEdit*>()[0]->setText(sdr);
                clickOn("Save As...")(modal);
            },
            saveAs(output)};
    };
    runModalScript([this] { startButton->click(); }, answerDialog(sdrZip, files.folder() + "/first.zip"));
    ASSERT_EQ(jobs.started.size(), 1u);
    EXPECT_EQ(jobs.started[0].outputPath, files.folder().toStdString() + "/first.zip");
    // The type id is filled in only together with a path: the HDR side, with no path, has neither.
    EXPECT_EQ(jobs.started[0].drtLuts[0].sdr.metadataTypeId, "ulvo.id.dalvccm-amfzip");
    EXPECT_EQ(jobs.started[0].drtLuts[0].sdr.metadataPath, sdrZip.toStdString());
    EXPECT_TRUE(jobs.started[0].drtLuts[0].hdr.metadataPath.empty());
    EXPECT_TRUE(jobs.started[0].drtLuts[0].hdr.metadataTypeId.empty());
    // Finished without a result, as nothing here depends on the outcome. The wait is needed
    // because a second export cannot start while this one runs.
    jobs.promises[0]->finish();
    (void)QTest::qWaitFor([&] { return !presenter->isExporting(); }, 2000);

    // An empty path this time: metadata from the first export must not carry over into the second
    // job.
    runModalScript([this] { startButton->click(); }, answerDialog(QString(), files.folder() + "/second.zip"));
    ASSERT_EQ(jobs.started.size(), 2u);
    EXPECT_TRUE(jobs.started[1].drtLuts[0].sdr.metadataPath.empty());
    EXPECT_TRUE(jobs.started[1].drtLuts[0].sdr.metadataTypeId.empty());

    // A cancelled metadata dialog starts nothing.
    jobs.promises[1]->finish();
    (void)QTest::qWaitFor([&] { return !presenter->isExporting(); }, 2000);
    // Only one step is given, as cancelling the metadata dialog must end the export before a save
    // dialog opens.
    runModalScript([this] { startButton->click(); }, {clickOn("Cancel")});
    EXPECT_EQ(jobs.started.size(), 2u);
}

TEST_F(BatchLookExportPanelTest, DestroyingThePresenterCancelsAndAwaitsItsExport)
{
    // Both flags are written on a worker thread and read on the test's thread, hence the atomics.
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    // A second handle on the job, kept by the test so that it can still be asked after the
    // presenter is gone.
    QFuture<DalvQt::Result> running;
    presenter->setJobStarter([&](const LookExportJob&) {
        running = QtConcurrent::run([&started, &sawCancel](QPromise<DalvQt::Result>& promise) {
            started = true;
            // Runs until the presenter's destructor cancels the future; nothing else ends this
            // job.
            while (!promise.isCanceled())
                QThread::msleep(1);
            // The pause makes the wait visible: a destructor that cancelled without waiting would
            // return before sawCancel is set.
            QThread::msleep(50);
            sawCancel = true;
        });
        return running;
    });
    startUlvoExport();
    ASSERT_TRUE(presenter->isExporting());
    // A job that has not begun would be dropped by the cancel without running at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
    // Destroys the presenter on the spot, so the fixture's plain pointer to it must not be used
    // after this line.
    manager.reset(); // takes the presenter with it
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(running.isFinished());
}

struct HelpCase {
    const char* toolTip;
    const char* title;
    const char* text; // nullptr: not checked
};

// Opens each help box by its button's tool tip and looks for the title, and for some the text,
// among the labels of the modal.
TEST_F(BatchLookExportPanelTest, HelpButtonsShowTheirBoxes)
{
    const std::vector<HelpCase> cases{
        {"Help Ulvo CMT", "3D LUT / Creative Modification Transform (CMT)", nullptr},
        {"Help Target Color Space", "Target Color Space",
         "Depending on the Target Color Space the exported Files will have\n the following properties:"},
        {"Help Custom CMT", "Creative Modification Transform",
         "In Custom Color Management, the Creative Modification Transform (CMT) is the first of\ntwo 3D LUTs that "
         "transform the image."},
        {"Help DRT - SDR", "Display Render Transform", nullptr},
        {"Help DRT - HDR", "Display Render Transform", nullptr},
    };
    // The loop clicks the Ulvo help as well while Custom is chosen; click() needs a button to be
    // enabled, not visible.
    chooseCustom();
    for (const HelpCase& c : cases) {
        QToolButton* button = nullptr;
        for (QToolButton* candidate : view->findChildren<QToolButton*>()) {
            if (candidate->toolTip() == QString::fromUtf8(c.toolTip))
                button = candidate;
        }
        ASSERT_NE(button, nullptr) << c.toolTip;
        EXPECT_TRUE(button->property("isFlat").toBool());
        QStringList texts;
        runModalScript([button] { button->click(); }, {[&](QWidget* modal) {
                           // The labels are copied before Ok is clicked, since the box may be gone
                           // once the script returns.
                           texts = labelTexts(modal);
                           clickOn("Ok")(modal);
                       }});
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.title))) << c.toolTip << ": " << texts.join('|').toStdString();
        if (c.text) {
            EXPECT_TRUE(texts.contains(QString::fromUtf8(c.text))) << c.toolTip;
        }
    }
    // The dock's help follows the colour management chosen.
    QToolButton* dockHelp = nullptr;
    for (QToolButton* candidate : dock->findChildren<QToolButton*>()) {
        if (candidate->toolTip() == "Help Color Management")
            dockHelp = candidate;
    }
    ASSERT_NE(dockHelp, nullptr);
    // Custom is already chosen, so the first round keeps the page and the second switches back to
    // Ulvo; the same button must then open the other title.
    for (const auto& [index, title] : {std::pair{1, "Custom Color Management"}, std::pair{0, "Ulvo Color Management"}}) {
        colorManagement->setCurrentIndex(index);
        QStringList texts;
        runModalScript([dockHelp] { dockHelp->click(); }, {[&](QWidget* modal) {
                           texts = labelTexts(modal);
                           static_cast<QDialog*>(modal)->accept();
                       }});
        EXPECT_TRUE(texts.contains(QString::fromUtf8(title))) << title;
    }
}

// Through the real builder: the panel's export writes the archive and reports success.
TEST_F(BatchLookExportPanelTest, AnExportWritesTheArchive)
{
    // A second manager beside the fixture's. Its job starter is left as it is, so the export
    // really runs.
    BatchLookExportManager real;
    QMainWindow otherWindow;
    real.init(&otherWindow);
    BatchLookExportView* realView = real.dock()->view();
    // A cube of size 2 needs 2 * 2 * 2 = 8 rows, with the first channel changing fastest: row 1 is
    // "1 0 0" and row 6 is "0 1 1". The table maps each colour to itself.
    QByteArray cube = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i)
        cube += QByteArray::number(i & 1) + " " + QByteArray::number((i >> 1) & 1) + " " + QByteArray::number(i >> 2) + "\n";
    const QString warm = files.write("warm.cube", cube);
    // The drop() helper knows only the fixture's areas, so the file is sent straight to this
    // view's label.
    dropOn(realView->findChild<DropAreaWidget*>("UlvoCmtDropArea")->findChild<DropAreaLabel*>(), {warm});
    QPushButton* start = nullptr;
    for (QPushButton* button : realView->findChildren<QPushButton*>()) {
        if (button->isDefault())
            start = button;
    }
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isEnabled());
    runModalScript([start] { start->click(); }, {saveAs(files.folder() + "/looks.zip")});
    // Checked before the wait, which would otherwise succeed at once if the export had never
    // started.
    ASSERT_TRUE(real.presenter()->isExporting());
    (void)QTest::qWaitFor([&] { return !real.presenter()->isExporting(); }, 20000);
    EXPECT_FALSE(real.presenter()->isExporting());
    auto* status = realView->findChild<QProgressBar*>()->parentWidget()->findChild<QLabel*>();
    EXPECT_EQ(status->text(), "Export completed successfully.");
    // The size is 0 for a file that does not exist too, so this one check covers both a missing
    // and an empty archive.
    EXPECT_GT(QFileInfo(files.folder() + "/looks.zip").size(), 0);
}

// At the main window's default size, with the dock as high as the colour panel's default, a long list of
// LUTs scrolls inside the page: Start Export and the status line stay inside the dock, and the end of an
// export is seen there.
TEST_F(BatchLookExportPanelTest, StartExportAndTheStatusLineStayInTheDockWhateverTheListHolds)
{
    // The viewer and its controls take the rest of the window.
    auto* centre = new QWidget;
    // In a window 1000 pixels high this leaves at most 280 for the dock, so a long list cannot
    // gain room by pushing the dock higher.
    centre->setMinimumHeight(1000 - 280);
    window->setCentralWidget(centre);
    window->resize(1690, 1000);
    window->resizeDocks({dock}, {280}, Qt::Vertical);
    QStringList cubes;
    for (int i = 0; i < 8; ++i)
        cubes << lut(QStringLiteral("look%1.cube").arg(i));
    drop("UlvoCmtDropArea", cubes);
    ASSERT_EQ(model("UlvoCmtDropArea")->rowCount(), 8);
    runModalScript([this] { startButton->click(); }, {saveAs(files.folder() + "/looks")});
    ASSERT_EQ(jobs.promises.size(), 1u);
    QPromise<DalvQt::Result>& job = *jobs.promises.back();
    // Eight LUTs give the range 0 to 9, so 9 is the completed value.
    job.setProgressValueAndText(9, QStringLiteral("Export completed successfully."));
    job.addResult(DalvQt::Result(DalvQt::ErrorCode::SUCCESS, "", "", 0, ""));
    job.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusLabel()->text() == "Export completed successfully."; }, 10000))
        << statusLabel()->text().toStdString();
    // Lets pending layout and paint work finish before positions are measured.
    QCoreApplication::processEvents();
    // Two conditions are needed: the visible region, which parents clip, must cover the whole
    // widget, and its rectangle must lie within the dock. A label scrolled partly out of view
    // fails the first.
    const auto insideDock = [this](QWidget* widget) {
        const QRect shown = widget->visibleRegion().boundingRect();
        const QRect inDock(widget->mapTo(dock, QPoint(0, 0)), widget->size());
        return widget->isVisible() && shown == widget->rect() && dock->rect().contains(inDock);
    };
    EXPECT_TRUE(insideDock(startButton)) << "dock " << dock->height() << " start at "
                                         << startButton->mapTo(dock, QPoint(0, 0)).y();
    EXPECT_TRUE(insideDock(statusLabel()));
}

TEST_F(BatchLookExportPanelTest, InitRunsOnce)
{
    BatchLookExportDockWidget* first = manager->dock();
    manager->init(window.get());
    EXPECT_EQ(manager->dock(), first);
    // The same dock pointer alone would not rule out a second dock added to the window, so the
    // window's children are counted too.
    EXPECT_EQ(window->findChildren<BatchLookExportDockWidget*>().size(), 1);
}

} // namespace
