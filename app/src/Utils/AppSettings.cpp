/*
 * Reads and writes preferences in one INI file through short-lived QSettings objects. Plain
 * getters go through read, which supplies the fallback for a missing key. Single-value setters go
 * through write, while keys that belong together are set on one object and synced once. The folder
 * getters chain their fallbacks: the last LUT export folder falls back to the looks root and that
 * to the documents folder, and the last used folder falls back to the home folder.
 */
#include "Utils/AppSettings.h"

#include "CrashReporting/CrashReporting.h"
#include "Utils/AppPaths.h"
#include "Utils/SettingsFile.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace AppSettings {

namespace {

constexpr const char* kCrashConsentDecided = "Privacy/crashConsentDecided";
constexpr const char* kCrashConsentAllowed = "Privacy/crashConsentAllowed";
constexpr const char* kHomeDirectory = "General/homeDirectory";
constexpr const char* kMyLooksRoot = "General/myLooksRoot";
constexpr const char* kLastLutExportDir = "General/lastLutExportDir";
constexpr const char* kLastUsedDirectory = "General/lastUsedDirectory";
constexpr const char* kLastWelcomeVersion = "General/lastWelcomeVersion";
constexpr const char* kSoundRouting = "Sound/routing";
constexpr const char* kSoundVolume = "Sound/volume";
constexpr const char* kSoundMuted = "Sound/muted";

// The fallback stands in only for an absent key. A key stored with empty text returns that empty
// text, which is why some folder getters test the result again.
QVariant read(const char* key, const QVariant& fallback = {})
{
    QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
    DalvQt::warnIfSettingsUnreadable(settings);
    return settings.value(QLatin1String(key), fallback);
}

void write(const char* key, const QString& value)
{
    QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(key), value);
    DalvQt::syncSettings(settings, key);
}

QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

} // namespace

bool crashConsentDecided() { return read(kCrashConsentDecided, false).toBool(); }

bool crashConsentAllowed() { return read(kCrashConsentAllowed, false).toBool(); }

void setCrashConsent(bool allowed)
{
    // Both keys go through one object and one sync. Storing "decided" along with the answer lets a
    // refusal be told apart from never having been asked.
    QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kCrashConsentDecided), true);
    settings.setValue(QLatin1String(kCrashConsentAllowed), allowed);
    // Applied before the sync, so crash reporting gets the answer without waiting for the file.
    CrashReporting::applyUserConsent(true, allowed);
    DalvQt::syncSettings(settings, "The crash report consent");
}

QString homeDirectory() { return read(kHomeDirectory, QDir::homePath()).toString(); }

void setHomeDirectory(const QString& directory) { write(kHomeDirectory, directory); }

QString myLooksRoot()
{
    const QString value = read(kMyLooksRoot, documentsFolder()).toString();
    return value.isEmpty() ? documentsFolder() : value;
}

void setMyLooksRoot(const QString& directory) { write(kMyLooksRoot, directory); }

QString lastLutExportDirectory()
{
    // With no fallback given, an absent key becomes an empty string, so unset and stored-empty
    // both take the looks root.
    const QString value = read(kLastLutExportDir).toString();
    return value.isEmpty() ? myLooksRoot() : value;
}

void setLastLutExportDirectory(const QString& directory) { write(kLastLutExportDir, directory); }

QString lastUsedDirectory()
{
    const QString value = read(kLastUsedDirectory).toString();
    return value.isEmpty() ? homeDirectory() : value;
}

void setLastUsedDirectory(const QString& directory) { write(kLastUsedDirectory, directory); }

QString lastWelcomeVersion() { return read(kLastWelcomeVersion).toString(); }

void setLastWelcomeVersion(const QString& version) { write(kLastWelcomeVersion, version); }

QString soundRouting() { return read(kSoundRouting).toString(); }

int soundVolume()
{
    // INI values may come back as text, so the conversion can fail. A stored 0 is kept, but 150,
    // -5 or "loud" all give 100: a bad value is replaced, not clamped to the nearer end.
    bool ok = false;
    const int v = read(kSoundVolume, 100).toInt(&ok);
    return ok && v >= 0 && v <= 100 ? v : 100;
}

bool soundMuted() { return read(kSoundMuted, false).toBool(); }

void setSound(const QString& routing, int volume, bool muted)
{
    // The volume is stored as given; its range is checked only when soundVolume reads it.
    QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kSoundRouting), routing);
    settings.setValue(QLatin1String(kSoundVolume), volume);
    settings.setValue(QLatin1String(kSoundMuted), muted);
    DalvQt::syncSettings(settings, "The sound settings");
}

} // namespace AppSettings
