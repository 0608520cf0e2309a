#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class IClipInfo;

namespace DalvQt {

class TreeItem;

// The metadata tree: items registered by key, arranged along the metadata group tree by rebuildTree.
// Owns its root (and with it every placed item) and every registered item that has no parent. GUI
// thread only.
class MetadataItemModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit MetadataItemModel(QObject* parent = nullptr);
    ~MetadataItemModel() override;

    TreeItem* root() const { return mRoot; }
    // The active clip: its Project Rate and frame rate write timecodes, its kind decides whether the
    // "MXF Generic Data" group is shown. Not owned; null until set.
    // The next rebuild announces every value again.
    void setClipInfo(const IClipInfo* clipInfo)
    {
        mClipInfo = clipInfo;
        mShownValues.clear();
        mFormatted.clear();
    }
    const IClipInfo* clipInfo() const { return mClipInfo; }
    // The decoration of frame-based rows (column 0).
    void setFrameBasedMarker(const QIcon& marker)
    {
        mFrameBasedMarker = marker;
        mShownValues.clear();
    }
    // A new key enters the index and the model takes the item when it has no parent; a key already held
    // only takes over the item's value, and the item stays with its maker. True when the item was kept.
    bool registerItem(TreeItem* item);
    TreeItem* itemForKey(const QString& key) const;
    // Deletes an item its holder gives up (parentless, or taken from its parent). Registered items in
    // it, the item included, are kept by the model as unplaced items.
    void discardItem(TreeItem* item);
    void addFrameBasedKey(const QString& key);
    // Every frame-based item shows "-" until the next frame's values arrive.
    void resetFrameBasedValues();
    // Places registered items along the group tree; placed items keep their place. Rows that appear are
    // announced as inserted rows; after that, a level whose values changed since the last rebuild as
    // changed data with the rows above it (all levels after rows appeared).
    void rebuildTree();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: the key's label and the formatted value; user role: the raw key and value.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;

private:
    TreeItem* itemAt(const QModelIndex& index) const;
    bool wouldChangeStructure() const;
    void placeItems();
    bool isShown(const TreeItem* item) const;
    void appendShown(TreeItem* parent, TreeItem* child);
    void announceValues(const QModelIndex& parent);
    void recordShownValues(const TreeItem* parent);
    void announceChangedValues();
    QModelIndex indexOf(TreeItem* item, int column) const;
    QString formattedValue(TreeItem* item, bool leaf) const;

    TreeItem* mRoot;
    const IClipInfo* mClipInfo = nullptr;
    QIcon mFrameBasedMarker;
    QMap<QString, TreeItem*> mKeyIndex;
    QSet<QString> mFrameBasedKeys;
    bool mStructureDirty = false; // a registered item may have become placeable since the last rebuild
    // Every shown item with the value last announced, in tree order; empty until announced to a listener.
    std::vector<std::pair<TreeItem*, QVariant>> mShownValues;
    // The value text of leaves whose text follows their own value alone, with the value it was made of.
    struct Formatted {
        QVariant value;
        QString text;
    };
    mutable QHash<const TreeItem*, Formatted> mFormatted;
};

} // namespace DalvQt
