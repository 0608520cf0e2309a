/*
 * Converts URLs to local paths; toLocalFile returns an empty string for other schemes, which skips
 * them.
 */
#include "Presentation/DropArea/DropUrls.h"

namespace DropUrls {

QStringList localFiles(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            files.append(path);
    }
    return files;
}

} // namespace DropUrls
