/*
 * Drives ExportLookDialog as a user would and checks its source list, its metadata section and its
 * result code. Each test fills the fixture's Sources, builds a dialog on their coordinator (or on
 * none) and finds the widgets by object name, type or text. Steps that open a nested modal dialog
 * go through driveModal: its first callable opens the dialog and blocks, its second gets the modal
 * widget and must close it. The dialogs are locals of the test bodies, so they are gone before the
 * fixture's coordinator and sources.
 */
#include "DialogSupport.h"
#include "ExportDialogTestSupport.h"
#include "QtPrinters.h"
#include "TestHome.h"

#include "Presentation/LookExport/ExportLookDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ExportDialogTesting;
using DalvQt::Presentation::ExportLookDialog;
using namespace DalvQt::Types;

const QString kAttached = QStringLiteral("Already attached — browse to replace");

QComboBox* lookCombo(QWidget* dialog)
{
    return dialog->findChild<QComboBox*>(QStringLiteral("lookSourceCombo"));
}

QLineEdit* field(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Greyed rows are flags on the items of a QStandardItemModel; a combo with another kind of model
// reads as disabled. The row must exist.
bool itemEnabled(QComboBox* combo, int row)
{
    const auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    return model != nullptr && model->item(row)->isEnabled();
}

QPushButton* button(QWidget* dialog, const QString& text, int nth = 0)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        // nth goes down only on a text match, as && skips it otherwise. For nth = 1 the first
        // match turns it to 0 and is passed over, and the second is returned.
        if (b->text() == text && nth-- == 0)
            return b;
    }
    return nullptr;
}

// Every widget of the metadata section: enabled together.
QList<QWidget*> metadataWidgets(QWidget* dialog)
{
    QList<QWidget*> widgets;
    // The labels and the header line.
    for (QFrame* frame : dialog->findChildren<QFrame*>()) {
        // QLabel derives from QFrame, so the search returns labels and plain frames alike. The
        // "Look Source:" label belongs to the combo, which stays usable, and is left out.
        const auto* label = qobject_cast<QLabel*>(frame);
        if (label == nullptr || label->text() != QStringLiteral("Look Source:"))
            widgets << frame;
    }
    for (QToolButton* help : dialog->findChildren<QToolButton*>())
        widgets << help;
    // A widget that is not found goes in as null, and enabledCount would dereference it, so these
    // names and texts must match the dialog's.
    widgets << field(dialog, "sdrMetadataEdit") << field(dialog, "hdrMetadataEdit");
    widgets << button(dialog, "Browse...", 0) << button(dialog, "Browse...", 1);
    return widgets;
}

int enabledCount(const QList<QWidget*>& widgets)
{
    return static_cast<int>(std::count_if(widgets.begin(), widgets.end(), [](QWidget* w) { return w->isEnabled(); }));
}

// Clicks the browse button and answers its file dialog with the path, or cancels it for an empty one.
QStringList browse(QPushButton* browseButton, const QString& path)
{
    QStringList seen;
    // A native file dialog would not be a QFileDialog widget that the callback can fill in and
    // close.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    driveModal(
        [&] {
            browseButton->click();
            return 0;
        },
        [&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(files, nullptr);
            // The result is the window title followed by the joined name filters; it stays empty
            // when the modal is no file dialog.
            seen << files->windowTitle() << files->nameFilters().join(";;");
            if (path.isEmpty()) {
                files->reject();
            } else {
                files->selectFile(path);
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the file dialog's own checks of the selected file still run.
                static_cast<QDialog*>(files)->accept();
            }
        });
    return seen;
}

class ExportLookDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    // Creates a real file, since a file dialog may refuse a path that does not exist. The content
    // is written out when the QFile goes out of scope.
    QString touch(const QString& name)
    {
        QFile file(home.root() + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK");
        return file.fileName();
    }

    TestHome home;
    Sources sources;
};

