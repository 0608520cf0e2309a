#include "Presentation/MetadataBrowser/MetadataItemModel.h"

#include "Core/Clip/IClipInfo.h"
#include "Presentation/MetadataBrowser/MetadataGroupTree.h"
#include "Presentation/MetadataBrowser/MetadataKeyFormats.h"
#include "Presentation/MetadataBrowser/MetadataKeyLabels.h"
#include "Presentation/MetadataBrowser/MetadataValueFormatter.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <QBrush>
#include <QColor>
#include <QMetaMethod>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace DalvQt {

namespace {

const QString kRootKey = QStringLiteral("root");
const QString kUserInfo = QStringLiteral("userInfo");
const QString kCoordinate = QStringLiteral("Coordinate (X | Y | Z)");

// Keys whose entries are shown directly in the node's parent, children in this order.
const QStringList* entrySubKeys(const QString& node)
{
    static const QStringList lut3D{"lut3DScalingFactor", "lut3DMeshPoints", "lut3DNormalization",
        "lut3DSourceColorSpace", "lut3DTargetColorSpace"};
    static const QStringList framelineRect{"framelineRectName", "framelineRectUsage", "generatedDimensions",
        "generatedOffset", "width", "height", "top", "left"};
    if (node == QLatin1String("lut3D"))
        return &lut3D;
    if (node == QLatin1String("framelineRect"))
        return &framelineRect;
    return nullptr;
}

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The group tree as Qt texts, converted once.
const std::vector<std::pair<QString, QString>>& groupPairs()
{
    static const std::vector<std::pair<QString, QString>> pairs = [] {
        std::vector<std::pair<QString, QString>> out;
        for (const MetadataGroupPair& pair : metadataGroupTree())
            out.emplace_back(toQString(pair.node), toQString(pair.parent));
        return out;
    }();
    return pairs;
}

// Keys in a document may name a group inside its own members: placing such an item would make a cycle.
bool isAncestorOf(const TreeItem* candidate, const TreeItem* item)
{
    for (; item; item = item->parentItem())
        if (item == candidate)
            return true;
    return false;
}

// The node's children that can move into the parent (flattened nodes).
bool hasMovableChild(const TreeItem* node, const TreeItem* parent)
{
    for (int row = 0; row < node->childCount(); ++row)
        if (!isAncestorOf(node->child(row), parent))
            return true;
    return false;
}

// A group shown as one value across its children (limits, dimensions, channels).
bool isCompound(const QString& key)
{
    const auto entry = MetadataKeyFormats::lookup(key);
    if (!entry)
        return false;
    switch (entry->format) {
    case MetadataEnums::LIMIT_1:
    case MetadataEnums::LIMIT_0001:
    case MetadataEnums::LIMIT_TSTOP:
    case MetadataEnums::TWO_DIM:
    case MetadataEnums::THREE_CHANNELS:
        return true;
    default:
        return false;
    }
}

} // namespace

MetadataItemModel::MetadataItemModel(QObject* parent)
    : QAbstractItemModel(parent)
    , mRoot(new TreeItem(kRootKey, QVariant(), nullptr))
{
    mKeyIndex.insert(kRootKey, mRoot);
}

MetadataItemModel::~MetadataItemModel()
{
    // Unplaced registered items first: deleting the root frees the placed ones.
    std::vector<TreeItem*> unplaced;
    for (TreeItem* item : std::as_const(mKeyIndex))
        if (item != mRoot && !item->parentItem())
            unplaced.push_back(item);
    for (TreeItem* item : unplaced)
        delete item;
    delete mRoot;
}

bool MetadataItemModel::registerItem(TreeItem* item)
{
    if (!item)
        return false;
    const QString key = item->key();
    const auto found = mKeyIndex.constFind(key);
    if (found != mKeyIndex.constEnd()) {
        if (found.value() == item)
            return true;
        found.value()->setValue(*item->value());
        return false;
    }
    mKeyIndex.insert(key, item);
    mStructureDirty = true;
    return true;
}

TreeItem* MetadataItemModel::itemForKey(const QString& key) const
{
    return mKeyIndex.value(key, nullptr);
}

void MetadataItemModel::addFrameBasedKey(const QString& key)
{
    mFrameBasedKeys.insert(key);
}

void MetadataItemModel::resetFrameBasedValues()
{
    for (const QString& key : std::as_const(mFrameBasedKeys))
        if (TreeItem* item = itemForKey(key))
            item->setValue(QStringLiteral("-"));
}

