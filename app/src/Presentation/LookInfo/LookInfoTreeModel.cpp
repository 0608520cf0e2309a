/*
 * Turns a LookInfoData into a tree of labelled values and serves that tree to Qt views. The static
 * buildTree makes a tree that no model knows yet, setRoot installs it inside a model reset, and
 * index, parent, rowCount and data then walk it through the TreeItem pointers kept in the model
 * indexes. The root stands for the invalid index, so its children are the top-level rows.
 */
#include "Presentation/LookInfo/LookInfoTreeModel.h"

#include "Presentation/MetadataBrowser/TreeItem.h"
#include "Utils/ColorSpaceText.h"

#include <QBrush>
#include <QColor>

#include <variant>

using DalvQt::TreeItem;
using DalvQt::Types::CS_Undefined;
using DalvQt::Types::colorSpaceDisplayName;

namespace {

// Six significant digits without trailing zeros: 1.0 becomes "1" and 0.123456789 becomes
// "0.123457".
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// Returns the new item so that the caller can add children to it; without a value the row serves
// as a group title.
TreeItem* add(TreeItem* parent, const QString& key, const QVariant& value = QVariant())
{
    auto* item = new TreeItem(key, value, parent);
    parent->appendChild(item);
    return item;
}

void addLutRows(TreeItem* parent, const DalvLib::Sdk::Lut3d& lut)
{
    add(parent, QStringLiteral("Mesh Points"), QVariant::fromValue(lut.meshPoints));
    add(parent, QStringLiteral("Scaling Factor"), QVariant::fromValue(lut.scalingFactor));
    if (lut.lutFileName)
        add(parent, QStringLiteral("File Name"), QString::fromStdString(*lut.lutFileName));
    if (lut.lutIntensity)
        add(parent, QStringLiteral("Intensity"), number(*lut.lutIntensity));
    // The row depends on the design data, not on the key: data without a key still gives the row,
    // with an empty value.
    if (!lut.designData.empty())
        add(parent, QStringLiteral("Design Key"), QString::fromStdString(lut.designKey.value_or(std::string())).trimmed());
}

void addDisplayLut(TreeItem* root, const QString& title, const LookInfoData::DisplayLut& display)
{
    TreeItem* group = add(root, title);
    addLutRows(group, display.lut);
    if (display.colorSpace != CS_Undefined)
        add(group, QStringLiteral("Target Color Space"), colorSpaceDisplayName(display.colorSpace));
}

// The comparison is exact, so a slope of 1.0001 in one channel is enough to make the CDL count as
// a grade.
bool isIdentity(const DalvLib::Sdk::Cdl& cdl)
{
    for (int i = 0; i < 3; ++i) {
        if (cdl.slope[i] != 1.0f || cdl.offset[i] != 0.0f || cdl.power[i] != 1.0f)
            return false;
    }
    return cdl.saturation == 1.0f;
}

QString triple(const std::array<float, 3>& values)
{
    return QStringLiteral("%1  %2  %3").arg(number(values[0]), number(values[1]), number(values[2]));
}

} // namespace

LookInfoTreeModel::LookInfoTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// Defaulted here because the header only declares TreeItem, and deleting mRoot needs the complete
// type.
LookInfoTreeModel::~LookInfoTreeModel() = default;

void LookInfoTreeModel::setRoot(std::unique_ptr<TreeItem> root)
{
    beginResetModel();
    // The assignment deletes the old tree, to which existing indexes still point. It has to happen
    // between the begin and end of the reset, which makes views discard those indexes.
    mRoot = std::move(root);
    endResetModel();
}

