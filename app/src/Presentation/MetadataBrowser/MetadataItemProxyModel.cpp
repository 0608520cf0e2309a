#include "Presentation/MetadataBrowser/MetadataItemProxyModel.h"

#include "Core/Clip/IClipInfo.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataKeyFormats.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <QDebug>

namespace DalvQt {

MetadataItemProxyModel::MetadataItemProxyModel(QAbstractItemModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSourceModel(source);
}

QVariant MetadataItemProxyModel::data(const QModelIndex& index, int role) const
{
    return QSortFilterProxyModel::data(index, role);
}

bool MetadataItemProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex source = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto* item = static_cast<const TreeItem*>(source.internalPointer());
    if (!item)
        return false;
    const QString key = item->key();
    if (item->childCount() == 0) {
        const QVariant* value = item->value();
        const bool empty = !value->isValid() || value->toString().isEmpty();
        if (empty && key != QLatin1String("generatedOffset") && key != QLatin1String("generatedDimensions"))
            return false;
    }
    const auto entry = MetadataKeyFormats::lookup(key);
    if (!entry) {
        qDebug().noquote() << "Unknown metadata key found: " + key;
        return true;
    }
    if (entry->format == MetadataEnums::HIDE_ROW)
        return false;
    if (key == QLatin1String("MXF Generic Data")) {
        const auto* model = qobject_cast<const MetadataItemModel*>(sourceModel());
        return model && model->clipInfo() && model->clipInfo()->isProRes();
    }
    return true;
}

} // namespace DalvQt