bool MetadataItemModel::wouldChangeStructure() const
{
    for (const auto& [node, parent] : groupPairs()) {
        const TreeItem* nodeItem = itemForKey(node);
        const TreeItem* parentItem = itemForKey(parent);
        if (!nodeItem || !parentItem || nodeItem->parentItem())
            continue;
        // Flattened nodes are never placed themselves: only entries still held move.
        if (entrySubKeys(node) || node == kUserInfo) {
            if (hasMovableChild(nodeItem, parentItem))
                return true;
        } else if (!isAncestorOf(nodeItem, parentItem)) {
            return true;
        }
    }
    return false;
}

void MetadataItemModel::discardItem(TreeItem* item)
{
    if (!item)
        return;
    if (itemForKey(item->key()) == item) {
        mStructureDirty = true; // kept unplaced: the group tree may place it
        return;
    }
    while (item->childCount() > 0)
        discardItem(item->takeChild(item->childCount() - 1));
    delete item;
}

void MetadataItemModel::placeItems()
{
    for (const auto& [node, parent] : groupPairs()) {
        TreeItem* nodeItem = itemForKey(node);
        TreeItem* parentItem = itemForKey(parent);
        if (!nodeItem || !parentItem || nodeItem->parentItem())
            continue;
        if (const QStringList* subKeys = entrySubKeys(node)) {
            for (int row = 0; row < nodeItem->childCount();) {
                if (isAncestorOf(nodeItem->child(row), parentItem)) {
                    ++row;
                    continue;
                }
                TreeItem* entry = nodeItem->takeChild(row);
                std::vector<TreeItem*> children;
                while (entry->childCount() > 0)
                    children.push_back(entry->takeChild(0));
                std::vector<bool> used(children.size(), false);
                for (const QString& subKey : *subKeys)
                    for (std::size_t i = 0; i < children.size(); ++i)
                        if (!used[i] && children[i]->key() == subKey) {
                            entry->appendChild(children[i]);
                            used[i] = true;
                        }
                for (std::size_t i = 0; i < children.size(); ++i)
                    if (!used[i])
                        discardItem(children[i]);
                appendShown(parentItem, entry);
            }
        } else if (node == kUserInfo) {
            for (int row = 0; row < nodeItem->childCount();) {
                if (isAncestorOf(nodeItem->child(row), parentItem))
                    ++row;
                else
                    appendShown(parentItem, nodeItem->takeChild(row));
            }
        } else if (!isAncestorOf(nodeItem, parentItem)) {
            if (node == kCoordinate)
                nodeItem->setFrameBased(true);
            appendShown(parentItem, nodeItem);
        }
    }
}

bool MetadataItemModel::isShown(const TreeItem* item) const
{
    for (; item; item = item->parentItem())
        if (item == mRoot)
            return true;
    return false;
}

void MetadataItemModel::appendShown(TreeItem* parent, TreeItem* child)
{
    // Rows under the visible tree are announced one by one, so that views and proxies keep their
    // mappings (and the rows' expansion).
    if (!isShown(parent)) {
        parent->appendChild(child);
        return;
    }
    const QModelIndex parentIndex = parent == mRoot ? QModelIndex() : createIndex(parent->row(), 0, parent);
    const int row = parent->childCount();
    beginInsertRows(parentIndex, row, row);
    parent->appendChild(child);
    endInsertRows();
}

void MetadataItemModel::rebuildTree()
{
    // Only new or released registered items can be placed: a value refresh skips the walk.
    const bool dirty = std::exchange(mStructureDirty, false);
    const bool placed = dirty && wouldChangeStructure();
    if (placed)
        placeItems();
    static const QMetaMethod changed = QMetaMethod::fromSignal(&QAbstractItemModel::dataChanged);
    if (!isSignalConnected(changed)) {
        mShownValues.clear(); // nobody listens: no walk, and the next listener hears every value
        return;
    }
    if (placed || mShownValues.empty()) {
        announceValues(QModelIndex());
        mShownValues.clear();
        recordShownValues(mRoot);
        return;
    }
    announceChangedValues();
}

void MetadataItemModel::recordShownValues(const TreeItem* parent)
{
    for (int row = 0; row < parent->childCount(); ++row) {
        TreeItem* child = parent->child(row);
        mShownValues.emplace_back(child, *child->value());
        recordShownValues(child);
    }
}

QModelIndex MetadataItemModel::indexOf(TreeItem* item, int column) const
{
    return item == mRoot ? QModelIndex() : createIndex(item->row(), column, item);
}

