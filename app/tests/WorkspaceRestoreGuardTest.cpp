/*
 * Tests the flag that marks a workspace restore as under way, and the reset that discards the live
 * window layout. Each test works on the settings file of a temporary home and reads the raw keys
 * back through QSettings.
 */
#include "TestHome.h"

#include "Presentation/Workspaces/WorkspaceRestoreGuard.h"
#include "Utils/AppPaths.h"

#include <QDir>
#include <QRect>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::Workspaces;

class WorkspaceRestoreGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        QDir().mkpath(home.dataDirectory());
        // Asked for here because home, a member, is already in place when SetUp runs.
        path = AppPaths::settingsFilePath();
    }

    TestHome home;
    QString path;
};

TEST_F(WorkspaceRestoreGuardTest, AbsentMarkedCleared)
{
    EXPECT_FALSE(isRestoreInProgress(path));
    markRestoreInProgress(path);
    EXPECT_TRUE(isRestoreInProgress(path));
    // Reading the raw key pins its stored name; the check after clearing shows that the key is
    // removed, not set to false.
    EXPECT_TRUE(QSettings(path, QSettings::IniFormat).value("Startup/restoreInProgress").toBool());
    clearRestoreInProgress(path);
    EXPECT_FALSE(isRestoreInProgress(path));
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains("Startup/restoreInProgress"));
}

TEST_F(WorkspaceRestoreGuardTest, ResetDropsTheLiveLayoutAndKeepsNamedWorkspaces)
{
    {
        // The inner scope ends this object before the reset, so its destructor has written the
        // values out by then.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("MainWindow/geometry", QByteArray("geom"));
        settings.setValue("MainWindow/windowState", QByteArray("state"));
        settings.setValue("DockWidget/floatingState", QVariantMap{{"Clips", true}});
        settings.setValue("DualScreen/geometry", QRect(0, 0, 10, 10));
        settings.setValue("WindowLayout/lastMode", "dual");
        // The active names sit in the same tree as the named workspaces, so the reset has to pick
        // out single keys there and cannot drop the whole Workspaces group.
        settings.setValue("Workspaces/Single/active", "Grade");
        settings.setValue("Workspaces/Dual/active", "Default");
        settings.setValue("Workspaces/Single/names", QStringList{"Grade"});
        settings.setValue("Workspaces/Single/layouts/4772616465/geometry", QByteArray("g"));
        settings.setValue("Workspaces/Dual/names", QStringList{"Two"});
        settings.setValue("General/homeDirectory", "/work");
        settings.setValue("Startup/restoreInProgress", true);
    }
    resetLayoutSettings(path);

    QSettings settings(path, QSettings::IniFormat);
    for (const char* group : {"MainWindow", "DockWidget", "DualScreen", "WindowLayout"}) {
        // Inside a group, allKeys also lists nested keys, so an empty result means that nothing is
        // left below it.
        settings.beginGroup(group);
        EXPECT_TRUE(settings.allKeys().isEmpty()) << group;
        settings.endGroup();
    }
    for (const char* key : {"Workspaces/Single/active", "Workspaces/Dual/active", "Startup/restoreInProgress"}) {
        EXPECT_FALSE(settings.contains(key)) << key;
    }
    EXPECT_EQ(settings.value("Workspaces/Single/names").toStringList(), QStringList{"Grade"});
    EXPECT_EQ(settings.value("Workspaces/Single/layouts/4772616465/geometry").toByteArray(), "g");
    EXPECT_EQ(settings.value("Workspaces/Dual/names").toStringList(), QStringList{"Two"});
    EXPECT_EQ(settings.value("General/homeDirectory").toString(), "/work");
}

TEST_F(WorkspaceRestoreGuardTest, GuardThatCannotBeStoredWarns)
{
    // QSettings cannot write a file where a folder stands. The call must then warn, and the flag
    // must read as not set.
    ASSERT_TRUE(QDir().mkpath(path)); // a folder in the file's place
    QtMessageCapture capture;
    markRestoreInProgress(path);
    EXPECT_FALSE(isRestoreInProgress(path));
    EXPECT_TRUE(capture.warnings().join("\n").contains("The layout restore guard could not be saved"));
}

} // namespace
