/*
 * Drives the color panel's export and import requests through real Qt dialogs and checks the files
 * they leave on disk. A test first puts a library look or a clip into the rig, then makes the
 * request inside answerInOrder, where a timer passes the modal dialogs, as they come up, to a list
 * of handlers. The handlers are closures that run in the event loop of the blocking request, so
 * their order must match the order of the dialogs. What was written is then read back with a
 * parser, a zip reader or an optional external tool and compared with what went in.
 */
#include "ColorPanelTestSupport.h"
#include "LookExportTestSupport.h"
#include "QtPrinters.h"
#include "TestHome.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "DalvLib/Look/LookFiles.h"
#include "Managers/LookExportServiceFactory.h"
#include "Presentation/ColorPanel/ColorPanelModel.h"
#include "Presentation/ColorPanel/ColorPanelTypes.h"
#include "Presentation/LookExport/Export3dLutDialog.h"
#include "Presentation/LookExport/ExportLookDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

namespace {

using namespace ColorPanelTesting;
using DalvLib::Sdk::LookDescriptor;
using DalvQt::Presentation::Export3dLutDialog;
using DalvQt::Presentation::ExportLookDialog;

using ModalHandler = std::function<void(QWidget*)>;

// Runs call and hands each modal dialog that comes up to the next handler; an extra one is rejected and
// fails the test, as does a handler left unused.
void answerInOrder(const std::function<void()>& call, const std::vector<ModalHandler>& handlers)
{
    // Counts the handlers used and is also the index of the next one. The lambdas hold these
    // locals by reference; both timers are locals too, so no timeout can run after the function
    // has returned.
    std::size_t next = 0;
    // A QPointer turns null when its dialog is destroyed, so a later dialog that happens to get
    // the same address still counts as new.
    QPointer<QWidget> last;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // An open dialog is seen again on each tick, every 5 ms. Comparing with last gives it one
        // handler, but a dialog that becomes the active one again after another has closed is
        // handed out a second time.
        if (modal == nullptr || modal == last)
            return;
        last = modal;
        if (next == handlers.size()) {
            ADD_FAILURE() << "unexpected dialog " << modal->metaObject()->className();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        // The index moves on before the handler runs. A failed ASSERT in a handler only returns
        // from its lambda, so the handler counts as used and the dialog stays open until the guard
        // rejects it.
        handlers[next++](modal);
    });
    // A dialog that no handler closes would keep call() from returning. After 20 seconds the guard
    // reports its class and rejects it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "dialog left open: " << dialog->metaObject()->className();
            dialog->reject();
        }
    });
    // Native dialogs are not Qt widgets, so neither activeModalWidget() nor findChild() could
    // reach into them. The attribute has to be set before call() creates a dialog.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    poll.start();
    guard.start(20000);
    // Blocks while dialogs are open; the timers fire in the dialogs' event loops. With two
    // handlers and only one dialog, next ends at 1 and the comparison with 2 fails.
    call();
    poll.stop();
    EXPECT_EQ(next, handlers.size());
}

// Compares the whole text, so a button with a mnemonic mark such as "&Export" would not match. It
// returns straight after the click, because the click may close the dialog and make the rest of
// the list stale.
void clickButton(QWidget* dialog, const QString& text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Picks the look source by id, unticks the boxes with the texts and exports.
ModalHandler exportWith(const QString& sourceId, const QStringList& untick = {})
{
    // Captured by value, because the handler runs long after the arguments of exportWith are gone.
    return [sourceId, untick](QWidget* modal) {
        ASSERT_TRUE(
            qobject_cast<Export3dLutDialog*>(modal) != nullptr || qobject_cast<ExportLookDialog*>(modal) != nullptr)
            << modal->metaObject()->className();
        auto* looks = modal->findChild<QComboBox*>(QStringLiteral("lookSourceCombo"));
        // Looks up the id stored as item data, not the visible label; the result is -1 when the
        // source is not offered.
        const int index = looks->findData(sourceId);
        ASSERT_GE(index, 0) << sourceId.toStdString();
        // setCurrentIndex() does not emit activated, which Qt reserves for a choice made by the
        // user, so the signal is sent by hand.
        emit looks->activated(index);
        // Destroys widgets that the change of source released with deleteLater(). Otherwise the
        // search below could still find a check box of the previous source with the same text.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QString& text : untick) {
            for (QCheckBox* box : modal->findChildren<QCheckBox*>()) {
                // click() toggles, so a box that is already unticked must be left alone.
                if (box->text() == text && box->isChecked())
                    box->click();
            }
        }
        clickButton(modal, QStringLiteral("Export"));
    };
}

