#pragma once

#include <QString>

// What makes a file a look file of the look libraries, and which library a path belongs to. Look
// files are told by their lower-cased suffix alone. Pure functions; any thread.
namespace LookFiles {

// The ids of the built-in library and of the user's folder; the library look sources use them too.
QString ulvoLooksId();
QString myLooksId();

// "qvk4", "qvk4c" or "zorv", in any letter case.
bool hasLookSuffix(const QString& suffix);
// The suffixes a clip of that kind uses: qvk4 and qvk4c for Tonra4, zorv for every other encoding.
bool suitsTonra(const QString& suffix, bool tonra4);
// An existing regular file (not a folder) with a look suffix.
bool isLookFile(const QString& path);
// True when the folder is not empty and the path's absolute form equals the folder's or starts with it
// and a "/" (case-sensitive).
bool liesUnder(const QString& path, const QString& folder);

} // namespace LookFiles
