#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace DalvQt {

class MetadataItemModel;
class TreeItem;

// Tree items from a metadata JSON document: every set and member becomes an item registered under its
// key, structured members keep their children. Each item is owned once: by its parent, else by the
// model when it keeps it, else by the builder until the operation that made it returns. Failures of the
// document go to the debug log ("default"). GUI thread.
class MetadataItemBuilder {
public:
    // Fills an empty model from a whole document and arranges its tree.
    static void buildClipItems(const QString& json, MetadataItemModel* model);
    static void buildClipItemsUtf8(const QByteArray& utf8, MetadataItemModel* model);
    // Shows "-" for every per-frame value, then the values of the document's frames.
    static void refreshFrameItems(const QString& json, MetadataItemModel* model);
    static void refreshFrameItemsUtf8(const QByteArray& utf8, MetadataItemModel* model);

    static void addItems(MetadataItemModel* model, TreeItem* parent, const QVariantMap& members, bool frameBased);
    static void addSetItems(const QJsonArray& sets, MetadataItemModel* model);
    static void addFrameItems(const QJsonArray& frames, MetadataItemModel* model);

    // The text is read as UTF-8; a parse error gives a null document and "JSON parse error:".
    static QJsonDocument parseDocument(const QString& json);
    static QJsonDocument parseDocumentUtf8(const QByteArray& utf8);
    // False with "Invalid JSON: Expected a JSON object" when the document is no object.
    static bool rootObject(const QJsonDocument& document, QJsonObject& root);

private:
    class Pass;
};

} // namespace DalvQt
