/*
 * Recognises look files by looking their suffix up in one small table, which also says whether a
 * suffix belongs to Tonra4, and tests whether a path lies inside a folder.
 */
#include "Presentation/LookLibrary/LookFiles.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace LookFiles {

namespace {

struct LookSuffix {
    const char* suffix;
    bool tonra4;
};

// A new look suffix needs an entry here; hasLookSuffix, suitsTonra and isLookFile all follow from
// it.
constexpr std::array<LookSuffix, 3> kLookSuffixes{{{"qvk4", true}, {"qvk4c", true}, {"zorv", false}}};

const LookSuffix* findSuffix(const QString& suffix)
{
    const QString lower = suffix.toLower();
    for (const LookSuffix& entry : kLookSuffixes) {
        if (lower == QLatin1String(entry.suffix))
            return &entry;
    }
    return nullptr;
}

} // namespace

QString ulvoLooksId()
{
    return QStringLiteral("ulvo-looks");
}

QString myLooksId()
{
    return QStringLiteral("my-looks");
}

bool hasLookSuffix(const QString& suffix)
{
    return findSuffix(suffix) != nullptr;
}

bool suitsTonra(const QString& suffix, bool tonra4)
{
    const LookSuffix* entry = findSuffix(suffix);
    return entry && entry->tonra4 == tonra4;
}

bool isLookFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && hasLookSuffix(info.suffix());
}

bool liesUnder(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString root = QDir(folder).absolutePath();
    // The slash keeps "/data/looks2/a.zorv" from counting as lying under "/data/looks".
    return file == root || file.startsWith(root + QLatin1Char('/'));
}

} // namespace LookFiles
