/*
 * Drives CustomLutMetadataDialog through its real widgets: a test fills the SDR and HDR path
 * fields, presses a button, and checks the error label, the dialog's state or the Selection that
 * run() returns. The fixture builds a fresh dialog for each test and keeps pointers to its fields
 * and error label. Dialogs that block their caller are answered by steps handed to runModalScript,
 * one per modal dialog in the order they open. The steps only act and record into locals, and the
 * test checks those afterwards, so a dialog that never opened shows up as an unchanged local.
 */
#include "ModalScript.h"
#include "QtPrinters.h"
#include "StyleSupport.h"
#include "TestHome.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/LookExport/CustomLutMetadataDialog.h"
#include "Utils/AppSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Matches the whole caption exactly, "..." included, and takes the first hit among direct and
// nested children; nullptr when there is none.
QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// A failed ASSERT leaves only this helper, so the calling step goes on. click() runs the connected
// slots before it returns: when a slot opens a blocking dialog, this call stays on the stack until
// that dialog closes.
void clickButton(QWidget* parent, const char* text)
{
    QPushButton* button = buttonWithText(parent, QString::fromUtf8(text));
    ASSERT_NE(button, nullptr) << text;
    button->click();
}

// Types the path into the dialog's file name field, as the user would.
void typeFileName(QFileDialog* dialog, const QString& path)
{
    // fileNameEdit is the object name inside Qt's own file dialog widget. A native dialog has no
    // such child to type into, hence the attribute set in SetUp.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
}

// Names the file in the save dialog and accepts it.
std::function<void(QWidget*)> saveAs(const QString& path)
{
    // The path is captured by value because the step runs later, from the event loop, when the
    // caller's argument may be gone.
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        typeFileName(dialog, path);
        // QFileDialog::accept() is protected, so it is called through QDialog, where it is public.
        // The call is virtual and still runs the file dialog's own checks and suffix handling.
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Both pointers are optional; what they point to must live until runModalScript returns. The modal
// has to be a QDialog, as the cast is not checked.
std::function<void(QWidget*)> rejectDialog(bool* seen = nullptr, QString* caption = nullptr)
{
    return [seen, caption](QWidget* modal) {
        if (seen)
            *seen = true;
        if (caption)
            *caption = modal->windowTitle();
        static_cast<QDialog*>(modal)->reject();
    };
}

class CustomLutMetadataDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        // Must precede the first file dialog: the steps need one made of Qt widgets, which they
        // can find and fill.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QDir().mkpath(home.dataDirectory());
        folder = home.root() + QStringLiteral("/Métadonnées");
        ASSERT_TRUE(QDir().mkpath(folder));
        AppSettings::setLastUsedDirectory(folder);
        dialog = std::make_unique<CustomLutMetadataDialog>(nullptr);
        // The tests count on the order of creation: edits[0] is the SDR field, edits[1] the HDR
        // field.
        edits = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), 2);
        // The error label is recognised by its red style sheet alone, so a change of that colour
        // string in the dialog has to be repeated here.
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->styleSheet() == QLatin1String("color: #ff0000;"))
                error = label;
        }
        ASSERT_NE(error, nullptr);
    }

    // Creates the file in the test folder by resizing it, without writing content, so only its
    // name and size matter. Uses EXPECT because ASSERT needs a function returning void.
    QString file(const QString& name, qint64 size) const
    {
        QFile out(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_TRUE(out.resize(size));
        return out.fileName();
    }

    // Presses "Save As..." on the shown dialog; the save dialog, when one opens, is cancelled.
    bool saveDialogOpensOnSaveAs()
    {
        bool opened = false;
        // If the dialog refuses the input, no modal opens, the click returns at once, the step
        // never runs and opened stays false.
        runModalScript([this] { clickButton(dialog.get(), "Save As..."); }, {rejectDialog(&opened)});
        return opened;
    }

    // Declared before the dialog, so it is built first and outlives it.
    TestHome home;
    QString folder;
    std::unique_ptr<CustomLutMetadataDialog> dialog;
    // Owned by the dialog, as is error: neither may be used once the dialog is reset.
    QList<QLineEdit*> edits;
    QLabel* error = nullptr;
};

