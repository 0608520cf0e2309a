#include "DialogSupport.h"
#include "QtPrinters.h"
#include "StyleSupport.h"
#include "TestHome.h"

#include "CrashReporting/CrashReporting.h"
#include "Presentation/AppSettings/AppSettingsDialog.h"
#include "Presentation/AppSettings/GeneralAppSettingsWidget.h"
#include "Presentation/AppSettings/PrivacyAppSettingsWidget.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Settings files as Python's configparser reads them, one run for all: per file, section -> key -> raw value.
QJsonArray readWithConfigParser(const QStringList& paths)
{
    static const char* const kScript = R"(
import configparser, json, sys
result = []
for path in sys.argv[1:]:
    parser = configparser.RawConfigParser()
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    result.append({s: dict(parser[s]) for s in parser.sections()})
print(json.dumps(result))
)";
    QProcess python;
    python.start(QStandardPaths::findExecutable("python3"), QStringList{"-c", kScript} + paths);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

class AppSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("python3").isEmpty())
            GTEST_SKIP() << "python3 is needed to read the settings file back";
        ensureStyledApplication();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QDir().mkpath(home.dataDirectory());
        folder = home.root() + "/Grade Ünïcode";
        ASSERT_TRUE(QDir().mkpath(folder + "/home"));
        ASSERT_TRUE(QDir().mkpath(folder + "/looks"));
        AppSettings::setHomeDirectory(folder);
        AppSettings::setMyLooksRoot(folder + "/looks");
        dialog = std::make_unique<AppSettingsDialog>(nullptr);
        dialog->show();
        tabs = dialog->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        general = dialog->findChild<GeneralAppSettingsWidget*>();
        privacy = dialog->findChild<PrivacyAppSettingsWidget*>();
        ASSERT_NE(general, nullptr);
        ASSERT_NE(privacy, nullptr);
        const QList<QLineEdit*> edits = general->findChildren<QLineEdit*>();
        const QList<QPushButton*> buttons = general->findChildren<QPushButton*>();
        ASSERT_EQ(edits.size(), 2);
        ASSERT_EQ(buttons.size(), 2);
        homeEdit = edits[0]->objectName().isEmpty() ? edits[0] : edits[1];
        looksEdit = general->findChild<QLineEdit*>("myLooksRootLineEdit");
        ASSERT_NE(looksEdit, nullptr);
        homeBrowse = buttons[0];
        looksBrowse = buttons[1];
    }

    // Keeps a copy of the settings file as it is now; read() parses all copies in one Python run
    // (Python starts slowly on a loaded machine).
    void snapshot()
    {
        const QString copy = home.root() + QStringLiteral("/snapshot-%1.ini").arg(snapshots.size());
        ASSERT_TRUE(QFile::copy(AppPaths::settingsFilePath(), copy));
        snapshots << copy;
    }
    void read() { parsed = readWithConfigParser(snapshots); ASSERT_EQ(parsed.size(), snapshots.size()); }
    // The General group; Qt's INI format names it "%General" because "[General]" holds keys outside groups.
    QJsonObject generalGroup(int index) const { return parsed[index].toObject()["%General"].toObject(); }
    QString storedGeneral(int index, const char* key) const { return generalGroup(index)[key].toString(); }
    QString storedPrivacy(int index, const char* key) const
    {
        return parsed[index].toObject()["Privacy"].toObject()[key].toString();
    }

    // Clicks a Browse button and answers the folder picker: a folder to choose, or empty to cancel.
    void browse(QPushButton* button, const QString& choice, QString* title = nullptr, QString* startedIn = nullptr,
                bool* dirsOnlyNoLinks = nullptr)
    {
        driveModal(
            [&] {
                button->click();
                return 0;
            },
            [&](QWidget* modal) {
                auto* picker = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(picker, nullptr);
                if (title != nullptr)
                    *title = picker->windowTitle();
                if (startedIn != nullptr)
                    *startedIn = picker->directory().absolutePath();
                if (dirsOnlyNoLinks != nullptr)
                    *dirsOnlyNoLinks = picker->testOption(QFileDialog::ShowDirsOnly) &&
                                       picker->testOption(QFileDialog::DontResolveSymlinks);
                if (choice.isEmpty()) {
                    picker->reject();
                    return;
                }
                picker->setDirectory(choice);
                static_cast<QDialog*>(picker)->accept();
            });
    }

    TestHome home;
    QStringList snapshots;
    QJsonArray parsed;
    QString folder;
    std::unique_ptr<AppSettingsDialog> dialog;
    QTabWidget* tabs = nullptr;
    GeneralAppSettingsWidget* general = nullptr;
    PrivacyAppSettingsWidget* privacy = nullptr;
    QLineEdit* homeEdit = nullptr;
    QLineEdit* looksEdit = nullptr;
    QPushButton* homeBrowse = nullptr;
    QPushButton* looksBrowse = nullptr;
};

