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

// The settings file as Python's configparser reads it: section -> key -> raw value.
QJsonObject readWithConfigParser(const QString& path)
{
    static const char* const kScript = R"(
import configparser, json, sys
parser = configparser.RawConfigParser()
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
print(json.dumps({s: dict(parser[s]) for s in parser.sections()}))
)";
    QProcess python;
    python.start(QStandardPaths::findExecutable("python3"), {"-c", kScript, path});
    EXPECT_TRUE(python.waitForFinished(20000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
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

    QJsonObject stored() const { return readWithConfigParser(AppPaths::settingsFilePath()); }
    // The General group; Qt's INI format names it "%General" because "[General]" holds keys outside groups.
    QString storedGeneral(const char* key) const { return stored()["%General"].toObject()[key].toString(); }
    QString storedPrivacy(const char* key) const { return stored()["Privacy"].toObject()[key].toString(); }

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

TEST_F(AppSettingsDialogTest, ShowsTheStoredValuesInTwoTabs)
{
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_EQ(dialog->minimumSize(), QSize(500, 170));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(tabs->tabText(1), "Privacy");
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

TEST_F(AppSettingsDialogTest, APickedHomeFolderIsWrittenAtOnceAndCancelKeepsIt)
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
    EXPECT_EQ(storedGeneral("homeDirectory"), folder + "/home");
    EXPECT_EQ(changed.count(), 1);

    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(storedGeneral("homeDirectory"), folder + "/home");
    EXPECT_EQ(AppSettings::homeDirectory(), folder + "/home");
    EXPECT_EQ(changed.count(), 1);

    // Opened again, the dialog starts from the stored values.
    AppSettingsDialog again(nullptr);
    EXPECT_EQ(again.findChildren<QLineEdit*>()[0]->text(), folder + "/home");
}

TEST_F(AppSettingsDialogTest, APickedMyLooksRootIsWrittenAtOnce)
{
    QSignalSpy changed(general, &GeneralAppSettingsWidget::generalSettingsChanged);
    QString title;
    browse(looksBrowse, folder + "/home", &title);
    EXPECT_EQ(title, "Select My Looks Root");
    EXPECT_EQ(looksEdit->text(), folder + "/home");
    EXPECT_EQ(storedGeneral("myLooksRoot"), folder + "/home");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AppSettingsDialogTest, ACancelledPickerWritesAndEmitsNothing)
{
    const QByteArray before = [] {
        QFile file(AppPaths::settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QSignalSpy changed(dialog.get(), &AppSettingsDialog::appSettingsChanged);
    browse(homeBrowse, QString());
    browse(looksBrowse, QString());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(homeEdit->text(), folder);
    QFile file(AppPaths::settingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(AppSettingsDialogTest, FinishedEditsAreStoredUncheckedEvenWhenEmpty)
{
    QSignalSpy changed(dialog.get(), &AppSettingsDialog::appSettingsChanged);
    homeEdit->clear();
    QTest::keyClick(homeEdit, Qt::Key_Return);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(stored()["%General"].toObject().contains("homeDirectory"));
    EXPECT_EQ(storedGeneral("homeDirectory"), QString());
    EXPECT_EQ(AppSettings::homeDirectory(), QString());

    looksEdit->setText(folder + "/does not exist");
    QTest::keyClick(looksEdit, Qt::Key_Return);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(storedGeneral("myLooksRoot"), folder + "/does not exist");
}

TEST_F(AppSettingsDialogTest, PrivacyConsentTogglesTheStoredKeysAndTheReporter)
{
    QSignalSpy changed(dialog.get(), &AppSettingsDialog::appSettingsChanged);
    auto* consent = privacy->findChild<QCheckBox*>();
    ASSERT_NE(consent, nullptr);

    consent->setChecked(true);
    EXPECT_EQ(storedPrivacy("crashConsentDecided"), "true");
    EXPECT_EQ(storedPrivacy("crashConsentAllowed"), "true");
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Given);

    consent->setChecked(false);
    EXPECT_EQ(storedPrivacy("crashConsentDecided"), "true");
    EXPECT_EQ(storedPrivacy("crashConsentAllowed"), "false");
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Revoked);
    EXPECT_EQ(changed.count(), 0);

    consent->setChecked(true);
    AppSettingsDialog again(nullptr);
    EXPECT_TRUE(again.findChild<QCheckBox*>()->isChecked());
}

} // namespace
