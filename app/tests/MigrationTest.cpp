/*
 * Checks how log and settings files are moved from a legacy folder to the data folder, using real
 * files under a temporary home. Each test lays out files in one or both folders, calls
 * migrateLegacyUserData(), then compares contents and existence on both sides. Captured Qt
 * messages show whether the move stayed silent or warned. The cases cover a fresh move, existing
 * targets, repeated runs, similar names, a missing source, a blocked target and a move between
 * file systems.
 */
#include "TestHome.h"

#include "Utils/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Creates the parent folders too, so writing a file also brings its folder into being. The file is
// closed on return, hence complete before the migration starts. A failed ASSERT leaves only this
// helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty, the same as an empty file, so tests that care about
// absence check existence separately.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

class MigrationTest : public ::testing::Test {
protected:
    // The home member is constructed before SetUp() runs, so the application starts with the test
    // home already in place.
    void SetUp() override { ensureApplication(); }

    QString legacy(const QString& name) const { return home.legacyDirectory() + "/" + name; }
    QString data(const QString& name) const { return home.dataDirectory() + "/" + name; }

    TestHome home;
};

const QStringList kLegacyNames = {"dalv_log.txt", "dalv_log.1.txt", "dalv_log.2.txt", "ULVO Dalvren Viewer.ini"};

TEST_F(MigrationTest, MovesLogsAndSettingsIntoANewDataFolder)
{
    for (const QString& name : kLegacyNames) {
        // Each file holds its own name, so contents swapped between two files would be noticed.
        writeFile(legacy(name), name.toUtf8());
    }
    // Guards the premise: the migration itself has to create the data folder.
    ASSERT_FALSE(QFileInfo::exists(home.dataDirectory()));
    // Has to exist before the migration, since it can only collect messages sent during its
    // lifetime.
    QtMessageCapture capture;
    migrateLegacyUserData();

    for (const QString& name : kLegacyNames) {
        EXPECT_FALSE(QFileInfo::exists(legacy(name))) << name.toStdString();
        EXPECT_EQ(readFile(data(name)), name.toUtf8()) << name.toStdString();
    }
    EXPECT_TRUE(capture.warnings().isEmpty());
}

TEST_F(MigrationTest, KeepsTheDataFolderCopyAndTheLegacyCopySilently)
{
    writeFile(legacy("dalv_log.txt"), "old log");
    writeFile(legacy("ULVO Dalvren Viewer.ini"), "[General]\nold=1\n");
    writeFile(data("dalv_log.txt"), "new log");
    writeFile(data("ULVO Dalvren Viewer.ini"), "[General]\nnew=1\n");
    QtMessageCapture capture;
    migrateLegacyUserData();

    // When both copies exist neither is overwritten, merged or deleted, and this counts as normal,
    // so no warning is expected.
    EXPECT_EQ(readFile(legacy("dalv_log.txt")), "old log");
    EXPECT_EQ(readFile(data("dalv_log.txt")), "new log");
    EXPECT_EQ(readFile(legacy("ULVO Dalvren Viewer.ini")), "[General]\nold=1\n");
    EXPECT_EQ(readFile(data("ULVO Dalvren Viewer.ini")), "[General]\nnew=1\n");
    EXPECT_TRUE(capture.warnings().isEmpty());
}

TEST_F(MigrationTest, RunsTwiceWithoutChange)
{
    writeFile(legacy("dalv_log.txt"), "log");
    migrateLegacyUserData();
    // The second run finds no legacy file but an existing target, and must leave that target
    // alone.
    migrateLegacyUserData();
    EXPECT_EQ(readFile(data("dalv_log.txt")), "log");
    EXPECT_FALSE(QFileInfo::exists(legacy("dalv_log.txt")));
}

