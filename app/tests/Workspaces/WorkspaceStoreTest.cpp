/*
 * Pins how workspace snapshots are laid out in an INI file and which changes the store refuses.
 * Tests act through a WorkspaceStore and mostly check the result through a separate QSettings or a
 * second store, so they cover the key names as well as the round trip. Default maps to the live
 * window keys, while a named layout gets its own group below its mode, listed in a names key and
 * selected by an active key. ensureDefaults() fills in what is absent without replacing a layout
 * already there. Each test has its own temporary directory.
 */
#include "TestHome.h"

#include "Presentation/Workspaces/WorkspaceStore.h"
#include "Utils/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::Workspaces;

// Puts the tag into both byte arrays, so a later load shows which snapshot it came from. The
// rectangles and the floating map are the same for every tag.
WorkspaceSnapshot snapshot(const char* tag)
{
    WorkspaceSnapshot result;
    result.geometry = QByteArray("geometry-") + tag;
    result.windowState = QByteArray("state-") + tag;
    result.floatingState = QVariantMap{{QStringLiteral("MetadataDock"), true}};
    result.panelDisplay = QRect(1920, 0, 1280, 1000);
    result.viewerDisplay = QRect(0, 0, 1920, 1160);
    return result;
}

// Keeps the order of the entries, since that order is part of what the tests check.
QStringList names(const QList<WorkspaceEntry>& entries)
{
    QStringList result;
    for (const WorkspaceEntry& entry : entries) {
        result << entry.name;
    }
    return result;
}

class WorkspaceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        path = dir.filePath(QStringLiteral("settings.ini"));
    }

    // What another process sees: the file as it is on disk, read through a path no settings
    // object of this process has cached.
    QVariant onDisk(const QString& key)
    {
        // The counter gives each copy a new path, copy-1.ini, copy-2.ini and so on. QFile::copy()
        // does not overwrite, and a reused path could be answered from the QSettings cache.
        const QString copy = dir.filePath(QStringLiteral("copy-%1.ini").arg(++copies));
        if (!QFile::copy(path, copy)) {
            // An invalid value reads as empty, so a file not yet written fails the caller's
            // comparison.
            return {};
        }
        return QSettings(copy, QSettings::IniFormat).value(key);
    }

    QTemporaryDir dir;
    QString path;
    int copies = 0;
};

TEST_F(WorkspaceStoreTest, NamedLayoutLivesUnderTheHexOfItsUtf8Name)
{
    WorkspaceStore store(path);
    ASSERT_TRUE(store.create(WorkspaceMode::Single, QStringLiteral("Ab"), snapshot("ab")));
    // "A" is 41 and "b" is 62, which gives 4162.
    EXPECT_EQ(WorkspaceStore::layoutPrefix(WorkspaceMode::Single, QStringLiteral("Ab")),
              QStringLiteral("Workspaces/Single/layouts/4162"));
    // One character can give several bytes: U+00C9 is c3 89 in UTF-8.
    EXPECT_EQ(WorkspaceStore::layoutPrefix(WorkspaceMode::Dual, QStringLiteral("\u00c9")),
              QStringLiteral("Workspaces/Dual/layouts/c389"));
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value("Workspaces/Single/layouts/4162/geometry").toByteArray(), "geometry-ab");
    EXPECT_EQ(settings.value("Workspaces/Single/layouts/4162/windowState").toByteArray(), "state-ab");
    EXPECT_EQ(settings.value("Workspaces/Single/layouts/4162/panelDisplay").toRect(), QRect(1920, 0, 1280, 1000));
    EXPECT_EQ(settings.value("Workspaces/Single/names").toStringList(), QStringList{"Ab"});
    // Creating a workspace also makes it the active one.
    EXPECT_EQ(settings.value("Workspaces/Single/active").toString(), "Ab");
    EXPECT_EQ(WorkspaceStore::activeKey(WorkspaceMode::Dual), "Workspaces/Dual/active");
    EXPECT_EQ(WorkspaceStore::namesKey(WorkspaceMode::Dual), "Workspaces/Dual/names");
}