TEST_F(CustomLutMetadataDialogTest, FormStartsEmptyWithTheErrorHidden)
{
    EXPECT_EQ(dialog->windowTitle(), "Select Metadata Files");
    EXPECT_GE(dialog->minimumWidth(), 500);
    for (QLineEdit* edit : edits) {
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_EQ(edit->placeholderText(), "Optional");
    }
    // The dialog has not been shown yet, so isVisible() would be false for every child; isHidden()
    // tells the label's own state.
    EXPECT_TRUE(error->isHidden());
    EXPECT_TRUE(buttonWithText(dialog.get(), "Save As...")->isDefault());
    EXPECT_NE(buttonWithText(dialog.get(), "Cancel"), nullptr);
    EXPECT_EQ(dialog->findChildren<QToolButton*>().size(), 2);
}

// One row of the check table. A null name leaves that field empty whatever the size; a negative
// size enters a path without creating the file; any other size creates a file of that many bytes.
struct MetadataCase {
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Sizes of the SDR and HDR files; negative: no file named; 0 with a missing name: gone.
    const char* sdrName;
    qint64 sdrSize;
    const char* hdrName;
    qint64 hdrSize;
    const char* expectedError; // nullptr: the save dialog opens
};

class MetadataCheckTest : public CustomLutMetadataDialogTest, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(MetadataCheckTest, SaveAsChecksTheMetadataFilesFirst)
{
    const MetadataCase& c = GetParam();
    const auto place = [this](QLineEdit* edit, const char* name, qint64 size) {
        if (name == nullptr)
            return;
        // A size of -1 names a file that was deleted after it was chosen.
        edit->setText(size < 0 ? folder + QLatin1Char('/') + QString::fromUtf8(name) : file(QString::fromUtf8(name), size));
    };
    place(edits[0], c.sdrName, c.sdrSize);
    place(edits[1], c.hdrName, c.hdrSize);
    // Shown first, because isVisible() on the error label needs a visible parent.
    dialog->show();
    const bool opened = saveDialogOpensOnSaveAs();
    if (c.expectedError == nullptr) {
        EXPECT_TRUE(opened);
        EXPECT_TRUE(error->isHidden());
    } else {
        EXPECT_FALSE(opened);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), QString::fromUtf8(c.expectedError));
    }
    // Holds in both branches: neither a refused file nor a cancelled save dialog closes the form.
    EXPECT_TRUE(dialog->isVisible());
}

// 5 * 1024 * 1024 bytes. The limit itself passes; 5242881 bytes is refused.
constexpr qint64 kLimit = 5242880;

// Each failing HDR row has an empty or valid SDR field, so the check gets as far as the HDR file.
// The last row makes both bad and expects only the SDR message, which pins the order. "SDR.ZIP"
// passes, while "hdr.zip.bak" fails since only the last suffix counts.
INSTANTIATE_TEST_SUITE_P(Cases, MetadataCheckTest,
    ::testing::Values(
        MetadataCase{"NoMetadata", nullptr, 0, nullptr, 0, nullptr},
        MetadataCase{"SdrAtTheLimit", "sdr.zip", kLimit, nullptr, 0, nullptr},
        MetadataCase{"BothAtTheLimit", "sdr.zip", kLimit, "hdr.zip", kLimit, nullptr},
        MetadataCase{"SdrOneByteOver", "sdr.zip", kLimit + 1, nullptr, 0, "SDR file exceeds maximum size of 5 MB."},
        MetadataCase{"HdrOneByteOver", "sdr.zip", 10, "hdr.zip", kLimit + 1, "HDR file exceeds maximum size of 5 MB."},
        MetadataCase{"CapitalSuffix", "SDR.ZIP", 10, nullptr, 0, nullptr},
        MetadataCase{"NotAZip", "sdr.cube", 10, nullptr, 0, "SDR file must be a ZIP file."},
        MetadataCase{"FurtherSuffix", nullptr, 0, "hdr.zip.bak", 10, "HDR file must be a ZIP file."},
        MetadataCase{"DeletedAfterChoosing", "gone.zip", -1, nullptr, 0, "SDR file does not exist."},
        MetadataCase{"SdrFailsHdrUnexamined", "sdr.txt", 10, "gone.zip", -1, "SDR file must be a ZIP file."}),
    [](const ::testing::TestParamInfo<MetadataCase>& info) { return std::string(info.param.name); });