// Handles both save and open dialogs. The proposed name is read before selectFile() replaces it,
// and the pointer must stay valid until the handler has run.
ModalHandler chooseFile(const QString& path, QString* proposed)
{
    return [path, proposed](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr) << modal->metaObject()->className();
        *proposed = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        // Replacing an existing file is confirmed by the save dialog.
        if (files->acceptMode() == QFileDialog::AcceptSave) {
            EXPECT_FALSE(files->testOption(QFileDialog::DontConfirmOverwrite));
        }
        files->selectFile(path);
        // Later, so that a question the dialog asks on accepting reaches the next handler.
        QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
    };
}

// The text is copied before the click, since the click closes the box. The answer must be one of
// the buttons the box shows.
ModalHandler answerQuestion(QMessageBox::StandardButton answer, QString* text)
{
    return [answer, text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << modal->metaObject()->className();
        *text = box->text();
        box->button(answer)->click();
    };
}

void rejectDialog(QWidget* modal)
{
    qobject_cast<QDialog*>(modal)->reject();
}

// Keeps the order in which readZip returns the entries; the zip test relies on it when it compares
// by position.
std::vector<std::string> entryNames(const QString& zip)
{
    std::vector<std::string> names;
    for (const LookExportTesting::ZipEntry& entry : LookExportTesting::readZip(zip))
        names.push_back(entry.name);
    return names;
}

class ColorPanelLookExportTest : public ::testing::Test {
protected:
    // The rig gets the services from the factory, so the exports go through to files on disk.
    ColorPanelLookExportTest()
        : rig(LookExportServiceFactory::create())
    {
    }

    // The look becomes the selected one of the user's look library.
    void offerLibraryLook(const QString& path, LookDescriptor look)
    {
        // The path serves both as the look's file name and as the key under which the SDK finds
        // it, and it is set before the look is moved away.
        look.fileName = path.toStdString();
        rig.sdk.files[path] = std::move(look);
        rig.selectLibraryLook(QStringLiteral("my-looks"), path);
        ASSERT_EQ(rig.activeId(), QStringLiteral("my-looks"));
    }

    QString file(const QString& name) const { return home.root() + "/" + name; }

    // Declared before the rig, so it is constructed first and destroyed after it.
    TestHome home;
    PanelRig rig;
};

// With the dialog's defaults: a LUT on the Tonra4 codes is written for them, one that already ends in
// display code for that display. Both identity LUTs are written as they are.
TEST_F(ColorPanelLookExportTest, AThreeDLutExportThroughTheDialogsWritesTheCube)
{
    struct Case {
        // Also becomes the name of the exported file, so it must be usable as one.
        const char* name;
        QString lookPath;
        DalvLib::Sdk::ColorSpace target;
        QString proposed;
    };
    const std::vector<Case> cases = {
        {"LUT ending in the Tonra4 codes", QStringLiteral("/looks/Warm.qvk4"), DalvLib::Sdk::ColorSpace::gamvo4Tonra4(),
            QStringLiteral("Warm_ULVO_Tonra4_D65_17.cube")},
        {"LUT ending in Rec.709 code", QStringLiteral("/looks/Display.qvk4"), DalvLib::Sdk::ColorSpace::rec709Bt1886(),
            QStringLiteral("Display_ULVO_Tonra4_2.4_Rec709_D65_17.cube")},
    };
    // Without the tool the proposed name and the LUT size are still checked; only the evaluation
    // of the cube is left out.
    const bool haveChecker = LookExportTesting::hasTool("ociochecklut");
    for (const Case& c : cases) {
        LookDescriptor look = LookExportTesting::identityTonra4Look(17);
        look.targetColorSpace = c.target;
        offerLibraryLook(c.lookPath, look);
        const QString path = file(QString::fromLatin1(c.name) + ".cube");
        QString proposed;
        answerInOrder([&] { rig.panel->onExport3dLutRequested(); },
            {exportWith(QStringLiteral("my-looks")), chooseFile(path, &proposed)});
        EXPECT_EQ(proposed, c.proposed) << c.name;
        const QByteArray cube = LookExportTesting::fileBytes(path);
        EXPECT_TRUE(cube.contains("LUT_3D_SIZE 17")) << c.name << ": " << cube.left(200).toStdString();
        if (!haveChecker)
            continue;
        // An identity LUT must return its input. Three different values reveal swapped channels:
        // with red and blue exchanged, out[0] would be 0.75. On 17 points the inputs fall on the
        // nodes 4, 8 and 12 (0.25 * 16 = 4), so interpolation adds no error.
        const std::vector<double> out = LookExportTesting::checkLut(path, 0.25, 0.5, 0.75);
        ASSERT_EQ(out.size(), 3u) << c.name;
        EXPECT_NEAR(out[0], 0.25, 1e-3) << c.name;
        EXPECT_NEAR(out[1], 0.5, 1e-3) << c.name;
        EXPECT_NEAR(out[2], 0.75, 1e-3) << c.name;
    }
}

