#include "TestHome.h"

#include "CrashReporting/CrashReporter.h"
#include "CrashReporting/CrashReporting.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

#include <gtest/gtest.h>

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        QDir().mkpath(home.dataDirectory());
    }

    static QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

    QVariant stored(const char* key) const
    {
        QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
        return settings.value(key);
    }

    TestHome home;
};

TEST_F(AppSettingsTest, DefaultsWithoutASettingsFile)
{
    ASSERT_FALSE(QFileInfo::exists(AppPaths::settingsFilePath()));
    EXPECT_FALSE(AppSettings::crashConsentDecided());
    EXPECT_FALSE(AppSettings::crashConsentAllowed());
    EXPECT_EQ(AppSettings::homeDirectory(), QDir::homePath());
    EXPECT_EQ(AppSettings::myLooksRoot(), documents());
    EXPECT_EQ(AppSettings::lastLutExportDirectory(), documents());
    EXPECT_EQ(AppSettings::lastUsedDirectory(), QDir::homePath());
    EXPECT_EQ(AppSettings::lastWelcomeVersion(), QString());
    EXPECT_TRUE(QDir::homePath().startsWith(home.root())); // never the real home
}

struct RoundTrip {
    const char* key;
    std::function<void(const QString&)> set;
    std::function<QString()> get;
};

TEST_F(AppSettingsTest, EveryStringKeyRoundTripsThroughTheFile)
{
    const std::vector<RoundTrip> cases = {
        {"General/homeDirectory", AppSettings::setHomeDirectory, AppSettings::homeDirectory},
        {"General/myLooksRoot", AppSettings::setMyLooksRoot, AppSettings::myLooksRoot},
        {"General/lastLutExportDir", AppSettings::setLastLutExportDirectory, AppSettings::lastLutExportDirectory},
        {"General/lastUsedDirectory", AppSettings::setLastUsedDirectory, AppSettings::lastUsedDirectory},
        {"General/lastWelcomeVersion", AppSettings::setLastWelcomeVersion, AppSettings::lastWelcomeVersion},
    };
    for (const RoundTrip& c : cases) {
        const QString value = QString("/Volumes/Grade Ünïcode/%1").arg(c.key);
        c.set(value);
        EXPECT_EQ(c.get(), value) << c.key;
        EXPECT_EQ(stored(c.key).toString(), value) << c.key;
    }
    // A fresh process sees the same: only the file holds the values.
    QSettings reread(AppPaths::settingsFilePath(), QSettings::IniFormat);
    for (const RoundTrip& c : cases) {
        EXPECT_TRUE(reread.contains(c.key)) << c.key;
    }
}

TEST_F(AppSettingsTest, EmptyHomeDirectoryStaysEmptyAndFeedsLastUsed)
{
    AppSettings::setHomeDirectory(QString());
    EXPECT_EQ(AppSettings::homeDirectory(), QString());
    EXPECT_EQ(AppSettings::lastUsedDirectory(), QString());
}

TEST_F(AppSettingsTest, EmptyTextsFallBack)
{
    AppSettings::setMyLooksRoot(QString());
    AppSettings::setLastLutExportDirectory(QString());
    AppSettings::setLastUsedDirectory(QString());
    EXPECT_EQ(AppSettings::myLooksRoot(), documents());
    EXPECT_EQ(AppSettings::lastLutExportDirectory(), documents());
    EXPECT_EQ(AppSettings::lastUsedDirectory(), QDir::homePath());

    AppSettings::setMyLooksRoot("/looks");
    EXPECT_EQ(AppSettings::lastLutExportDirectory(), "/looks");
    AppSettings::setHomeDirectory("/work");
    EXPECT_EQ(AppSettings::lastUsedDirectory(), "/work");
}

struct ConsentCase {
    bool allowed;
    CrashReporting::UserConsent expected;
};

void PrintTo(const ConsentCase& c, std::ostream* os) { *os << (c.allowed ? "allowed" : "declined"); }

class CrashConsentTest : public AppSettingsTest, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(CrashConsentTest, StoresTheAnswerAndAppliesItAtOnce)
{
    CrashReporting::applyUserConsent(false, false);
    AppSettings::setCrashConsent(GetParam().allowed);
    EXPECT_TRUE(AppSettings::crashConsentDecided());
    EXPECT_EQ(AppSettings::crashConsentAllowed(), GetParam().allowed);
    EXPECT_EQ(stored("Privacy/crashConsentDecided").toBool(), true);
    EXPECT_EQ(stored("Privacy/crashConsentAllowed").toBool(), GetParam().allowed);
    EXPECT_EQ(CrashReporting::userConsent(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, CrashConsentTest,
                         ::testing::Values(ConsentCase{true, CrashReporting::UserConsent::Given},
                                           ConsentCase{false, CrashReporting::UserConsent::Revoked}));

TEST_F(AppSettingsTest, CrashReporterAppliesTheStoredConsentAtStart)
{
    CrashReporting::applyUserConsent(true, true);
    {
        CrashReporter reporter; // no answer stored yet
        EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Unknown);
    }
    AppSettings::setCrashConsent(false);
    CrashReporting::applyUserConsent(false, false);
    CrashReporter reporter;
    EXPECT_FALSE(reporter.isOpen()) << "no service address configured: the client did not start";
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Revoked);
}

TEST_F(AppSettingsTest, ApplyUserConsentTable)
{
    CrashReporting::applyUserConsent(true, true);
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Given);
    CrashReporting::applyUserConsent(true, false);
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Revoked);
    CrashReporting::applyUserConsent(false, true);
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Unknown);
}

TEST_F(AppSettingsTest, CorruptFileGivesDefaultsAndAWarning)
{
    QFile file(AppPaths::settingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General\nhomeDirectory=\"unterminated\n\xff\xfe\x00\x01[[[=]]]\n=\n", 52);
    file.close();
    QtMessageCapture capture;
    const QString homeDir = AppSettings::homeDirectory();
    EXPECT_FALSE(AppSettings::crashConsentDecided());
    EXPECT_FALSE(homeDir.isNull());
    EXPECT_EQ(capture.warnings().size(), 1) << capture.warnings().join("\n").toStdString();
}

TEST_F(AppSettingsTest, UnreadableFileGivesDefaultsAndOneWarning)
{
    // A folder where the file belongs cannot be read, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(AppPaths::settingsFilePath()));
    QtMessageCapture capture;
    EXPECT_FALSE(AppSettings::crashConsentDecided());
    EXPECT_EQ(AppSettings::homeDirectory(), QDir::homePath());
    EXPECT_EQ(AppSettings::lastWelcomeVersion(), QString());
    EXPECT_EQ(capture.warnings().size(), 1) << capture.warnings().join("\n").toStdString();
}

TEST_F(AppSettingsTest, WriteThatCannotReachTheDiskWarns)
{
    ASSERT_TRUE(QDir().mkpath(AppPaths::settingsFilePath()));
    QtMessageCapture capture;
    AppSettings::setCrashConsent(true);
    AppSettings::setHomeDirectory("/x");
    const QStringList warnings = capture.warnings();
    ASSERT_GE(warnings.size(), 2) << warnings.join("\n").toStdString();
    EXPECT_TRUE(warnings.join("\n").contains("The crash report consent could not be saved"));
    EXPECT_TRUE(warnings.join("\n").contains("General/homeDirectory could not be saved"));
}

} // namespace