// The path exists and ends in .zip, so a plain existence check would let it through; the dialog
// must ask for a file.
TEST_F(CustomLutMetadataDialogTest, AFolderNamedLikeAZipIsNoFile)
{
    ASSERT_TRUE(QDir().mkpath(folder + "/folder.zip"));
    edits[0]->setText(folder + "/folder.zip");
    dialog->show();
    EXPECT_FALSE(saveDialogOpensOnSaveAs());
    EXPECT_EQ(error->text(), "SDR file does not exist.");
}

TEST_F(CustomLutMetadataDialogTest, RunReturnsTheChosenFilesAndTheArchiveWithTheDefaultSuffix)
{
    const QString sdr = file("sdr.zip", 100);
    const QString hdr = file("hdr.zip", 200);
    std::optional<CustomLutMetadataDialog::Selection> selection;
    QString caption;
    runModalScript([&] { selection = dialog->run(); },
                   {[&](QWidget*) {
                        edits[0]->setText(sdr);
                        edits[1]->setText(hdr);
                        // Opens the save dialog from inside this step, so the next step runs while
                        // this one is still waiting in click().
                        clickButton(dialog.get(), "Save As...");
                    },
                    [&](QWidget* modal) {
                        caption = modal->windowTitle();
                        auto* save = qobject_cast<QFileDialog*>(modal);
                        ASSERT_NE(save, nullptr);
                        EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
                        EXPECT_EQ(save->defaultSuffix(), "zip");
                        EXPECT_EQ(save->nameFilters(), QStringList{"ZIP Archive (*.zip)"});
                        EXPECT_EQ(save->directory().absolutePath(), folder);
                        // Typed without a suffix: the save dialog's default suffix turns "looks"
                        // into the "looks.zip" expected below.
                        saveAs(folder + "/looks")(modal);
                    }});
    EXPECT_EQ(caption, "Save Look Export");
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->sdrPath, sdr);
    EXPECT_EQ(selection->hdrPath, hdr);
    EXPECT_EQ(selection->outputPath, folder + "/looks.zip");
    EXPECT_EQ(AppSettings::lastUsedDirectory(), folder);
}

TEST_F(CustomLutMetadataDialogTest, AnArchiveNameWithAnotherSuffixIsRefused)
{
    dialog->show();
    // "looks.txt" already has a suffix, so the default one is not appended and the name reaches
    // the dialog's own check.
    runModalScript([this] { clickButton(dialog.get(), "Save As..."); }, {saveAs(folder + "/looks.txt")});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "Only .zip files allowed.");
}

TEST_F(CustomLutMetadataDialogTest, ReplacingAnExistingArchiveAsksFirst)
{
    const QString existing = file("looks.zip", 3);
    // Kept: the dialog stays open and nothing is chosen.
    QString question;
    dialog->show();
    runModalScript([this] { clickButton(dialog.get(), "Save As..."); },
                   {saveAs(existing), [&](QWidget* modal) {
                        // The question has to come from the program's own message box; a
                        // confirmation by Qt's file dialog would fail this cast.
                        auto* box = qobject_cast<CustomMessageBox*>(modal);
                        ASSERT_NE(box, nullptr) << modal->metaObject()->className();
                        for (QLabel* label : box->findChildren<QLabel*>())
                            question += label->text() + QLatin1Char('|');
                        clickButton(box, "Cancel");
                    }});
    EXPECT_TRUE(question.contains("\"looks.zip\" already exists.")) << question.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);

    // Replaced: the dialog accepts with the path.
    std::optional<CustomLutMetadataDialog::Selection> selection;
    // Still shown from the first half. Qt applies a change of modality only when a window is shown
    // anew, and the first step below waits for the dialog to be the active modal widget.
    dialog->hide();
    runModalScript([&] { selection = dialog->run(); },
                   {[&](QWidget*) { clickButton(dialog.get(), "Save As..."); }, saveAs(existing),
                    [](QWidget* modal) { clickButton(modal, "Replace"); }});
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->outputPath, existing);
    EXPECT_EQ(QFileInfo(existing).size(), 3); // the dialog writes nothing
}