TEST_F(WorkspaceStoreTest, NonAsciiNameReadsBack)
{
    // Spaces, umlauts and CJK characters all end up as plain hex digits in the key, while the name
    // itself is read back unchanged from the names list.
    const QString name = QStringLiteral("Farbkorrektur \u00e4\u00f6\u00fc \u591c\u666f");
    WorkspaceStore store(path);
    store.ensureDefaults(WorkspaceMode::Dual, {});
    ASSERT_TRUE(store.create(WorkspaceMode::Dual, name, snapshot("x")));
    // A second store has to find everything from the path alone.
    WorkspaceStore other(path);
    EXPECT_EQ(names(other.list(WorkspaceMode::Dual)), (QStringList{"Default", name}));
    EXPECT_EQ(other.activeName(WorkspaceMode::Dual), name);
    EXPECT_EQ(other.load(WorkspaceMode::Dual, name).windowState, "state-x");
    EXPECT_TRUE(QSettings(path, QSettings::IniFormat)
                    .contains(QStringLiteral("Workspaces/Dual/layouts/") + QString::fromLatin1(name.toUtf8().toHex())
                              + QStringLiteral("/windowState")));
}

TEST_F(WorkspaceStoreTest, TenthNameIsAcceptedEleventhRefused)
{
    WorkspaceStore store(path);
    // W1 to W9 fill nine places, and W10 below takes the last one.
    for (int i = 1; i <= 9; ++i) {
        ASSERT_TRUE(store.create(WorkspaceMode::Single, QStringLiteral("W%1").arg(i), snapshot("w")));
    }
    ASSERT_TRUE(store.create(WorkspaceMode::Single, QStringLiteral("W10"), snapshot("w")));
    EXPECT_EQ(store.activeName(WorkspaceMode::Single), "W10");
    // Moves the active name away from the newest workspace, so the refused create can be seen to
    // leave it alone.
    store.setActiveName(WorkspaceMode::Single, QStringLiteral("W3"));
    EXPECT_FALSE(store.create(WorkspaceMode::Single, QStringLiteral("W11"), snapshot("w")));
    EXPECT_EQ(store.activeName(WorkspaceMode::Single), "W3");
    // 57 31 31 is "W11". A refused create must leave no layout behind.
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains("Workspaces/Single/layouts/573131/geometry"));
    // The limit is per mode.
    EXPECT_TRUE(store.create(WorkspaceMode::Dual, QStringLiteral("W11"), snapshot("w")));
}

TEST_F(WorkspaceStoreTest, NamesAreCaseSensitiveAndDefaultIsReserved)
{
    WorkspaceStore store(path);
    // Lower-case "default" is an ordinary name, as the reserved word is matched with its exact
    // case.
    for (const char* name : {"default", "Grade", "grade"}) {
        EXPECT_TRUE(store.create(WorkspaceMode::Single, QLatin1String(name), snapshot(name))) << name;
    }
    // Three reasons for refusal: the reserved name, an empty name and one already taken.
    EXPECT_FALSE(store.create(WorkspaceMode::Single, QStringLiteral("Default"), snapshot("d")));
    EXPECT_FALSE(store.create(WorkspaceMode::Single, QString(), snapshot("d")));
    EXPECT_FALSE(store.create(WorkspaceMode::Single, QStringLiteral("Grade"), snapshot("d")));
    // Default can be neither the source nor the target of a rename.
    EXPECT_FALSE(store.rename(WorkspaceMode::Single, QStringLiteral("Default"), QStringLiteral("Mine")));
    EXPECT_FALSE(store.rename(WorkspaceMode::Single, QStringLiteral("Grade"), QStringLiteral("Default")));
    EXPECT_FALSE(store.rename(WorkspaceMode::Single, QStringLiteral("Grade"), QString()));
    EXPECT_FALSE(store.remove(WorkspaceMode::Single, QStringLiteral("Default")));
    // Creation order, with no trace of the refused calls.
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Workspaces/Single/names").toStringList(),
              (QStringList{"default", "Grade", "grade"}));
    // The hex of "Grade" starts with 47 and that of "grade" with 67, so the two groups stay apart
    // even where INI keys ignore case.
    EXPECT_EQ(store.load(WorkspaceMode::Single, QStringLiteral("grade")).geometry, "geometry-grade");
}

