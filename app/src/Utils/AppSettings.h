#pragma once

#include <QString>

// Typed access to the general and privacy preferences. Nothing is cached: every call opens the
// settings file, reads or writes its keys and closes it again. Any thread.
namespace AppSettings {

bool crashConsentDecided();
bool crashConsentAllowed();
// Stores the answer (decided = true) and applies it to crash reporting at once.
void setCrashConsent(bool allowed);

QString homeDirectory();
void setHomeDirectory(const QString& directory);
QString myLooksRoot();
void setMyLooksRoot(const QString& directory);
QString lastLutExportDirectory();
void setLastLutExportDirectory(const QString& directory);
QString lastUsedDirectory();
void setLastUsedDirectory(const QString& directory);
QString lastWelcomeVersion();
void setLastWelcomeVersion(const QString& version);
// The sound controls, kept for the application: the channel routing's text, the volume in percent
// (0-100; 100 when unset or out of range) and mute.
QString soundRouting();
int soundVolume();
bool soundMuted();
void setSound(const QString& routing, int volume, bool muted);

} // namespace AppSettings