TEST_F(CustomLutMetadataDialogTest, CancelReturnsNothing)
{
    // Starts out holding a value, so the final check proves that run() returned an empty one.
    std::optional<CustomLutMetadataDialog::Selection> selection{CustomLutMetadataDialog::Selection{}};
    runModalScript([&] { selection = dialog->run(); }, {[](QWidget* modal) { clickButton(modal, "Cancel"); }});
    EXPECT_FALSE(selection.has_value());
}

TEST_F(CustomLutMetadataDialogTest, BrowsingFillsTheFieldAndHidesTheError)
{
    const QString hdr = file("hdr.zip", 5);
    edits[0]->setText(folder + "/gone.zip");
    dialog->show();
    // Called only to bring up the error for the missing SDR file; the result does not matter here.
    saveDialogOpensOnSaveAs();
    ASSERT_TRUE(error->isVisible());

    QString caption;
    QStringList filters;
    QPushButton* browseHdr = dialog->findChildren<QPushButton*>(QString()).value(1);
    QList<QPushButton*> browse;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Browse...")
            browse << button;
    }
    ASSERT_EQ(browse.size(), 2);
    // Same order as the fields: the captions checked below confirm that browse[1] is HDR and
    // browse[0] SDR.
    browseHdr = browse[1];
    runModalScript([&] { browseHdr->click(); }, {[&](QWidget* modal) {
                       auto* open = qobject_cast<QFileDialog*>(modal);
                       ASSERT_NE(open, nullptr);
                       caption = open->windowTitle();
                       filters = open->nameFilters();
                       typeFileName(open, hdr);
                       static_cast<QDialog*>(open)->accept();
                   }});
    EXPECT_EQ(caption, "Select HDR AMF ZIP File");
    EXPECT_EQ(filters, QStringList{"ZIP Files (*.zip)"});
    EXPECT_EQ(edits[1]->text(), hdr);
    // The SDR field still names the missing file: choosing a file clears the message without
    // checking the form again.
    EXPECT_TRUE(error->isHidden());

    // A cancelled browse changes nothing.
    runModalScript([&] { browse[0]->click(); }, {rejectDialog(nullptr, &caption)});
    EXPECT_EQ(caption, "Select SDR AMF ZIP File");
    EXPECT_EQ(edits[0]->text(), folder + "/gone.zip");
}

TEST_F(CustomLutMetadataDialogTest, HelpNamesTheMetadataFormats)
{
    QStringList texts;
    QToolButton* help = dialog->findChildren<QToolButton*>().first();
    runModalScript([&] { help->click(); }, {[&](QWidget* modal) {
                       auto* box = qobject_cast<CustomMessageBox*>(modal);
                       ASSERT_NE(box, nullptr);
                       // The texts are copied while the box is open, since its labels need not
                       // outlive it. The check below compares whole labels, not parts of them.
                       for (QLabel* label : box->findChildren<QLabel*>())
                           texts << label->text();
                       clickButton(box, "OK");
                   }});
    for (const char* expected :
         {"Custom Color Management Metadata", "Each ZIP file could contain multiple look metadata files:",
          "ACES Metadata File (AMF)", "Academy Color Encoding System metadata for color pipeline configuration",
          "Common LUT Format (CLF)", "Standardized format for Look-Up Tables and color transformations"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n" << texts.join('|').toStdString();
}

} // namespace
