/*
 * Builds numbered paths for recovered and partial clips and looks for the first with nothing under
 * it on disk. A path is only looked up, not reserved, so something may appear there before the
 * caller creates its file.
 */
#include "Core/Rendering/RecoveryOutputName.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace RecoveryOutputName {

QString choose(const QString& folder, const QString& baseName, const std::function<bool(const QString&)>& taken)
{
    const QDir dir(folder);
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const QString name = n == 1 ? baseName + QStringLiteral("_recovered.mxf")
                                    : baseName + QStringLiteral("_recovered_%1.mxf").arg(n);
        const QString path = QDir::cleanPath(dir.absoluteFilePath(name));
        const QFileInfo info(path);
        // A dangling link counts as taken: writing through it would create its target.
        if (info.exists() || info.isSymLink())
            continue;
        // Asked only about names free on disk; an empty function rejects nothing.
        if (taken && taken(path))
            continue;
        return path;
    }
    return {};
}

QString partialPath(const QString& outputPath, int n)
{
    const QFileInfo output(outputPath);
    // The last dot splits the name, and no suffix means no dot: for n = 2, "a.b.mxf" gives
    // "a.b_partial_2.mxf" and "clip" gives "clip_partial_2".
    const QString suffix = output.suffix().isEmpty() ? QString() : QLatin1Char('.') + output.suffix();
    const QString name = output.completeBaseName() + QStringLiteral("_partial") +
                         (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + suffix;
    return QDir::cleanPath(output.absoluteDir().absoluteFilePath(name));
}

QString freePartialPath(const QString& outputPath)
{
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const QString path = partialPath(outputPath, n);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return path;
    }
    return {};
}

bool isPartialName(const QString& fileName)
{
    // Anchored only at the end, so anything may come before; a suffix is required, and
    // "A_recovered_2_partial_3.mxf" matches.
    static const QRegularExpression pattern(QStringLiteral("_recovered(_[0-9]+)?_partial(_[0-9]+)?\\.[^.]+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

} // namespace RecoveryOutputName
