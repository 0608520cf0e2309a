#include "Core/LookExport/FileNameSanitizer.h"

#include <QChar>

namespace FileNameSanitizer {

namespace {

// An extension longer than this is treated as part of the name when a name has to be cut.
constexpr qsizetype kMaxKeptExtension = 16;

qsizetype utf8Bytes(char32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

qsizetype utf8Length(const QString& text)
{
    return text.toUtf8().size();
}

// The longest leading part of text, whole code points only, of at most maxBytes UTF-8 bytes.
QString leadingBytes(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t codePoint = text.at(i).unicode();
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        } else if (text.at(i).isSurrogate()) {
            // A lone surrogate becomes U+FFFD in UTF-8.
            codePoint = 0xFFFD;
        }
        if (bytes + utf8Bytes(codePoint) > maxBytes)
            break;
        bytes += utf8Bytes(codePoint);
        i += units;
    }
    return text.left(i);
}

} // namespace

QString sanitizeFileName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            result.append(QLatin1Char('_'));
        else if (c.category() != QChar::Other_Control)
            result.append(c);
    }
    for (qsizetype i = 0; i < result.size() && result.at(i) == QLatin1Char('.'); ++i)
        result[i] = QLatin1Char('_');
    return result;
}

QString limitFileNameLength(QString name)
{
    while (utf8Length(name) > kMaxFileNameBytes) {
        const qsizetype separator = name.indexOf(QLatin1Char('_'));
        if (separator < 0)
            break;
        name.remove(0, separator + 1);
    }
    if (utf8Length(name) <= kMaxFileNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension;
    if (dot > 0 && name.size() - dot <= kMaxKeptExtension)
        extension = name.mid(dot);
    const QString stem = name.left(name.size() - extension.size());
    return leadingBytes(stem, kMaxFileNameBytes - utf8Length(extension)) + extension;
}

QString safeFileName(const QString& name)
{
    // The cut can bring a dot to the front; replacing it keeps the length.
    return sanitizeFileName(limitFileNameLength(sanitizeFileName(name)));
}

QString uniqueFileName(const QString& name, QSet<QString>& taken)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && name.size() - dot <= kMaxKeptExtension ? name.mid(dot) : QString();
    const QString stem = name.left(name.size() - extension.size());
    QString unique = name;
    // The number must survive the length limit, so the stem gives way to it.
    for (int n = 2; taken.contains(unique.toLower()); ++n) {
        const QString tail = QStringLiteral("_%1").arg(n) + extension;
        unique = leadingBytes(stem, kMaxFileNameBytes - utf8Length(tail)) + tail;
    }
    taken.insert(unique.toLower());
    return unique;
}

} // namespace FileNameSanitizer
