#pragma once

#include <QString>

#include <cstdint>

// Clip format of a file by its suffix; the icon set takes the integer code.
enum class ClipFormat : std::int32_t {
    RawFrames = 0, // .qrv
    VrxFrames = 1, // .qrx
    Core = 2,
    ProRes = 3,    // .mov
    Unknown = 4,
};

// Where the application keeps things. Every function computes its result anew; the paths that
// depend on the Qt application name are meaningful only after main has set it.
namespace AppPaths {

extern const QString kOrganisationFolder;      // "ULVO"
inline constexpr const char* kDisplayName = "ULVO Dalvren Viewer";
inline constexpr const char* kVersion = "0.9.0";
inline constexpr const char* kLogFileName = "dalv_log.txt";

// The data folder (not created here).
QString appDataDirectory();
// The INI settings file in the data folder (not created here).
QString settingsFilePath();
// The bundle's resource folder next to the executable, or a null string when it does not exist.
QString resourcesDirectory();
QString defaultClipPath();
QString defaultClipsDirectory();
QString lookLibraryDirectory();

} // namespace AppPaths

// Display name, version and build suffix: "ULVO Dalvren Viewer 0.9.0".
QString applicationTitle();

ClipFormat clipFormatFromSuffix(const QString& suffix);

// Moves log files and the settings file from the legacy organisation folder into the data folder.
// Never overwrites a file already in the data folder; an interrupted move leaves the legacy file in place.
void migrateLegacyUserData();
void moveLegacyFile(const QString& from, const QString& to);