TEST_F(WorkspaceStoreTest, RenameKeepsOrderAndMovesTheActiveName)
{
    WorkspaceStore store(path);
    store.create(WorkspaceMode::Single, QStringLiteral("One"), snapshot("1"));
    store.create(WorkspaceMode::Single, QStringLiteral("Two"), snapshot("2"));
    store.create(WorkspaceMode::Single, QStringLiteral("Three"), snapshot("3"));
    // Makes the middle entry active, so the rename has to keep its position and carry the active
    // name along.
    store.setActiveName(WorkspaceMode::Single, QStringLiteral("Two"));

    ASSERT_TRUE(store.rename(WorkspaceMode::Single, QStringLiteral("Two"), QStringLiteral("Zwei")));
    EXPECT_EQ(store.activeName(WorkspaceMode::Single), "Zwei");
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value("Workspaces/Single/names").toStringList(), (QStringList{"One", "Zwei", "Three"}));
    EXPECT_EQ(store.load(WorkspaceMode::Single, QStringLiteral("Zwei")).windowState, "state-2");
    // The layout is moved, not copied: nothing remains under the old name.
    EXPECT_FALSE(settings.contains(WorkspaceStore::layoutPrefix(WorkspaceMode::Single, "Two") + "/geometry"));

    // Onto an existing name: refused, both layouts as they were.
    EXPECT_FALSE(store.rename(WorkspaceMode::Single, QStringLiteral("One"), QStringLiteral("Three")));
    // A source that does not exist is refused as well.
    EXPECT_FALSE(store.rename(WorkspaceMode::Single, QStringLiteral("Absent"), QStringLiteral("New")));
    EXPECT_EQ(store.load(WorkspaceMode::Single, QStringLiteral("One")).windowState, "state-1");
    EXPECT_EQ(store.load(WorkspaceMode::Single, QStringLiteral("Three")).windowState, "state-3");

    // Renaming another workspace leaves the active name alone.
    ASSERT_TRUE(store.rename(WorkspaceMode::Single, QStringLiteral("One"), QStringLiteral("Eins")));
    EXPECT_EQ(store.activeName(WorkspaceMode::Single), "Zwei");
}

TEST_F(WorkspaceStoreTest, RemoveDropsTheGroupAndMovesTheActiveNameToDefault)
{
    WorkspaceStore store(path);
    store.create(WorkspaceMode::Dual, QStringLiteral("A"), snapshot("a"));
    store.create(WorkspaceMode::Dual, QStringLiteral("B"), snapshot("b"));
    // B was created last and is active, so removing A must not change that.
    ASSERT_TRUE(store.remove(WorkspaceMode::Dual, QStringLiteral("A")));
    EXPECT_EQ(store.activeName(WorkspaceMode::Dual), "B");
    // Removing the active workspace falls back to Default. A second removal of the same name
    // reports failure.
    ASSERT_TRUE(store.remove(WorkspaceMode::Dual, QStringLiteral("B")));
    EXPECT_EQ(store.activeName(WorkspaceMode::Dual), "Default");
    EXPECT_FALSE(store.remove(WorkspaceMode::Dual, QStringLiteral("B")));
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup("Workspaces/Dual/layouts");
    // Checks the whole layouts group, so a leftover key of either workspace would show up here.
    EXPECT_TRUE(settings.childGroups().isEmpty());
    settings.endGroup();
    EXPECT_TRUE(settings.value("Workspaces/Dual/names").toStringList().isEmpty());
}

TEST_F(WorkspaceStoreTest, ListStartsWithDefaultOnlyOnceSeeded)
{
    WorkspaceStore store(path);
    store.create(WorkspaceMode::Single, QStringLiteral("Grade"), snapshot("g"));
    // Takes the active key away to imitate a mode that was never seeded.
    QSettings(path, QSettings::IniFormat).remove("Workspaces/Single/active");
    // Without that key the list is empty although Grade is still stored, and exists() goes on
    // finding Grade.
    EXPECT_TRUE(store.list(WorkspaceMode::Single).isEmpty());
    EXPECT_FALSE(store.exists(WorkspaceMode::Single, QStringLiteral("Default")));
    EXPECT_TRUE(store.exists(WorkspaceMode::Single, QStringLiteral("Grade")));

    // Seeding writes Default's layout and makes Default active. Grade keeps its entry and now
    // follows Default in the list.
    store.ensureDefaults(WorkspaceMode::Single, snapshot("seed"));
    const QList<WorkspaceEntry> entries = store.list(WorkspaceMode::Single);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].isDefault);
    EXPECT_EQ(entries[0].name, "Default");
    EXPECT_FALSE(entries[1].isDefault);
    EXPECT_EQ(entries[1].name, "Grade");
    EXPECT_EQ(entries[1].mode, WorkspaceMode::Single);
    EXPECT_EQ(store.activeName(WorkspaceMode::Single), "Default");
    EXPECT_EQ(store.load(WorkspaceMode::Single, QStringLiteral("Default")).geometry, "geometry-seed");
}

