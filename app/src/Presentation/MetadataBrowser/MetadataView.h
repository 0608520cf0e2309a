#pragma once

#include <QFrame>

class QAbstractItemModel;
class QLabel;
class QToolBar;
class QVBoxLayout;
class MetadataTreeView;

// The metadata panel's content: the "No clip selected" label and the metadata tree. GUI thread only.
class MetadataView : public QFrame {
    Q_OBJECT

public:
    explicit MetadataView(QWidget* parent);

    QSize minimumSizeHint() const override;
    // Shows the model with the remembered expanded rows; null hides the tree.
    void setModel(QAbstractItemModel* model);
    void showNoClipLabel(bool show);
    void expandAll();
    MetadataTreeView* tree() const { return mTree; }
    QLabel* noClipLabel() const { return mNoClipLabel; }

private:
    QLabel* mNoClipLabel;
    QToolBar* mToolBar;
    MetadataTreeView* mTree;
    QVBoxLayout* mLayout;
};
