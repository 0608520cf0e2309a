#pragma once

#include <QFrame>
#include <QHash>
#include <QMetaObject>
#include <QModelIndex>
#include <QPoint>

#include <functional>

class FileSystemDelegate;
class QAbstractItemModel;
class QAction;
class QDropEvent;
class QItemSelectionModel;
class QMenu;
class QSplitter;
class QTreeView;
class QVBoxLayout;

// The file browser panel: the default clips, the user's folder and the drives as three trees in a
// vertical splitter, their context menus (show in the file manager, rename, duplicate, save a
// recovered clip) and drops of files on the panel. Shows the models its presenter hands it. GUI thread.
class FileSystemView : public QFrame {
    Q_OBJECT

public:
    // Runs a context menu at a global position and returns the chosen action (null when none).
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;

    explicit FileSystemView(QWidget* parent = nullptr);

    void setDefaultClipsTreeModel(QAbstractItemModel* model, QItemSelectionModel* selection, const QModelIndex& root);
    void setUserDirTreeModel(QAbstractItemModel* model, QItemSelectionModel* selection, const QModelIndex& root);
    void setDrivesTreeModel(QAbstractItemModel* model, QItemSelectionModel* selection, const QModelIndex& root);

    QTreeView* defaultClipsTree() const { return mDefaultClipsTree; }
    QTreeView* userDirTree() const { return mUserDirTree; }
    QTreeView* drivesTree() const { return mDrivesTree; }
    QSplitter* splitter() const { return mSplitter; }

    // Seam for tests; the default runs the menu modally.
    void setMenuRunner(MenuRunner runner);
    // The context menu of the tree at a viewport position.
    void showContextMenu(QTreeView* tree, const QPoint& pos);

signals:
    void clipToRecoverSelected(QString clipPath);
    // Clips (or folders of clips) to check against their camera checksums.
    void verifyClipsRequested(QStringList paths);
    // One clip (the other copy is asked for) or two to compare.
    void compareClipsRequested(QStringList paths);
    void hashListRequested(QString folder, bool check);
    void filesDropped(QDropEvent* event);

public slots:
    void onDefaultClipsRecoveryAction(QPoint pos);
    void onUserDirRecoveryAction(QPoint pos);
    void onDrivesRecoveryAction(QPoint pos);
    void onDefaultClipsTreeExpandedOrCollapsed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void configureTree(QTreeView* tree);
    void setupTree(QTreeView* tree, QAbstractItemModel* model, QItemSelectionModel* selection, const QModelIndex& root);
    int visibleRows(const QModelIndex& parent) const;
    void duplicate(QTreeView* tree, const QString& path);

    QTreeView* mDefaultClipsTree;
    QTreeView* mUserDirTree;
    QTreeView* mDrivesTree;
    QVBoxLayout* mLayout;
    QSplitter* mSplitter;
    FileSystemDelegate* mDelegate;
    MenuRunner mMenuRunner;
    // Per tree: its model's layout changes lay it out at once.
    QHash<QTreeView*, QMetaObject::Connection> mLayoutFollowers;
};