TEST_F(WorkspaceStoreTest, EnsureDefaultsKeepsAPresentLayoutAndResetsAStaleActiveName)
{
    struct Case {
        const char* presentKey;
    };
    // Either key alone counts as a layout already present, so each is tried without the other.
    for (const Case& c : {Case{"MainWindow/geometry"}, Case{"MainWindow/windowState"}}) {
        // Starts every round without a file, so the key from the first round cannot satisfy the
        // second.
        QFile::remove(path);
        {
            // The block ends this object's life before the store opens the file, which writes the
            // prepared values out.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QLatin1String(c.presentKey), QByteArray("kept"));
            // No names list contains "Gone", so this active name is stale and has to become
            // Default.
            settings.setValue("Workspaces/Single/active", "Gone");
        }
        WorkspaceStore store(path);
        store.ensureDefaults(WorkspaceMode::Single, snapshot("seed"));
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QLatin1String(c.presentKey)).toByteArray(), "kept") << c.presentKey;
        // The seed carries a floating state, and its absence shows that seeding is skipped as a
        // whole and does not fill single gaps.
        EXPECT_FALSE(settings.contains("DockWidget/floatingState")) << c.presentKey;
        EXPECT_EQ(settings.value("Workspaces/Single/active").toString(), "Default") << c.presentKey;
    }
    // Dual: an empty state is seeded, an active named workspace stays.
    WorkspaceStore store(path);
    // Wide is active and exists, so seeding the dual Default must not reset the active name.
    store.create(WorkspaceMode::Dual, QStringLiteral("Wide"), snapshot("w"));
    store.ensureDefaults(WorkspaceMode::Dual, snapshot("dual"));
    EXPECT_EQ(store.activeName(WorkspaceMode::Dual), "Wide");
    const WorkspaceSnapshot live = store.load(WorkspaceMode::Dual, QStringLiteral("Default"));
    EXPECT_EQ(live.windowState, "state-dual");
    // The seed had a geometry and a floating state, but Default of the dual mode keeps neither.
    // Its window state and display rectangles are stored.
    EXPECT_TRUE(live.geometry.isEmpty());
    EXPECT_TRUE(live.floatingState.isEmpty());
    EXPECT_EQ(live.viewerDisplay, QRect(0, 0, 1920, 1160));
}

TEST_F(WorkspaceStoreTest, SaveWritesDefaultsLiveKeysNamedLayoutsAndIgnoresUnknownNames)
{
    WorkspaceStore store(path);
    store.save(WorkspaceMode::Single, QStringLiteral("Default"), snapshot("live"));
    // save() updates what exists and does not create: an unknown name is dropped without a new
    // group.
    store.save(WorkspaceMode::Single, QStringLiteral("Unknown"), snapshot("u"));
    store.create(WorkspaceMode::Single, QStringLiteral("Known"), snapshot("k"));
    // Saves over the layout from create(), so loading has to give the "k2" bytes.
    store.save(WorkspaceMode::Single, QStringLiteral("Known"), snapshot("k2"));
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value("MainWindow/geometry").toByteArray(), "geometry-live");
    EXPECT_EQ(settings.value("MainWindow/windowState").toByteArray(), "state-live");
    EXPECT_EQ(settings.value("DockWidget/floatingState").toMap().value("MetadataDock").toBool(), true);
    EXPECT_FALSE(settings.contains(WorkspaceStore::layoutPrefix(WorkspaceMode::Single, "Unknown") + "/geometry"));
    EXPECT_EQ(store.load(WorkspaceMode::Single, QStringLiteral("Known")).geometry, "geometry-k2");

    // Loading an unknown name gives an empty snapshot and does not fall back to Default.
    const WorkspaceSnapshot unknown = store.load(WorkspaceMode::Single, QStringLiteral("Nobody"));
    EXPECT_TRUE(unknown.geometry.isEmpty());
    EXPECT_TRUE(unknown.windowState.isEmpty());
    EXPECT_TRUE(unknown.floatingState.isEmpty());
    EXPECT_TRUE(unknown.panelDisplay.isNull());
    EXPECT_TRUE(unknown.viewerDisplay.isNull());
}

