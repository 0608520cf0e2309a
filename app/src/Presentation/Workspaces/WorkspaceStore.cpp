/*
 * Keeps the window layouts of two screen modes in one INI file. The layout named Default lives in
 * flat live keys, while any other name has five keys below a hex-encoded prefix and an entry in
 * its mode's list of names. That list decides whether a named workspace exists, so create, rename
 * and remove change the list, the layout and the active name together before a single commit.
 * Operations open their own Settings object, do their checks on it first and commit after the last
 * change. The dual-screen panel record shares three live keys with the dual Default layout, so
 * writing or clearing one affects the other.
 */
#include "Presentation/Workspaces/WorkspaceStore.h"

#include "Utils/AppPaths.h"
#include "Utils/SettingsFile.h"

#include <QSettings>
#include <QStringList>

namespace DalvQt::Workspaces {

namespace {

constexpr const char* kWhat = "The workspace settings";

// The live keys double as the storage of the Default workspace, which has no entry in the list of
// names and no layout prefix.
constexpr const char* kMainGeometry = "MainWindow/geometry";
constexpr const char* kMainState = "MainWindow/windowState";
constexpr const char* kFloating = "DockWidget/floatingState";
constexpr const char* kDualState = "DualScreen/windowState";
constexpr const char* kDualPanel = "DualScreen/panelDisplay";
constexpr const char* kDualViewer = "DualScreen/viewerDisplay";
// The geometry and frame keys belong to the panel record alone; loading or saving a workspace
// snapshot does not touch them.
constexpr const char* kDualGeometry = "DualScreen/geometry";
constexpr const char* kDualFrame = "DualScreen/panelFrame";
constexpr const char* kLastMode = "WindowLayout/lastMode";

// The five keys below a workspace's layout prefix.
constexpr const char* kGeometry = "geometry";
constexpr const char* kWindowState = "windowState";
constexpr const char* kFloatingState = "floatingState";
constexpr const char* kPanelDisplay = "panelDisplay";
constexpr const char* kViewerDisplay = "viewerDisplay";

QString key(const char* text) { return QLatin1String(text); }

QString modeGroup(WorkspaceMode mode)
{
    return mode == WorkspaceMode::Dual ? QStringLiteral("Workspaces/Dual") : QStringLiteral("Workspaces/Single");
}

QString sub(const QString& prefix, const char* name) { return prefix + QLatin1Char('/') + QLatin1String(name); }

// A QSettings for one operation; reads report an unreadable file once and go on with defaults.
class Settings {
public:
    explicit Settings(const QString& path) : mSettings(path, QSettings::IniFormat)
    {
        warnIfSettingsUnreadable(mSettings);
    }
    QSettings* operator->() { return &mSettings; }
    // Values set through operator-> are pending in QSettings until a sync, so an operation that
    // changes something ends with this call and can pass its result on.
    bool commit() { return syncSettings(mSettings, kWhat); }

private:
    QSettings mSettings;
};

// A missing key converts to an empty byte array, an empty map or a null rectangle, so an absent
// layout reads as a default-constructed snapshot and not as an error.
WorkspaceSnapshot readLayout(Settings& settings, const QString& prefix)
{
    WorkspaceSnapshot snapshot;
    snapshot.geometry = settings->value(sub(prefix, kGeometry)).toByteArray();
    snapshot.windowState = settings->value(sub(prefix, kWindowState)).toByteArray();
    snapshot.floatingState = settings->value(sub(prefix, kFloatingState)).toMap();
    snapshot.panelDisplay = settings->value(sub(prefix, kPanelDisplay)).toRect();
    snapshot.viewerDisplay = settings->value(sub(prefix, kViewerDisplay)).toRect();
    return snapshot;
}

// Writes all five keys even when a field is empty, so no value of an earlier layout under this
// prefix survives.
void writeLayout(Settings& settings, const QString& prefix, const WorkspaceSnapshot& snapshot)
{
    settings->setValue(sub(prefix, kGeometry), snapshot.geometry);
    settings->setValue(sub(prefix, kWindowState), snapshot.windowState);
    settings->setValue(sub(prefix, kFloatingState), snapshot.floatingState);
    settings->setValue(sub(prefix, kPanelDisplay), snapshot.panelDisplay);
    settings->setValue(sub(prefix, kViewerDisplay), snapshot.viewerDisplay);
}

// Stores the three fields that matter in the given mode and drops the others: display rectangles
// in single mode, geometry and floating state in dual mode. load() reads back the same sets for
// Default.
void writeLiveKeys(Settings& settings, WorkspaceMode mode, const WorkspaceSnapshot& snapshot)
{
    if (mode == WorkspaceMode::Single) {
        settings->setValue(key(kMainGeometry), snapshot.geometry);
        settings->setValue(key(kMainState), snapshot.windowState);
        settings->setValue(key(kFloating), snapshot.floatingState);
    } else {
        settings->setValue(key(kDualState), snapshot.windowState);
        settings->setValue(key(kDualPanel), snapshot.panelDisplay);
        settings->setValue(key(kDualViewer), snapshot.viewerDisplay);
    }
}

QStringList readNames(Settings& settings, WorkspaceMode mode)
{
    return settings->value(WorkspaceStore::namesKey(mode)).toStringList();
}

} // namespace

WorkspaceStore::WorkspaceStore(QString settingsPath) : mSettingsPath(std::move(settingsPath)) {}

QString WorkspaceStore::settingsPath() const
{
    // Resolved on each call and not in the constructor, so the default path follows an application
    // name that is set after the store was built.
    return mSettingsPath.isEmpty() ? AppPaths::settingsFilePath() : mSettingsPath;
}

QString WorkspaceStore::defaultName() { return QStringLiteral("Default"); }

QString WorkspaceStore::activeKey(WorkspaceMode mode) { return modeGroup(mode) + QStringLiteral("/active"); }

QString WorkspaceStore::namesKey(WorkspaceMode mode) { return modeGroup(mode) + QStringLiteral("/names"); }

QString WorkspaceStore::layoutPrefix(WorkspaceMode mode, const QString& name)
{
    // Hex keeps free text from being read as key structure. A name such as "A/B" becomes 412f42,
    // while its raw slash would open another group level.
    return modeGroup(mode) + QStringLiteral("/layouts/") + QString::fromLatin1(name.toUtf8().toHex());
}

QList<WorkspaceEntry> WorkspaceStore::list(WorkspaceMode mode) const
{
    Settings settings(settingsPath());
    QList<WorkspaceEntry> entries;
    // The active key marks the mode as set up. Until ensureDefaults, create or setActiveName has
    // written it, even Default is not listed.
    if (!settings->contains(activeKey(mode))) {
        return entries;
    }
    entries.append({defaultName(), mode, true});
    for (const QString& name : readNames(settings, mode)) {
        entries.append({name, mode, false});
    }
    return entries;
}

bool WorkspaceStore::exists(WorkspaceMode mode, const QString& name) const
{
    // Default is not in the stored names, so its existence is derived from list(), which is
    // non-empty once the active key is there.
    if (name == defaultName()) {
        return !list(mode).isEmpty();
    }
    Settings settings(settingsPath());
    return readNames(settings, mode).contains(name);
}

QString WorkspaceStore::activeName(WorkspaceMode mode) const
{
    Settings settings(settingsPath());
    // Returns an empty string when the key is missing. The stored name is not checked against the
    // list, so it can be stale until ensureDefaults has run.
    return settings->value(activeKey(mode)).toString();
}

void WorkspaceStore::setActiveName(WorkspaceMode mode, const QString& name)
{
    Settings settings(settingsPath());
    // The name is stored unchecked; a caller that needs a valid one has to ask exists() first.
    settings->setValue(activeKey(mode), name);
    settings.commit();
}

WorkspaceSnapshot WorkspaceStore::load(WorkspaceMode mode, const QString& name) const
{
    Settings settings(settingsPath());
    // A name that is not in the list still gets a snapshot, normally an empty one, so the result
    // alone does not tell an unknown workspace from an empty layout.
    if (name != defaultName()) {
        return readLayout(settings, layoutPrefix(mode, name));
    }
    WorkspaceSnapshot snapshot;
    if (mode == WorkspaceMode::Single) {
        snapshot.geometry = settings->value(key(kMainGeometry)).toByteArray();
        snapshot.windowState = settings->value(key(kMainState)).toByteArray();
        snapshot.floatingState = settings->value(key(kFloating)).toMap();
    } else {
        // Geometry and floating state stay empty here, as dual snapshots carry neither.
        snapshot.windowState = settings->value(key(kDualState)).toByteArray();
        snapshot.panelDisplay = settings->value(key(kDualPanel)).toRect();
        snapshot.viewerDisplay = settings->value(key(kDualViewer)).toRect();
    }
    return snapshot;
}

void WorkspaceStore::save(WorkspaceMode mode, const QString& name, const WorkspaceSnapshot& snapshot)
{
    Settings settings(settingsPath());
    if (name == defaultName()) {
        writeLiveKeys(settings, mode, snapshot);
    } else if (readNames(settings, mode).contains(name)) {
        // The check of the names above keeps a save for a removed workspace from leaving layout
        // keys that no listed name leads to.
        writeLayout(settings, layoutPrefix(mode, name), snapshot);
    } else {
        return;
    }
    settings.commit();
}

bool WorkspaceStore::create(WorkspaceMode mode, const QString& name, const WorkspaceSnapshot& snapshot)
{
    // Default is refused because its layout lives in the live keys; an empty name would give a
    // prefix with nothing after the last slash.
    if (name.isEmpty() || name == defaultName()) {
        return false;
    }
    Settings settings(settingsPath());
    QStringList names = readNames(settings, mode);
    // The limit counts the stored names of this mode without Default. With kMaxNamedWorkspaces at
    // 10, the tenth name is accepted at size 9 and the eleventh is refused at size 10, so list()
    // returns at most eleven rows for names added here.
    if (names.contains(name) || names.size() >= kMaxNamedWorkspaces) {
        return false;
    }
    writeLayout(settings, layoutPrefix(mode, name), snapshot);
    names.append(name);
    settings->setValue(namesKey(mode), names);
    settings->setValue(activeKey(mode), name);
    return settings.commit();
}

bool WorkspaceStore::rename(WorkspaceMode mode, const QString& oldName, const QString& newName)
{
    if (oldName == defaultName() || newName.isEmpty() || newName == defaultName()) {
        return false;
    }
    Settings settings(settingsPath());
    QStringList names = readNames(settings, mode);
    const qsizetype index = names.indexOf(oldName);
    // Renaming a workspace to its present name is refused too, since the list already contains it.
    // This also ensures that the old and new prefixes differ, so removing the old one below cannot
    // delete the fresh copy.
    if (index < 0 || names.contains(newName)) {
        return false;
    }
    const QString oldPrefix = layoutPrefix(mode, oldName);
    const WorkspaceSnapshot snapshot = readLayout(settings, oldPrefix);
    writeLayout(settings, layoutPrefix(mode, newName), snapshot);
    // Removes the whole group of the old name. Groups that merely begin with the same digits stay,
    // such as 4142 when 41 is removed.
    settings->remove(oldPrefix);
    // Replacing the entry in place keeps the workspace at its position in list().
    names[index] = newName;
    settings->setValue(namesKey(mode), names);
    // The active key holds a name and not an index, so it has to follow the rename or it would
    // point at nothing.
    if (settings->value(activeKey(mode)).toString() == oldName) {
        settings->setValue(activeKey(mode), newName);
    }
    return settings.commit();
}

bool WorkspaceStore::remove(WorkspaceMode mode, const QString& name)
{
    if (name == defaultName()) {
        return false;
    }
    Settings settings(settingsPath());
    QStringList names = readNames(settings, mode);
    const qsizetype index = names.indexOf(name);
    if (index < 0) {
        return false;
    }
    names.removeAt(index);
    settings->remove(layoutPrefix(mode, name));
    settings->setValue(namesKey(mode), names);
    // Removing the active workspace falls back to Default, which cannot be removed itself.
    if (settings->value(activeKey(mode)).toString() == name) {
        settings->setValue(activeKey(mode), defaultName());
    }
    return settings.commit();
}

void WorkspaceStore::ensureDefaults(WorkspaceMode mode, const WorkspaceSnapshot& snapshot)
{
    Settings settings(settingsPath());
    if (mode == WorkspaceMode::Single) {
        // Either value is enough to count as a stored layout, so the snapshot is written only when
        // both are empty and a partial layout is not overwritten.
        if (settings->value(key(kMainState)).toByteArray().isEmpty()
            && settings->value(key(kMainGeometry)).toByteArray().isEmpty()) {
            writeLiveKeys(settings, mode, snapshot);
        }
    } else if (settings->value(key(kDualState)).toByteArray().isEmpty()) {
        // Dual mode is judged by the window state alone; when that is empty, stored display
        // rectangles are replaced along with it.
        writeLiveKeys(settings, mode, snapshot);
    }
    const QString active = settings->value(activeKey(mode)).toString();
    // A missing key yields an empty string, which create and rename never put in the list, so it
    // is handled like a stale name.
    if (active != defaultName() && !readNames(settings, mode).contains(active)) {
        settings->setValue(activeKey(mode), defaultName());
    }
    settings.commit();
}

void WorkspaceStore::saveDualLayout(const DualScreenLayout& layout)
{
    Settings settings(settingsPath());
    settings->setValue(key(kDualGeometry), layout.hostGeometry);
    // State and both displays go to the keys that the dual Default workspace uses, so this call
    // also changes what load() returns for it.
    settings->setValue(key(kDualState), layout.hostState);
    settings->setValue(key(kDualPanel), layout.panelDisplay);
    settings->setValue(key(kDualViewer), layout.viewerDisplay);
    settings->setValue(key(kDualFrame), layout.panelFrame);
    settings.commit();
}

std::optional<DualScreenLayout> WorkspaceStore::loadDualLayout() const
{
    Settings settings(settingsPath());
    DualScreenLayout layout;
    layout.hostGeometry = settings->value(key(kDualGeometry)).toRect();
    layout.hostState = settings->value(key(kDualState)).toByteArray();
    layout.panelDisplay = settings->value(key(kDualPanel)).toRect();
    layout.viewerDisplay = settings->value(key(kDualViewer)).toRect();
    layout.panelFrame = settings->value(key(kDualFrame)).toRect();
    // A missing geometry gives a null rectangle, which is not valid. The display and frame
    // rectangles are not checked and may be null in a returned layout.
    if (!layout.hostGeometry.isValid() || layout.hostState.isEmpty()) {
        return std::nullopt;
    }
    return layout;
}

void WorkspaceStore::clearDualLayout()
{
    Settings settings(settingsPath());
    // Removing the state makes loadDualLayout return nothing and also leaves the dual Default
    // layout without one, so the next ensureDefaults for dual mode seeds it again.
    for (const char* name : {kDualGeometry, kDualState, kDualPanel, kDualFrame}) {
        settings->remove(key(name));
    }
    settings.commit();
}

void WorkspaceStore::setLastMode(WorkspaceMode mode)
{
    Settings settings(settingsPath());
    settings->setValue(key(kLastMode), mode == WorkspaceMode::Dual ? QStringLiteral("dual") : QStringLiteral("single"));
    settings.commit();
}

bool WorkspaceStore::lastModeIsDual() const
{
    Settings settings(settingsPath());
    // Anything but "dual", a missing key included, counts as single mode.
    return settings->value(key(kLastMode)).toString() == QLatin1String("dual");
}

} // namespace DalvQt::Workspaces