std::unique_ptr<TreeItem> LookInfoTreeModel::buildTree(const LookInfoData& data)
{
    auto root = std::make_unique<TreeItem>(QString(), QVariant(), nullptr);

    if (data.clipLookInfo) {
        TreeItem* group = add(root.get(), QStringLiteral("Look Info"));
        if (data.clipLookInfo->fileName)
            add(group, QStringLiteral("File Name"), *data.clipLookInfo->fileName);
        // The intensity is a fraction: 0.5 is shown as "50%".
        if (data.lookIntensity)
            add(group, QStringLiteral("Look Intensity"), number(*data.lookIntensity * 100.0) + QLatin1Char('%'));
        add(group, QStringLiteral("Modified"), data.clipLookInfo->modified ? QStringLiteral("Yes") : QStringLiteral("No"));
        if (data.clipLookInfo->note)
            add(group, QStringLiteral("Note"), *data.clipLookInfo->note);
    }

    // Tested before the group is added, since a group without children would be styled by data()
    // as a label.
    if (data.sourceColorSpace != CS_Undefined || data.targetColorSpace != CS_Undefined) {
        TreeItem* group = add(root.get(), QStringLiteral("Color Space"));
        if (data.sourceColorSpace != CS_Undefined)
            add(group, QStringLiteral("Source Color Space"), colorSpaceDisplayName(data.sourceColorSpace));
        if (data.targetColorSpace != CS_Undefined)
            add(group, QStringLiteral("Target Color Space"), colorSpaceDisplayName(data.targetColorSpace));
    }

    // These point into data.look, which the caller keeps alive during the call; the tree itself
    // gets converted values.
    std::vector<const DalvLib::Sdk::Lut3d*> luts;
    const DalvLib::Sdk::Cdl* cdl = nullptr;
    if (data.look) {
        for (const DalvLib::Sdk::LookOperator& op : data.look->operators) {
            // All 3D LUTs are collected in operator order, but of several CDLs only the first
            // counts.
            if (const auto* lut = std::get_if<DalvLib::Sdk::Lut3d>(&op))
                luts.push_back(lut);
            else if (const auto* first = std::get_if<DalvLib::Sdk::Cdl>(&op); first && cdl == nullptr)
                cdl = first;
        }
    }
    if (!luts.empty()) {
        TreeItem* group = add(root.get(), QStringLiteral("3D LUT CMT"));
        // A single LUT puts its rows directly under the group; two give the subgroups "LUT 1" and
        // "LUT 2".
        if (luts.size() == 1) {
            addLutRows(group, *luts.front());
        } else {
            for (std::size_t i = 0; i < luts.size(); ++i)
                addLutRows(add(group, QStringLiteral("LUT %1").arg(i + 1)), *luts[i]);
        }
    }
    if (data.sdrDisplayLut)
        addDisplayLut(root.get(), QStringLiteral("3D LUT SDR"), *data.sdrDisplayLut);
    if (data.hdrDisplayLut)
        addDisplayLut(root.get(), QStringLiteral("3D LUT HDR"), *data.hdrDisplayLut);

    // A CDL that changes nothing is left out, just like a missing one.
    if (cdl != nullptr && !isIdentity(*cdl)) {
        TreeItem* group = add(root.get(), QStringLiteral("CDL"));
        add(group, QStringLiteral("Slope (R | G | B)"), triple(cdl->slope));
        add(group, QStringLiteral("Offset (R | G | B)"), triple(cdl->offset));
        add(group, QStringLiteral("Power (R | G | B)"), triple(cdl->power));
        add(group, QStringLiteral("Saturation"), number(cdl->saturation));
    }
    return root;
}

// Gives null for an invalid index while the model is empty, so index and rowCount check mRoot
// first.
TreeItem* LookInfoTreeModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TreeItem*>(index.internalPointer()) : mRoot.get();
}

QModelIndex LookInfoTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex checks the row and column against rowCount and columnCount, so child() is asked for
    // existing rows only.
    if (!mRoot || !hasIndex(row, column, parent))
        return {};
    TreeItem* child = itemOf(parent)->child(row);
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex LookInfoTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    TreeItem* parent = static_cast<TreeItem*>(index.internalPointer())->parentItem();
    // Top-level rows report no parent because the root never gets an index of its own.
    if (parent == nullptr || parent == mRoot.get())
        return {};
    // Parents are reported in column 0, the one column for which rowCount admits children.
    return createIndex(parent->row(), 0, parent);
}

int LookInfoTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!mRoot || parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int LookInfoTreeModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant LookInfoTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TreeItem* item = static_cast<TreeItem*>(index.internalPointer());
    // A row without children is a label and value pair, whose label is grey and right-aligned;
    // group titles keep the view's own colour and stand on the left.
    const bool label = item->childCount() == 0;
    switch (role) {
    case Qt::DisplayRole:
        return item->data(index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == 0)
            return int(label ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    case Qt::ForegroundRole:
        if (index.column() == 0 && label)
            return QBrush(QColor(150, 150, 150));
        return {};
    default:
        return {};
    }
}