TEST_F(AppSettingsDialogTest, ShowsTheStoredValuesInThreeTabs)
{
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_EQ(dialog->minimumSize(), QSize(500, 170));
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(tabs->tabText(1), "Privacy");
    EXPECT_EQ(tabs->tabText(2), "Viewer");
    const auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    EXPECT_EQ(homeEdit->text(), folder);
    EXPECT_EQ(looksEdit->text(), folder + "/looks");
    for (QPushButton* button : {homeBrowse, looksBrowse}) {
        EXPECT_EQ(button->text(), "Browse");
        EXPECT_TRUE(button->property("isSecondary").toBool());
    }
    QStringList labels;
    for (const QLabel* label : general->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_EQ(labels, (QStringList{"Home Directory", "My Looks Root"}));

    const auto* title = privacy->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Crash Reporting");
    EXPECT_EQ(title->styleSheet(), "font-weight: bold;");
    const auto* consent = privacy->findChild<QCheckBox*>();
    ASSERT_NE(consent, nullptr);
    EXPECT_EQ(consent->text(), "Allow sending crash reports to improve software stability");
    EXPECT_FALSE(consent->isChecked());
}

// One Python run reads the file as it was after each step.
TEST_F(AppSettingsDialogTest, EveryChangeReachesTheFileAtOnceAsConfigParserReadsIt)
{
    QSignalSpy changed(dialog.get(), &AppSettingsDialog::appSettingsChanged);
    auto* consent = privacy->findChild<QCheckBox*>();
    ASSERT_NE(consent, nullptr);

    browse(homeBrowse, folder + "/home");
    snapshot(); // 0
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    snapshot(); // 1
    looksEdit->setText(folder + "/does not exist");
    QTest::keyClick(looksEdit, Qt::Key_Return);
    snapshot(); // 2
    homeEdit->clear();
    QTest::keyClick(homeEdit, Qt::Key_Return);
    snapshot(); // 3
    EXPECT_EQ(changed.count(), 3);
    consent->setChecked(true);
    snapshot(); // 4
    consent->setChecked(false);
    snapshot(); // 5
    EXPECT_EQ(changed.count(), 3); // the Privacy tab announces nothing

    read();
    EXPECT_EQ(storedGeneral(0, "homeDirectory"), folder + "/home");
    EXPECT_EQ(storedGeneral(1, "homeDirectory"), folder + "/home"); // Cancel keeps it
    EXPECT_EQ(storedGeneral(2, "myLooksRoot"), folder + "/does not exist");
    EXPECT_TRUE(generalGroup(3).contains("homeDirectory"));
    EXPECT_EQ(storedGeneral(3, "homeDirectory"), QString());
    EXPECT_EQ(storedPrivacy(4, "crashConsentDecided"), "true");
    EXPECT_EQ(storedPrivacy(4, "crashConsentAllowed"), "true");
    EXPECT_EQ(storedPrivacy(5, "crashConsentDecided"), "true");
    EXPECT_EQ(storedPrivacy(5, "crashConsentAllowed"), "false");
}

TEST_F(AppSettingsDialogTest, APickedHomeFolderIsStoredAndAnnouncedOnceAndCancelKeepsIt)
{
    QSignalSpy changed(dialog.get(), &AppSettingsDialog::appSettingsChanged);
    QString title;
    QString startedIn;
    bool options = false;
    browse(homeBrowse, folder + "/home", &title, &startedIn, &options);
    EXPECT_EQ(title, "Select Home Directory");
    EXPECT_EQ(startedIn, folder);
    EXPECT_TRUE(options);
    EXPECT_EQ(homeEdit->text(), folder + "/home");
    EXPECT_EQ(AppSettings::homeDirectory(), folder + "/home");
    EXPECT_EQ(changed.count(), 1);

    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(AppSettings::homeDirectory(), folder + "/home");
    EXPECT_EQ(changed.count(), 1);

    // Opened again, the dialog starts from the stored values.
    AppSettingsDialog again(nullptr);
    EXPECT_EQ(again.findChild<GeneralAppSettingsWidget*>()->findChildren<QLineEdit*>()[0]->text(), folder + "/home");
}

TEST_F(AppSettingsDialogTest, APickedMyLooksRootIsStoredAndAnnounced)
{
    QSignalSpy changed(general, &GeneralAppSettingsWidget::generalSettingsChanged);
    QString title;
    QString startedIn;
    browse(looksBrowse, folder + "/home", &title, &startedIn);
    EXPECT_EQ(title, "Select My Looks Root");
    EXPECT_EQ(startedIn, folder + "/looks");
    EXPECT_EQ(looksEdit->text(), folder + "/home");
    EXPECT_EQ(AppSettings::myLooksRoot(), folder + "/home");
    EXPECT_EQ(AppSettings::homeDirectory(), folder);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AppSettingsDialogTest, ACancelledPickerWritesAndEmitsNothing)
{
    const auto contents = [] {
        QFile file(AppPaths::settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    ASSERT_FALSE(before.isEmpty());
    QSignalSpy changed(dialog.get(), &AppSettingsDialog::appSettingsChanged);
    browse(homeBrowse, QString());
    browse(looksBrowse, QString());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(homeEdit->text(), folder);
    EXPECT_EQ(contents(), before);
}

TEST_F(AppSettingsDialogTest, ConsentFollowsTheCheckBoxAtOnce)
{
    auto* consent = privacy->findChild<QCheckBox*>();
    ASSERT_NE(consent, nullptr);
    consent->setChecked(true);
    EXPECT_TRUE(AppSettings::crashConsentDecided());
    EXPECT_TRUE(AppSettings::crashConsentAllowed());
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Given);
    consent->setChecked(false);
    EXPECT_TRUE(AppSettings::crashConsentDecided());
    EXPECT_FALSE(AppSettings::crashConsentAllowed());
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Revoked);

    consent->setChecked(true);
    AppSettingsDialog again(nullptr);
    EXPECT_TRUE(again.findChild<QCheckBox*>()->isChecked());
}

TEST_F(AppSettingsDialogTest, AWriteThatCannotReachTheDiskIsReported)
{
    ASSERT_TRUE(QFile::remove(AppPaths::settingsFilePath()));
    ASSERT_TRUE(QDir().mkpath(AppPaths::settingsFilePath())); // a folder where the file should be
    QtMessageCapture capture;
    homeEdit->setText(folder + "/home");
    QTest::keyClick(homeEdit, Qt::Key_Return);
    privacy->findChild<QCheckBox*>()->setChecked(true);
    const QStringList warnings = capture.warnings();
    ASSERT_EQ(warnings.size(), 2) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains("could not be saved")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].startsWith("The crash report consent could not be saved")) << warnings[1].toStdString();
}

} // namespace
