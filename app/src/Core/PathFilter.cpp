#include "Core/PathFilter.h"

#include <QRegularExpression>

namespace DalvQt {

QString stripPaths(const QString& text)
{
    // A folder part is a rooted path whose names may hold blanks (never at a name's end, so " /" starts
    // the next path), or a word that ends in a separator.
    static const QRegularExpression fileWithFolder(QStringLiteral(
        R"((?:^|\s)((?:[A-Za-z]:)?[\\/](?:[^\\/\s](?:[^\\/]*[^\\/\s])?[\\/])*|[^\s]*[\\/])?([^\\/]*\.[a-zA-Z0-9]+))"));
    static const QRegularExpression bareFolder(QStringLiteral(R"((?:^|\s)([^\s]*[\\/][^\\/\s]*)(?=\s|$))"));

    QString result = text;
    QRegularExpressionMatchIterator matches = fileWithFolder.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result.replace(match.captured(0), QLatin1Char(' ') + match.captured(2), Qt::CaseSensitive);
    }
    result.replace(bareFolder, QStringLiteral(" "));
    return result.simplified();
}

} // namespace DalvQt