TEST_F(ColorPanelLookExportTest, AnUntickedSdrLutIsLeftOutOfTheCustomZip)
{
    offerLibraryLook(QStringLiteral("/looks/Custom.qvk4c"), LookExportTesting::ccmLook(true));
    QString proposed;
    answerInOrder([&] { rig.panel->onExport3dLutRequested(); },
        {exportWith(QStringLiteral("my-looks")), chooseFile(file("all.zip"), &proposed)});
    const std::vector<std::string> all = entryNames(file("all.zip"));
    ASSERT_EQ(all.size(), 3u);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(all[2].rfind("SDR ", 0), 0u) << all[2];

    // The text must match the box exactly, including the long dash. The first export, made with
    // the defaults, already contained the SDR entry, so the box starts out ticked.
    answerInOrder([&] { rig.panel->onExport3dLutRequested(); },
        {exportWith(QStringLiteral("my-looks"), {QStringLiteral("SDR DRT — 3D LUT")}),
            chooseFile(file("no-sdr.zip"), &proposed)});
    // Compared with the names of the first export, which shows that the other two entries keep
    // both their names and their order.
    EXPECT_EQ(entryNames(file("no-sdr.zip")), (std::vector<std::string>{all[0], all[1]}));
}

TEST_F(ColorPanelLookExportTest, ALookExportThroughTheDialogsWritesALookFileThatReadsBack)
{
    offerLibraryLook(QStringLiteral("/looks/Warm.qvk4"), LookExportTesting::identityTonra4Look(17));
    QString proposed;
    // The name is chosen without a suffix, and the file is then expected as graded.qvk4, so the
    // export has to add it.
    answerInOrder([&] { rig.panel->onExportLookRequested(); },
        {exportWith(QStringLiteral("my-looks")), chooseFile(file("graded"), &proposed)});
    EXPECT_EQ(proposed, QStringLiteral("MyLook.qvk4"));
    const QByteArray bytes = LookExportTesting::fileBytes(file("graded.qvk4"));
    ASSERT_FALSE(bytes.isEmpty());
    const LookDescriptor back = DalvLib::Look::parseUlvoLook(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    const auto lut = DalvQt::LookDescriptorUtils::findLut3d(back);
    ASSERT_TRUE(lut.has_value());
    EXPECT_EQ(lut->meshPoints, 17u);
}

// A Tonra3 clip whose own look ends in its log encoding, as a camera's does, graded in the panel: the
// changed look is proposed and written as a Zorv look with a display target.
TEST_F(ColorPanelLookExportTest, AChangedTonra3LookIsProposedAndWrittenAsZorv)
{
    using namespace DalvQt::Types;
    const auto clip = ulvoClip(Tonra_WideGamut_V3);
    rig.sdk.input = LookTesting::look(
        {LookTesting::cdl(1.2f), LookTesting::lut("contrast")}, Tonra_WideGamut_V3, Tonra_WideGamut_V3);
    rig.lookManager.onActiveClipInfoChanged(clip.get());
    rig.panel->onActiveClipInfoChanged(clip.get());
    rig.sources.onTonraChanged(Tonra_WideGamut_V3);
    rig.panel->onTonraChanged(Tonra_WideGamut_V3);
    rig.lookManager.onTonraChanged(Tonra_WideGamut_V3);
    // Slope 1.3 differs from the 1.2 of the clip's own look, so the value read back at the end can
    // only come from this edit.
    rig.panel->onCdlEdited(LookTesting::cdl(1.3f));
    ASSERT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));

    QString proposed;
    answerInOrder([&] { rig.panel->onExportLookRequested(); },
        {exportWith(QStringLiteral("ulvo-assembly")), chooseFile(file("T3mod"), &proposed)});
    EXPECT_EQ(proposed, QStringLiteral("MyLook.zorv"));
    const QByteArray bytes = LookExportTesting::fileBytes(file("T3mod.zorv"));
    ASSERT_FALSE(bytes.isEmpty());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    // Detected from the bytes, so a file that merely carries the right suffix would not pass.
    EXPECT_EQ(DalvLib::Look::detectLookFileType(data, size), DalvLib::Look::LookFileFormat::Zorv);
    const LookDescriptor back = DalvLib::Look::parseUlvoLook(data, size);
    EXPECT_EQ(DalvQt::toDalvQtColorSpace(back.sourceColorSpace), Tonra_WideGamut_V3);
    EXPECT_EQ(DalvQt::toDalvQtColorSpace(back.targetColorSpace), Video_REC709);
    const auto cdl = std::find_if(back.operators.begin(), back.operators.end(),
        [](const DalvLib::Sdk::LookOperator& op) { return std::holds_alternative<DalvLib::Sdk::Cdl>(op); });
    ASSERT_NE(cdl, back.operators.end());
    EXPECT_FLOAT_EQ(std::get<DalvLib::Sdk::Cdl>(*cdl).slope[0], 1.3f);
}

