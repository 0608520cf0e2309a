#pragma once

#include <QSet>
#include <QString>

// The one rule for every file name and zip entry name the look and LUT exports propose or write. Names
// are built from outside texts (look and LUT file names, version texts), so they must never walk out of
// the folder they are written or unpacked into. Pure functions; any thread.
namespace FileNameSanitizer {

// The longest file name Linux file systems take, in UTF-8 bytes.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// "/" and "\\" become "_", control characters are dropped, and leading dots become "_", so the result
// is one path element and never ".", ".." or hidden. An empty name stays empty.
QString sanitizeFileName(const QString& name);

// While the name is longer than kMaxFileNameBytes UTF-8 bytes, everything up to and including its first
// "_" goes (leading parts first). A name still too long without a "_" is cut at a character boundary,
// keeping its extension (from the last ".", when that is short).
QString limitFileNameLength(QString name);

// sanitizeFileName, then limitFileNameLength, with no leading dot left by the cut.
QString safeFileName(const QString& name);

// name, or when it is taken, "_2", "_3"... before its extension (from the last "."); the stem is cut
// so that the result stays within kMaxFileNameBytes. Names compare case-insensitively (an archive may be unpacked where case does not count); the
// name returned is added to taken.
QString uniqueFileName(const QString& name, QSet<QString>& taken);

} // namespace FileNameSanitizer
