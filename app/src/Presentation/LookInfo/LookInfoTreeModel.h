#pragma once

#include "Presentation/LookInfo/LookInfoData.h"

#include <QAbstractItemModel>

#include <memory>

namespace DalvQt {
class TreeItem;
}

// The read-only two-column tree (label, value) of the look info panel, and the builder of its trees.
// The root item is invisible; its children are the groups. GUI thread only.
class LookInfoTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit LookInfoTreeModel(QObject* parent);
    ~LookInfoTreeModel() override;

    // Replaces the whole tree (a model reset) and deletes the old one; null empties the model.
    void setRoot(std::unique_ptr<DalvQt::TreeItem> root);
    // The groups "Look Info", "Color Space", "3D LUT CMT", "3D LUT SDR", "3D LUT HDR" and "CDL", each
    // only when the data has something for it.
    static std::unique_ptr<DalvQt::TreeItem> buildTree(const LookInfoData& data);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    DalvQt::TreeItem* itemOf(const QModelIndex& index) const;

    std::unique_ptr<DalvQt::TreeItem> mRoot;
};