TEST_F(ColorPanelLookExportTest, ACdlExportedThroughTheSaveDialogImportsBack)
{
    const auto clip = ulvoClip(DalvQt::Types::Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    const DalvLib::Sdk::Cdl graded = LookTesting::cdl(1.25f);
    rig.panel->onCdlEdited(graded);
    QString proposed;
    // A CDL export goes straight to the file dialog, hence the single handler. The suffix is again
    // left for the export to add.
    answerInOrder([&] { rig.panel->onExportCdlRequested(); }, {chooseFile(file("grade"), &proposed)});
    EXPECT_TRUE(LookExportTesting::fileBytes(file("grade.cdl")).contains("<Slope>")) << proposed.toStdString();

    // Resets the panel first, so that finding the graded values afterwards proves they came from
    // the file.
    rig.panel->onCdlEdited(LookTesting::identityCdl());
    answerInOrder([&] { rig.panel->onImportCdlRequested(); }, {chooseFile(file("grade.cdl"), &proposed)});
    EXPECT_TRUE(DalvQt::ColorPanel::cdlsEqual(rig.panel->model()->cdl(), graded));
}

TEST_F(ColorPanelLookExportTest, ReplacingAnEarlierFileIsAskedFirst)
{
    offerLibraryLook(QStringLiteral("/looks/Warm.qvk4"), LookExportTesting::identityTonra4Look(5));
    const QString path = file("warm.cube");
    LookExportTesting::writeFileBytes(path, "earlier");
    QString proposed;
    QString question;
    // Answering No leaves the file dialog open. It becomes the active modal widget again, differs
    // from the question seen last, and so goes to the fourth handler, which rejects it.
    answerInOrder([&] { rig.panel->onExport3dLutRequested(); },
        {exportWith(QStringLiteral("my-looks")), chooseFile(path, &proposed),
            answerQuestion(QMessageBox::No, &question), rejectDialog});
    EXPECT_TRUE(question.contains(QStringLiteral("already exists"))) << question.toStdString();
    EXPECT_EQ(LookExportTesting::fileBytes(path), QByteArray("earlier"));

    // The same export, now confirmed with Yes. The size 5 comes from the five-point look and
    // cannot be found in the old content "earlier".
    answerInOrder([&] { rig.panel->onExport3dLutRequested(); },
        {exportWith(QStringLiteral("my-looks")), chooseFile(path, &proposed),
            answerQuestion(QMessageBox::Yes, &question)});
    EXPECT_TRUE(LookExportTesting::fileBytes(path).contains("LUT_3D_SIZE 5"));
}

} // namespace
