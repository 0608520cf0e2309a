#include "Presentation/MetadataBrowser/MetadataKeyLabels.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantHash>

namespace DalvQt::MetadataKeyLabels {

namespace {

QVariantHash& labels()
{
    static QVariantHash hash;
    return hash;
}

} // namespace

void loadMetadataKeyLabels()
{
    const QString fileName = QStringLiteral(":/metadata/metadataKeys.json");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "Failed to open beautified keys file" << fileName;
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug().noquote() << "failed to parse json " + error.errorString();
        return;
    }
    labels() = document.object().value(QStringLiteral("MetadataKeys")).toObject().toVariantHash();
}

QString metadataKeyLabel(const QString& key)
{
    if (labels().isEmpty())
        loadMetadataKeyLabels();
    const auto found = labels().constFind(key);
    if (found != labels().constEnd()) {
        const QString label = found.value().toString();
        if (!label.isEmpty())
            return label;
    }
    return key;
}

QString splitKeyIntoWords(const QString& key)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        const QChar previous = i > 0 ? key.at(i - 1) : QChar();
        const QChar next = i + 1 < key.size() ? key.at(i + 1) : QChar();
        const bool startsWord = c.isUpper()
            && (previous.isLower() || previous.isDigit() || (previous.isUpper() && next.isLower()));
        if (!word.isEmpty() && startsWord) {
            words << word;
            word.clear();
        }
        word += c;
    }
    if (!word.isEmpty())
        words << word;
    for (QString& each : words)
        each[0] = each.at(0).toUpper();
    return words.join(QLatin1Char(' '));
}

} // namespace DalvQt::MetadataKeyLabels
