#pragma once

#include <QSortFilterProxyModel>

namespace DalvQt {

// The metadata tree as shown: hides empty leaves, rows of hidden keys and, except for ProRes clips, the
// "MXF Generic Data" group. GUI thread only.
class MetadataItemProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    MetadataItemProxyModel(QAbstractItemModel* source, QObject* parent);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

} // namespace DalvQt