void MetadataItemModel::announceChangedValues()
{
    // A row's text also follows its siblings (offsets and sizes beside a rectangle's values) and its
    // children (limits, dimensions, channels): a changed value announces its level and the rows above.
    std::vector<TreeItem*> levels;
    std::vector<TreeItem*> above;
    for (auto& [item, shown] : mShownValues) {
        const QVariant& value = *item->value();
        if (value == shown && value.typeId() == shown.typeId())
            continue;
        shown = value;
        TreeItem* parent = item->parentItem();
        if (std::find(levels.begin(), levels.end(), parent) == levels.end())
            levels.push_back(parent);
        for (TreeItem* up = parent; up && up != mRoot; up = up->parentItem())
            if (std::find(above.begin(), above.end(), up) == above.end())
                above.push_back(up);
    }
    for (TreeItem* parent : levels) {
        const int rows = parent->childCount();
        emit dataChanged(index(0, 0, indexOf(parent, 0)), index(rows - 1, 1, indexOf(parent, 0)), {});
    }
    for (TreeItem* item : above)
        emit dataChanged(indexOf(item, 0), indexOf(item, 1), {});
}

void MetadataItemModel::announceValues(const QModelIndex& parent)
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    emit dataChanged(index(0, 0, parent), index(rows - 1, columnCount(parent) - 1, parent), {});
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = index(row, 0, parent);
        if (itemAt(child)->childCount() > 0)
            announceValues(child);
    }
}

TreeItem* MetadataItemModel::itemAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TreeItem*>(index.internalPointer()) : mRoot;
}

QModelIndex MetadataItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    TreeItem* child = itemAt(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex MetadataItemModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    TreeItem* parentItem = itemAt(index)->parentItem();
    if (!parentItem || parentItem == mRoot)
        return {};
    return createIndex(parentItem->row(), 0, parentItem);
}

int MetadataItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return itemAt(parent)->childCount();
}

int MetadataItemModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant MetadataItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    QModelRoleData roleData(role);
    multiData(index, roleData);
    return roleData.data();
}

void MetadataItemModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    if (!index.isValid()) {
        for (QModelRoleData& roleData : roleDataSpan)
            roleData.clearData();
        return;
    }
    TreeItem* item = itemAt(index);
    const QVariant raw = item->data(index.column());
    const bool leaf = item->childCount() == 0;
    const bool firstColumn = index.column() == 0;
    for (QModelRoleData& roleData : roleDataSpan) {
        switch (roleData.role()) {
        case Qt::DisplayRole:
            if (firstColumn) {
                roleData.setData(MetadataKeyLabels::metadataKeyLabel(item->key()));
            } else {
                roleData.setData(formattedValue(item, leaf));
            }
            break;
        case Qt::DecorationRole:
            if (firstColumn && item->isFrameBased() && (leaf || item->key() == kCoordinate))
                roleData.setData(mFrameBasedMarker);
            else
                roleData.clearData();
            break;
        case Qt::ToolTipRole:
            if (!firstColumn)
                roleData.setData(item->toolTip());
            else
                roleData.clearData();
            break;
        case Qt::TextAlignmentRole:
            if (!firstColumn)
                roleData.clearData();
            else if (leaf)
                roleData.setData(QVariant::fromValue(Qt::Alignment(Qt::AlignRight)));
            else if (isCompound(item->key()))
                roleData.setData(QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)));
            else
                roleData.setData(QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)));
            break;
        case Qt::ForegroundRole:
            if (firstColumn && (leaf || isCompound(item->key())))
                roleData.setData(QBrush(QColor(150, 150, 150)));
            else
                roleData.clearData();
            break;
        case Qt::UserRole:
            roleData.setData(raw);
            break;
        default:
            roleData.clearData();
            break;
        }
    }
}

QString MetadataItemModel::formattedValue(TreeItem* item, bool leaf) const
{
    const auto format = [&] {
        const bool dropFrame = mClipInfo && mClipInfo->staticMetadata().projectRate.dropframe;
        const double frameRate = mClipInfo ? mClipInfo->frameRate() : 0.0;
        return MetadataValueFormatter::formatMetadataValue(item, leaf, dropFrame, frameRate);
    };
    // Groups follow their children, a rectangle's offset and size their siblings: made each time.
    static const QString offset = QStringLiteral("generatedOffset");
    static const QString dimensions = QStringLiteral("generatedDimensions");
    if (!leaf || item->key() == offset || item->key() == dimensions)
        return format();
    const QVariant& value = *item->value();
    const auto found = mFormatted.constFind(item);
    if (found != mFormatted.constEnd() && found->value.typeId() == value.typeId() && found->value == value)
        return found->text;
    // The formatter also sets the item's precise tool tip, which stays with the unchanged value.
    QString text = format();
    mFormatted.insert(item, Formatted{value, text});
    return text;
}

QVariant MetadataItemModel::headerData(int, Qt::Orientation, int) const
{
    return {};
}

Qt::ItemFlags MetadataItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    if (itemAt(index)->childCount() == 0)
        result |= Qt::ItemNeverHasChildren;
    return result;
}

} // namespace DalvQt