TEST_F(WorkspaceStoreTest, DualLayoutRecordSharesTheDualDefaultKeys)
{
    WorkspaceStore store(path);
    // No record yields an empty optional, so callers can tell it from a stored layout.
    EXPECT_FALSE(store.loadDualLayout().has_value());
    const DualScreenLayout layout{QRect(1920, 0, 1280, 1000), QByteArray("host"), QRect(1920, 0, 1280, 1000),
                                  QRect(0, 0, 1920, 1160), QRect(1920, 0, 1280, 1024)};
    store.saveDualLayout(layout);
    const auto loaded = store.loadDualLayout();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->hostGeometry, layout.hostGeometry);
    EXPECT_EQ(loaded->hostState, "host");
    EXPECT_EQ(loaded->panelFrame, layout.panelFrame);
    // The host state and the window state of the dual Default are one and the same value, reached
    // through two interfaces.
    EXPECT_EQ(store.load(WorkspaceMode::Dual, QStringLiteral("Default")).windowState, "host");

    // Clearing removes the host state and the panel display but keeps the viewer display, so
    // Default is reduced and not wiped.
    store.clearDualLayout();
    EXPECT_FALSE(store.loadDualLayout().has_value());
    const WorkspaceSnapshot live = store.load(WorkspaceMode::Dual, QStringLiteral("Default"));
    EXPECT_EQ(live.viewerDisplay, QRect(0, 0, 1920, 1160));
    EXPECT_TRUE(live.windowState.isEmpty());
    EXPECT_TRUE(live.panelDisplay.isNull());

    // A state without a valid host rectangle is no record.
    QSettings(path, QSettings::IniFormat).setValue("DualScreen/windowState", QByteArray("x"));
    // The window state alone does not bring the record back, because clearing also took the host
    // rectangle.
    EXPECT_FALSE(store.loadDualLayout().has_value());
}

TEST_F(WorkspaceStoreTest, LastModeIsDualOnlyForTheExactWord)
{
    WorkspaceStore store(path);
    // With nothing stored the answer is single.
    EXPECT_FALSE(store.lastModeIsDual());
    store.setLastMode(WorkspaceMode::Dual);
    EXPECT_TRUE(store.lastModeIsDual());
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("WindowLayout/lastMode").toString(), "dual");
    // A capital letter is enough to miss the match, so a value altered by hand falls back to
    // single.
    QSettings(path, QSettings::IniFormat).setValue("WindowLayout/lastMode", "Dual");
    EXPECT_FALSE(store.lastModeIsDual());
    store.setLastMode(WorkspaceMode::Single);
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("WindowLayout/lastMode").toString(), "single");
}

// QSettings normally delays writing until the event loop runs or the object is destroyed. The
// store stays alive here and no loop runs, so each value can reach the disk copy only if the call
// itself writes it out.
TEST_F(WorkspaceStoreTest, EveryChangeIsOnDiskAtOnce)
{
    WorkspaceStore store(path);
    store.ensureDefaults(WorkspaceMode::Single, snapshot("seed"));
    EXPECT_EQ(onDisk("Workspaces/Single/active").toString(), "Default");
    store.create(WorkspaceMode::Single, QStringLiteral("Grade"), snapshot("g"));
    EXPECT_EQ(onDisk("Workspaces/Single/active").toString(), "Grade");
    store.save(WorkspaceMode::Single, QStringLiteral("Grade"), snapshot("g2"));
    // 47 72 61 64 65 is "Grade".
    EXPECT_EQ(onDisk("Workspaces/Single/layouts/4772616465/geometry").toByteArray(), "geometry-g2");
    store.rename(WorkspaceMode::Single, QStringLiteral("Grade"), QStringLiteral("Look"));
    EXPECT_EQ(onDisk("Workspaces/Single/names").toStringList(), QStringList{"Look"});
    store.remove(WorkspaceMode::Single, QStringLiteral("Look"));
    EXPECT_EQ(onDisk("Workspaces/Single/active").toString(), "Default");
    store.setLastMode(WorkspaceMode::Dual);
    EXPECT_EQ(onDisk("WindowLayout/lastMode").toString(), "dual");
}

TEST_F(WorkspaceStoreTest, EmptyPathIsTheApplicationSettingsFile)
{
    // Set up before the store, which works out its path from the application's settings location
    // when none is given.
    TestHome home;
    // The folder is created first so that the settings file has somewhere to go.
    QDir().mkpath(home.dataDirectory());
    WorkspaceStore store;
    EXPECT_EQ(store.settingsPath(), AppPaths::settingsFilePath());
    store.setLastMode(WorkspaceMode::Dual);
    EXPECT_EQ(QSettings(AppPaths::settingsFilePath(), QSettings::IniFormat).value("WindowLayout/lastMode"), "dual");
}

} // namespace