TEST_F(MigrationTest, MovesOnlyFilesNamedLikeLogs)
{
    QDir().mkpath(legacy("dalv_log.3.txt"));  // a folder named like a rotated log
    writeFile(legacy("dalv_log.txtold"), "x"); // begins with the log name and goes on
    writeFile(legacy("other.txt"), "x");
    writeFile(legacy("dalv_log.txt.bak"), "x");
    migrateLegacyUserData();

    EXPECT_TRUE(QFileInfo(legacy("dalv_log.3.txt")).isDir());
    EXPECT_FALSE(QFileInfo::exists(data("dalv_log.3.txt")));
    for (const char* name : {"dalv_log.txtold", "other.txt", "dalv_log.txt.bak"}) {
        EXPECT_TRUE(QFileInfo::exists(legacy(name))) << name;
        EXPECT_FALSE(QFileInfo::exists(data(name))) << name;
    }
}

TEST_F(MigrationTest, MissingLegacyFolderCreatesNothing)
{
    // Takes away the folder above the legacy one, so the migration starts with no source at all.
    QDir(home.root() + "/home/.local/share").removeRecursively();
    migrateLegacyUserData();
    EXPECT_FALSE(QFileInfo::exists(home.legacyDirectory()));
    EXPECT_FALSE(QFileInfo::exists(home.dataDirectory()));
}

TEST_F(MigrationTest, FailedMoveWarnsWithBothPathsAndGoesOn)
{
    writeFile(legacy("dalv_log.txt"), "log");
    writeFile(legacy("ULVO Dalvren Viewer.ini"), "ini");
    // A file where the data folder belongs: nothing can be moved into it.
    writeFile(home.dataDirectory(), "in the way");
    QtMessageCapture capture;
    migrateLegacyUserData();

    const QStringList warnings = capture.warnings();
    // One warning for each of the two files: the first failure must not stop the second attempt.
    ASSERT_EQ(warnings.size(), 2);
    const QString expected = QString("migrateLegacyUserData: failed to move \"%1\" to \"%2\"")
                                 .arg(legacy("dalv_log.txt"), data("dalv_log.txt"));
    EXPECT_TRUE(warnings.contains(expected)) << warnings.join("\n").toStdString();
    // A failed move must leave the source complete, as it is the only copy.
    EXPECT_EQ(readFile(legacy("dalv_log.txt")), "log");
    EXPECT_EQ(readFile(legacy("ULVO Dalvren Viewer.ini")), "ini");
}

TEST_F(MigrationTest, MovesAcrossFileSystemsByCopyWithoutLoss)
{
    // The data folder as a link into another file system makes the rename cross devices.
    struct stat tmpStat {}, shmStat {};
    // The process id keeps test runs going on at the same time out of each other's folder.
    const QString elsewhere = "/dev/shm/dalv-migration-" + QString::number(::getpid());
    // Equal st_dev values mean one file system, where a plain rename would succeed and the copy
    // path would go untested.
    if (::stat(home.root().toUtf8().constData(), &tmpStat) != 0 || ::stat("/dev/shm", &shmStat) != 0 ||
        tmpStat.st_dev == shmStat.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm to move across";
    }
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QDir().mkpath(home.legacyDirectory());
    // Creates the data folder's path as a link pointing to the other file system; this fails if
    // something already exists at that path.
    ASSERT_TRUE(QFile::link(elsewhere, home.dataDirectory()));
    // Comparing all 200000 bytes afterwards reveals a truncated copy.
    writeFile(legacy("dalv_log.txt"), QByteArray(200000, 'a'));
    writeFile(legacy("ULVO Dalvren Viewer.ini"), "[Privacy]\ncrashConsentDecided=true\n");
    migrateLegacyUserData();

    EXPECT_EQ(readFile(elsewhere + "/dalv_log.txt"), QByteArray(200000, 'a'));
    EXPECT_EQ(readFile(elsewhere + "/ULVO Dalvren Viewer.ini"), "[Privacy]\ncrashConsentDecided=true\n");
    EXPECT_FALSE(QFileInfo::exists(legacy("dalv_log.txt")));
    EXPECT_FALSE(QFileInfo::exists(legacy("ULVO Dalvren Viewer.ini")));
    // Hidden entries count too, so a temporary file left by the copy would make this 3 or more.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    // This folder lies outside the test home and has to be removed by hand.
    QDir(elsewhere).removeRecursively();
}

} // namespace