TEST_F(ExportLookDialogTest, ListsEverySourceGreysTheUnavailableAndPreselectsTheActive)
{
    sources.add("clip", makeLook({}), true, "Clip Look");
    sources.add("library", nullptr, false, "Look Library");
    sources.add("custom", makeLook({.customDrt = true}), true, "Custom Color Management");
    // The active source is the last one, so index 2 below can't come from a default of the first
    // row.
    sources.activate("custom");

    ExportLookDialog dialog(&sources.coordinator, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export Look"));
    EXPECT_GE(dialog.minimumWidth(), 500);
    QComboBox* combo = lookCombo(&dialog);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Look Library"));
    // The row carries the source's id as data, apart from the name it shows.
    EXPECT_EQ(combo->itemData(1).toString(), QStringLiteral("library"));
    EXPECT_TRUE(itemEnabled(combo, 0));
    EXPECT_FALSE(itemEnabled(combo, 1));
    EXPECT_TRUE(itemEnabled(combo, 2));
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_TRUE(dialog.isCustomColorManagementLook());
    // Compares shared pointers: the dialog must hand out the very descriptor of the source, not an
    // equal copy.
    EXPECT_EQ(dialog.selectedLook(), sources.coordinator.sources()[2]->descriptor());
}

TEST_F(ExportLookDialogTest, WithoutAnActiveSourceTheFirstIsCurrent)
{
    sources.add("clip", makeLook({}));
    sources.add("custom", makeLook({.customDrt = true}));
    ExportLookDialog dialog(&sources.coordinator, nullptr);
    EXPECT_EQ(lookCombo(&dialog)->currentIndex(), 0);
    EXPECT_FALSE(dialog.isCustomColorManagementLook());
    EXPECT_EQ(enabledCount(metadataWidgets(&dialog)), 0);
}

TEST_F(ExportLookDialogTest, WithoutCoordinatorNothingIsSelectedAndTheMetadataIsOff)
{
    ExportLookDialog dialog(nullptr, nullptr);
    EXPECT_EQ(lookCombo(&dialog)->count(), 0);
    EXPECT_EQ(dialog.selectedLook(), nullptr);
    EXPECT_FALSE(dialog.isCustomColorManagementLook());
    const QList<QWidget*> widgets = metadataWidgets(&dialog);
    // Two edits, two browse buttons, two help buttons and five labels or frames. The exact count
    // keeps the "none enabled" check from passing on an empty list.
    EXPECT_EQ(widgets.size(), 11);
    EXPECT_EQ(enabledCount(widgets), 0);
}

TEST_F(ExportLookDialogTest, AnOrdinaryLookDisablesTheMetadataButKeepsThePaths)
{
    // The custom look comes first, so the dialog opens with the metadata section enabled and the
    // browse buttons can be clicked.
    sources.add("custom", makeLook({.customDrt = true}));
    sources.add("clip", makeLook({}));
    ExportLookDialog dialog(&sources.coordinator, nullptr);
    // Collected once and counted again after each switch, so the dialog has to enable and disable
    // these same widgets, not rebuild them.
    const QList<QWidget*> widgets = metadataWidgets(&dialog);
    EXPECT_EQ(enabledCount(widgets), 11);

    const QString sdr = touch("sdr.zip");
    const QStringList seen = browse(button(&dialog, "Browse...", 0), sdr);
    EXPECT_EQ(seen, (QStringList{"Select SDR AMF ZIP File", "ZIP Files (*.zip)"}));
    EXPECT_EQ(dialog.sdrMetadataPath(), sdr);
    const QString hdr = touch("hdr.zip");
    // value(0) gives an empty string for an empty list, so a failed browse fails the comparison
    // without an out-of-range access.
    EXPECT_EQ(browse(button(&dialog, "Browse...", 1), hdr).value(0), QStringLiteral("Select HDR AMF ZIP File"));
    EXPECT_EQ(dialog.hdrMetadataPath(), hdr);
    // A cancelled browse keeps the path.
    browse(button(&dialog, "Browse...", 0), QString());
    EXPECT_EQ(dialog.sdrMetadataPath(), sdr);

    QComboBox* combo = lookCombo(&dialog);
    // Setting the index from code does not emit activated, which stands for a user's choice. The
    // signal alone leaves the combo at row 0, so the next check also shows that the dialog moves
    // the index itself.
    emit combo->activated(1);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(enabledCount(widgets), 0);
    EXPECT_EQ(dialog.sdrMetadataPath(), sdr);
    EXPECT_EQ(dialog.hdrMetadataPath(), hdr);

    emit combo->activated(0);
    EXPECT_EQ(enabledCount(widgets), 11);
    EXPECT_EQ(dialog.sdrMetadataPath(), sdr);
}

TEST_F(ExportLookDialogTest, AttachedMetadataShowsInThePlaceholderOfItsSideOnly)
{
    // Metadata on one side per source, in opposite order, so a placeholder left over from the
    // previous source shows up after the switch.
    sources.add("hdr-only", makeLook({.customDrt = true, .hdrMetadata = {1, 2, 3}}));
    sources.add("sdr-only", makeLook({.customDrt = true, .sdrMetadata = {4}}));
    ExportLookDialog dialog(&sources.coordinator, nullptr);
    EXPECT_EQ(field(&dialog, "sdrMetadataEdit")->placeholderText(), QStringLiteral("Optional"));
    EXPECT_EQ(field(&dialog, "hdrMetadataEdit")->placeholderText(), kAttached);
    EXPECT_TRUE(field(&dialog, "sdrMetadataEdit")->isReadOnly());

    emit lookCombo(&dialog)->activated(1);
    EXPECT_EQ(field(&dialog, "sdrMetadataEdit")->placeholderText(), kAttached);
    EXPECT_EQ(field(&dialog, "hdrMetadataEdit")->placeholderText(), QStringLiteral("Optional"));
}

TEST_F(ExportLookDialogTest, TheHelpButtonsExplainTheMetadataZips)
{
    ExportLookDialog dialog(nullptr, nullptr);
    const QList<QToolButton*> helps = dialog.findChildren<QToolButton*>();
    ASSERT_EQ(helps.size(), 2);
    for (QToolButton* help : helps) {
        QStringList labels;
        QStringList buttons;
        driveModal(
            [&] {
                // Without a coordinator the metadata section is off, and click() on a disabled
                // button does nothing, so no modal would open.
                help->setEnabled(true);
                help->click();
                return 0;
            },
            [&](QWidget* modal) {
                // The texts are collected before OK is clicked, as the labels may not outlive the
                // modal.
                for (const QLabel* label : modal->findChildren<QLabel*>()) {
                    if (!label->text().isEmpty())
                        labels << label->text();
                }
                for (QPushButton* b : modal->findChildren<QPushButton*>())
                    buttons << b->text();
                ASSERT_EQ(buttons, QStringList{"OK"});
                modal->findChildren<QPushButton*>().first()->click();
            });
        for (const char* text : {"Custom Color Management Metadata",
                 "Each ZIP file could contain multiple look metadata files:", "ACES Metadata File (AMF)",
                 "Academy Color Encoding System metadata for color pipeline configuration", "Common LUT Format (CLF)",
                 "Standardized format for Look-Up Tables and color transformations"}) {
            // A substring match, so a label may hold more than the expected text, such as
            // formatting.
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QString& l) { return l.contains(text); }))
                << text << " in " << labels.join('|').toStdString();
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(ExportLookDialogTest, OnlyExportAccepts)
{
    ExportLookDialog dialog(nullptr, nullptr);
    EXPECT_EQ(driveModal([&] { return dialog.exec(); }, [&](QWidget*) { button(&dialog, "Cancel")->click(); }),
        QDialog::Rejected);
    QPushButton* exportButton = button(&dialog, "Export");
    EXPECT_TRUE(exportButton->isDefault());
    // The same dialog runs a second time, so the earlier rejection must not stick. Export accepts
    // even with no look selected.
    EXPECT_EQ(driveModal([&] { return dialog.exec(); }, [&](QWidget*) { exportButton->click(); }), QDialog::Accepted);
}

} // namespace
