#include "TestHome.h"

#include "Utils/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class AppPathsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
    void TearDown() override { QCoreApplication::setApplicationName(QLatin1String(AppPaths::kDisplayName)); }

    TestHome home;
};

TEST_F(AppPathsTest, DataFolderIsOrganisationThenDisplayNameBesideTheAppDataLocation)
{
    EXPECT_EQ(AppPaths::appDataDirectory(), home.dataDirectory());
    EXPECT_EQ(AppPaths::settingsFilePath(), home.dataDirectory() + "/ULVO Dalvren Viewer.ini");
}

TEST_F(AppPathsTest, DataFolderDoesNotDependOnWhetherItsParentExists)
{
    const QString before = AppPaths::appDataDirectory();
    QDir(home.root() + "/home/.local/share").removeRecursively();
    EXPECT_EQ(AppPaths::appDataDirectory(), before);
    EXPECT_FALSE(QFileInfo::exists(before)); // not created here
}

TEST(AppPathsNoApplicationTest, SettingsFileKeepsTheDisplayNameWhenTheApplicationNameIsEmpty)
{
    // Once an application object exists its name is never empty (Qt falls back to the executable's).
    if (QCoreApplication::instance() != nullptr) {
        GTEST_SKIP() << "an application object exists in this process";
    }
    TestHome home;
    ASSERT_TRUE(QCoreApplication::applicationName().isEmpty());
    EXPECT_TRUE(AppPaths::settingsFilePath().endsWith("/ULVO Dalvren Viewer.ini"));
}

TEST_F(AppPathsTest, TitleIsDisplayNameAndVersion) { EXPECT_EQ(applicationTitle(), "ULVO Dalvren Viewer 0.9.0"); }

TEST_F(AppPathsTest, MissingBundleFolderFallsBackForClipsAndLooks)
{
    ASSERT_TRUE(AppPaths::resourcesDirectory().isNull());
    const QString clips = AppPaths::defaultClipsDirectory();
    EXPECT_TRUE(clips.endsWith("/UlvoDefaultClips"));
    EXPECT_EQ(AppPaths::defaultClipPath(), clips + "/ULVO default clips/NORDA_VIREO_Tonra4.mxf");
    const QString root = clips.chopped(QString("/UlvoDefaultClips").size());
    EXPECT_FALSE(root.isEmpty());
    EXPECT_EQ(AppPaths::lookLibraryDirectory(), root + "/UlvoLookLibrary");
}

TEST_F(AppPathsTest, BundleFolderBesideTheExecutableWins)
{
    const QString bundle = QCoreApplication::applicationDirPath() + "/../Resources";
    ASSERT_TRUE(QDir().mkpath(bundle));
    const QString found = AppPaths::resourcesDirectory();
    const QString clips = AppPaths::defaultClipsDirectory();
    QDir(bundle).removeRecursively();
    EXPECT_EQ(found, bundle);
    EXPECT_EQ(clips, bundle + "/UlvoDefaultClips");
}

struct SuffixCase {
    const char* suffix;
    ClipFormat format;
};

void PrintTo(const SuffixCase& c, std::ostream* os) { *os << "suffix '" << c.suffix << "'"; }

class ClipFormatTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(ClipFormatTest, MapsSuffix)
{
    EXPECT_EQ(clipFormatFromSuffix(QString::fromUtf8(GetParam().suffix)), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(Suffixes, ClipFormatTest,
                         ::testing::Values(SuffixCase{"qrv", ClipFormat::RawFrames},
                                           SuffixCase{"QRV", ClipFormat::RawFrames},
                                           SuffixCase{"QrV", ClipFormat::RawFrames},
                                           SuffixCase{"qrx", ClipFormat::VrxFrames},
                                           SuffixCase{"mov", ClipFormat::ProRes},
                                           SuffixCase{"MOV", ClipFormat::ProRes},
                                           SuffixCase{"mxf", ClipFormat::Unknown},
                                           SuffixCase{"qrvx", ClipFormat::Unknown},
                                           SuffixCase{"qr", ClipFormat::Unknown},
                                           SuffixCase{"", ClipFormat::Unknown}));

} // namespace
