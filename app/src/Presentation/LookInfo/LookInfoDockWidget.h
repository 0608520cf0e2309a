#pragma once

#include "Presentation/Dock/ToolbarDockWidget.h"

#include <memory>

class LookInfoTreeModel;
class MetadataTreeView;

namespace DalvQt {
class TreeItem;
}

// The "Look Info" panel: a dock holding the look info tree, header hidden, label column 160 px.
// Object name "LookInfoDock". GUI thread only.
class LookInfoDockWidget : public ToolbarDockWidget {
    Q_OBJECT
public:
    explicit LookInfoDockWidget(QWidget* parent);

    // Hands the tree to the model and expands every row.
    void setRoot(std::unique_ptr<DalvQt::TreeItem> root);

    LookInfoTreeModel* model() const { return mModel; }
    MetadataTreeView* treeView() const { return mView; }

private:
    LookInfoTreeModel* mModel;
    MetadataTreeView* mView;
};
