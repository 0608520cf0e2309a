/*
 * Stacks three file trees in a vertical splitter and turns what the user does in them into signals
 * or file actions. A tree stays empty until its setter hands it a model through setupTree, which
 * also has folder writability learnt for later menus. The event filter swallows right presses, and
 * the context menu request then reaches showContextMenu, which builds the menu from what the
 * models know. Reveal, rename and duplicate are handled here, the other choices are emitted. The
 * first pane is refitted to its visible rows when one of them expands or collapses.
 */
#include "Presentation/FileSystem/FileSystemView.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/FileSystem/FileSystemDelegate.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"
#include "Presentation/Style/Icons.h"
#include "Utils/FileReveal.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Stands in for the row height while the clips tree has no row to measure.
constexpr int kDefaultRowHeight = 24;
// Smallest height in pixels left to the middle pane when the first one grows.
constexpr int kMinUserDirPane = 50;
// Names tried for a copy before giving up.
constexpr int kMaxCopyNames = 10000;

} // namespace

FileSystemView::FileSystemView(QWidget* parent)
    : QFrame(parent)
    , mDefaultClipsTree(new QTreeView(this))
    , mUserDirTree(nullptr)
    , mDrivesTree(nullptr)
    , mLayout(nullptr)
    , mSplitter(nullptr)
    , mDelegate(nullptr)
{
    mDefaultClipsTree->setObjectName(QStringLiteral("DefaultClipsTree"));
    configureTree(mDefaultClipsTree);
    connect(mDefaultClipsTree, &QWidget::customContextMenuRequested, this, &FileSystemView::onDefaultClipsRecoveryAction);
    // Both signals change how many rows are visible, so both refit the pane.
    connect(mDefaultClipsTree, &QTreeView::expanded, this, &FileSystemView::onDefaultClipsTreeExpandedOrCollapsed);
    connect(mDefaultClipsTree, &QTreeView::collapsed, this, &FileSystemView::onDefaultClipsTreeExpandedOrCollapsed);

    mUserDirTree = new QTreeView(this);
    mUserDirTree->setObjectName(QStringLiteral("UserDirTree"));
    configureTree(mUserDirTree);
    connect(mUserDirTree, &QWidget::customContextMenuRequested, this, &FileSystemView::onUserDirRecoveryAction);

    mDrivesTree = new QTreeView(this);
    mDrivesTree->setObjectName(QStringLiteral("DrivesTree"));
    configureTree(mDrivesTree);
    connect(mDrivesTree, &QWidget::customContextMenuRequested, this, &FileSystemView::onDrivesRecoveryAction);

    mDelegate = new FileSystemDelegate(this);
    mLayout = new QVBoxLayout(this);
    mLayout->setContentsMargins(5, 5, 0, 5);
    mSplitter = new QSplitter(Qt::Vertical, this);
    // The order fixes the pane indexes that onDefaultClipsTreeExpandedOrCollapsed relies on: 0
    // default clips, 1 user folder, 2 drives.
    mSplitter->addWidget(mDefaultClipsTree);
    mSplitter->addWidget(mUserDirTree);
    mSplitter->addWidget(mDrivesTree);
    mLayout->addWidget(mSplitter);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The trees are drag sources only, so a drag entering over them is passed up to this frame.
    setAcceptDrops(true);
}

void FileSystemView::configureTree(QTreeView* tree)
{
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tree->setDragEnabled(true);
    tree->setDragDropMode(QAbstractItemView::DragOnly);
    tree->setHeaderHidden(true);
    tree->header()->setStretchLastSection(true);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Spares the view measuring every row, and the pane fit relies on it too: it multiplies the
    // height of row 0 by the row count.
    tree->setUniformRowHeights(true);
    tree->setIconSize(QSize(49, 16));
    // Editing starts from code alone, through the edit() calls of Rename and Duplicate.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse events of a scroll area arrive at its viewport, so a filter on the tree itself would
    // miss the right press.
    tree->viewport()->installEventFilter(this);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
}

void FileSystemView::setupTree(
    QTreeView* tree, QAbstractItemModel* model, QItemSelectionModel* selection, const QModelIndex& root)
{
    // A layout change of the model (the file model sorting a folder it listed makes the proxy drop every
    // mapping) leaves the tree's rows pointing into what was dropped until its delayed relayout, and the
    // accessibility interface reads those rows as they are. The tree is laid out at once, before its own
    // handler tells accessibility of the change.
    if (tree->model() != model) {
        // The first time, take() yields an empty connection and disconnecting it does nothing.
        // Slots run in the order they were connected and setModel connects the tree's own handler,
        // so this connection has to be made above setModel.
        QObject::disconnect(mLayoutFollowers.take(tree));
        mLayoutFollowers.insert(
            tree, connect(model, &QAbstractItemModel::layoutChanged, tree, [tree] { tree->doItemsLayout(); }));
    }
    tree->setModel(model);
    tree->setItemDelegate(mDelegate);
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    // The root is an index of the model set above, not of the proxy's source; an invalid one shows
    // the model's top level.
    tree->setRootIndex(root);
    // The menu's Rename and Duplicate ask whether a file's folder may be written; for the folders the file
    // model holds without having listed their parents, that is learnt now, off this thread.
    if (auto* proxy = qobject_cast<FileSystemProxyModel*>(model)) {
        if (const auto* files = qobject_cast<const QFileSystemModel*>(proxy->sourceModel())) {
            proxy->learnFolderWritability(files->rootPath());
            if (root.isValid())
                proxy->learnFolderWritability(root.data(QFileSystemModel::FilePathRole).toString());
        }
    }
    // Leaves the name column alone: of a file system model's four columns, 1 to 3 are hidden.
    for (int column = 1; column < model->columnCount(root); ++column)
        tree->hideColumn(column);
    tree->resizeColumnToContents(0);
    // Has to follow setModel, which installs a fresh selection model and would replace this one;
    // Qt also refuses a selection model made for another model. With null the fresh one stays.
    if (selection != nullptr)
        tree->setSelectionModel(selection);
}

void FileSystemView::setDefaultClipsTreeModel(
    QAbstractItemModel* model, QItemSelectionModel* selection, const QModelIndex& root)
{
    setupTree(mDefaultClipsTree, model, selection, root);
    mDefaultClipsTree->expandAll();
    // The fit depends on the splitter's height and on the rows present, so it is put off to the
    // event loop. expandAll does not fetch folders that are still unlisted, so their rows are not
    // counted yet.
    QTimer::singleShot(100, this, &FileSystemView::onDefaultClipsTreeExpandedOrCollapsed);
}

void FileSystemView::setUserDirTreeModel(QAbstractItemModel* model, QItemSelectionModel* selection, const QModelIndex& root)
{
    setupTree(mUserDirTree, model, selection, root);
}

void FileSystemView::setDrivesTreeModel(QAbstractItemModel* model, QItemSelectionModel* selection, const QModelIndex& root)
{
    setupTree(mDrivesTree, model, selection, root);
}

// The runner gets the finished menu and a global position and returns the chosen action, or null
// for none. An empty runner falls back to QMenu::exec.
void FileSystemView::setMenuRunner(MenuRunner runner) { mMenuRunner = std::move(runner); }

void FileSystemView::onDefaultClipsRecoveryAction(QPoint pos) { showContextMenu(mDefaultClipsTree, pos); }

void FileSystemView::onUserDirRecoveryAction(QPoint pos) { showContextMenu(mUserDirTree, pos); }

void FileSystemView::onDrivesRecoveryAction(QPoint pos) { showContextMenu(mDrivesTree, pos); }

// Counts the rows below parent, without parent itself, and descends into expanded ones only. Three
// rows of which one is expanded with four collapsed children give 3 + 4 = 7. The tree must have a
// model; the caller checks that.
int FileSystemView::visibleRows(const QModelIndex& parent) const
{
    const QAbstractItemModel* model = mDefaultClipsTree->model();
    int rows = 0;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        ++rows;
        const QModelIndex child = model->index(row, 0, parent);
        if (mDefaultClipsTree->isExpanded(child))
            rows += visibleRows(child);
    }
    return rows;
}

void FileSystemView::onDefaultClipsTreeExpandedOrCollapsed()
{
    // Before the setter has run there is no model, and visibleRows would dereference null.
    if (mDefaultClipsTree == nullptr || mSplitter == nullptr || mDefaultClipsTree->model() == nullptr)
        return;
    int rowHeight = mDefaultClipsTree->sizeHintForRow(0);
    if (rowHeight < 1)
        rowHeight = kDefaultRowHeight;
    const int rows = visibleRows(mDefaultClipsTree->rootIndex());
    // Room for all rows plus 10 pixels, at least one row, at most a third of the splitter; the
    // third wins if they conflict. With rows of 24 and a splitter of 900, 5 rows give 130, while
    // 20 rows would need 490 and get 300.
    const int wanted = std::min(std::max(rowHeight * rows + 10, rowHeight + 10), mSplitter->height() / 3);
    QList<int> sizes = mSplitter->sizes();
    if (sizes.size() < 3)
        return;
    const int total = sizes[0] + sizes[1] + sizes[2];
    // The middle pane takes up the difference. From 300, 300, 300 with 130 wanted it becomes 470
    // and the third stays 300. From 100, 60, 740 with 250 wanted it would fall to -90, so it is
    // held at 50 and the third pane drops to 600.
    const int second = std::max(sizes[1] + (sizes[0] - wanted), kMinUserDirPane);
    sizes[2] = total - wanted - second;
    sizes[0] = wanted;
    sizes[1] = second;
    mSplitter->setSizes(sizes);
}

bool FileSystemView::eventFilter(QObject* watched, QEvent* event)
{
    // A right click opens the context menu only: the current row and the selection stay.
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // The watched widget is a viewport, hence the look at its parent for the tree. Eating the
        // press does not suppress the menu, as the context menu request is an event of its own.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (press->button() == Qt::RightButton && widget != nullptr
            && qobject_cast<QTreeView*>(widget->parentWidget()) != nullptr)
            return true;
    }
    return QFrame::eventFilter(watched, event);
}

void FileSystemView::dragEnterEvent(QDragEnterEvent* event)
{
    // Without this acceptance Qt delivers no drop, so drags that carry no URLs are turned away
    // here.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FileSystemView::dropEvent(QDropEvent* event)
{
    // hasUrls only tells that the format is present; the list can still be empty. The event lives
    // just for this call, so receivers have to use it directly and not through a queued
    // connection.
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty())
        emit filesDropped(event);
}

void FileSystemView::showContextMenu(QTreeView* tree, const QPoint& pos)
{
    // The position is in viewport coordinates, as indexAt expects; a click below the last row
    // finds no index and opens no menu.
    const QModelIndex index = tree->indexAt(pos);
    if (!index.isValid())
        return;
    auto* proxy = qobject_cast<FileSystemProxyModel*>(tree->model());
    const auto* files = proxy == nullptr ? nullptr : qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    // isDir and permissions belong to the file model and take its indexes, so the proxy's index is
    // mapped first.
    const QModelIndex sourceIndex = files == nullptr ? QModelIndex() : proxy->mapToSource(index);
    if (!sourceIndex.isValid())
        return;
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    if (path.isEmpty())
        return;
    // What the model learnt of the row and its folder off this thread: no new look at the file. A folder the
    // model made without listing its parent (the tree's or the model's root) would be looked at here: its
    // writability was learnt when the tree was set up.
    const bool isFolder = files->isDir(sourceIndex);
    // For a file the containing folder counts, since renaming or copying changes that folder's
    // entries.
    const QModelIndex folderIndex = isFolder ? sourceIndex : sourceIndex.parent();
    const QString folder = isFolder ? path : QFileInfo(path).path();
    const bool unlisted = !folderIndex.parent().isValid() || folder == files->rootPath()
        || folderIndex == proxy->mapToSource(tree->rootIndex());
    // Writability that is not known yet counts as not writable, so Rename and Duplicate stay
    // disabled until the answer is in.
    const bool writable = folderIndex.isValid()
        && (unlisted ? proxy->folderWritable(folder).value_or(false)
                     : files->permissions(folderIndex).testFlag(QFileDevice::WriteUser));
    // Learnt again for the next menu, as the folder's permissions may change meanwhile.
    if (unlisted)
        proxy->learnFolderWritability(folder);

    QMenu menu(this);
    QAction* show = menu.addAction(QStringLiteral("Show in File Manager"));
    QAction* rename = nullptr;
    QAction* duplicateAction = nullptr;
    if (!isFolder) {
        rename = menu.addAction(QStringLiteral("Rename"));
        duplicateAction = menu.addAction(QStringLiteral("Duplicate"));
        // A sequence row stands for many files; renaming its first one would break the sequence.
        rename->setEnabled(writable && !proxy->isSequenceRow(index));
        duplicateAction->setEnabled(writable);
        menu.addSeparator();
    }
    QAction* recover = nullptr;
    if (index.data(FileSystemProxyModel::RecoveryRole).toBool()) {
        recover = menu.addAction(Icons::recoverClip(), QStringLiteral("Save recovered Clip"));
        recover->setIconVisibleInMenu(true);
    }

    // The selected rows when the clicked one is among them, else the clicked row alone.
    QStringList chosenPaths;
    for (const QModelIndex& row : tree->selectionModel()->selectedRows()) {
        const QString rowPath = row.data(QFileSystemModel::FilePathRole).toString();
        if (!rowPath.isEmpty() && !chosenPaths.contains(rowPath))
            chosenPaths << rowPath;
    }
    if (!chosenPaths.contains(path))
        chosenPaths = QStringList{path};
    menu.addSeparator();
    QAction* verify = menu.addAction(isFolder && !proxy->isSequenceRow(index) ? QStringLiteral("Verify Clips")
                                                                             : QStringLiteral("Verify Clip"));
    QAction* compare = nullptr;
    // With one path the signal carries just that one, so the receiver has to obtain the second
    // clip.
    if (chosenPaths.size() <= 2 && (!isFolder || proxy->isSequenceRow(index)))
        compare = menu.addAction(chosenPaths.size() == 2 ? QStringLiteral("Compare") : QStringLiteral("Compare with…"));
    QAction* createList = nullptr;
    QAction* checkList = nullptr;
    if (isFolder && !proxy->isSequenceRow(index)) {
        createList = menu.addAction(QStringLiteral("Create Hash List"));
        checkList = menu.addAction(QStringLiteral("Check Hash List"));
    }

    QItemSelectionModel* selection = tree->selectionModel();
    // The event loop runs while the menu is open and rows may move, which a persistent index
    // follows.
    const QPersistentModelIndex current = selection->currentIndex();
    // Holds until the end of the function, so listeners of the selection model hear nothing of
    // current-row changes made by the menu, Rename or Duplicate. A return added in between would
    // leave the signals blocked.
    const bool wasBlocked = selection->blockSignals(true);
    const QPoint globalPos = tree->viewport()->mapToGlobal(pos);
    QAction* chosen = mMenuRunner ? mMenuRunner(menu, globalPos) : menu.exec(globalPos);
    // NoUpdate puts the current row back without touching the selection.
    selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);

    // A dismissed menu gives null, and actions that were not offered are null as well. Without the
    // null test, dismissing the menu of a row that needs no recovery would match recover and emit
    // the signal.
    if (chosen != nullptr && chosen == recover) {
        emit clipToRecoverSelected(path);
    } else if (chosen != nullptr && chosen == show) {
        FileReveal::reveal(path);
    } else if (chosen != nullptr && chosen == rename) {
        const QModelIndex nameIndex = index.siblingAtColumn(0);
        tree->setCurrentIndex(nameIndex);
        tree->edit(nameIndex);
    } else if (chosen != nullptr && chosen == duplicateAction) {
        duplicate(tree, path);
    } else if (chosen != nullptr && chosen == verify) {
        emit verifyClipsRequested(chosenPaths);
    } else if (chosen != nullptr && chosen == compare) {
        emit compareClipsRequested(chosenPaths);
    } else if (chosen != nullptr && (chosen == createList || chosen == checkList)) {
        // One signal serves both actions: true asks to check a list, false to create one.
        emit hashListRequested(path, chosen == checkList);
    }
    // Restores the former state rather than unblocking, so a block set by a caller survives.
    selection->blockSignals(wasBlocked);
}

// Copies the file into its own folder under the first free name, then makes the copy current and
// opens its name for editing. For clip.mxf the names tried are clip_copy.mxf, clip_copy1.mxf,
// clip_copy2.mxf and so on.
void FileSystemView::duplicate(QTreeView* tree, const QString& path)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    // Only the last suffix is split off: a.b.mxf gives a.b and .mxf, so its copy is a.b_copy.mxf.
    // Without a suffix no dot is added.
    const QString base = info.completeBaseName();
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // QFile::copy never replaces a file, so a name taken meanwhile only moves on to the next one.
    QString copied;
    for (int n = 0; n < kMaxCopyNames && copied.isEmpty(); ++n) {
        const QString name = n == 0 ? base + QStringLiteral("_copy") + extension
                                    : base + QStringLiteral("_copy%1").arg(n) + extension;
        const QString candidate = folder.filePath(name);
        const QFileInfo target(candidate);
        // exists() follows links and is false for a dangling one, whose name is taken all the
        // same.
        if (target.exists() || target.isSymLink())
            continue;
        if (QFile::copy(path, candidate)) {
            copied = candidate;
            break;
        }
        // If the copy failed and the name is still free, the cause lies elsewhere, such as a full
        // disk, and further names would not help.
        if (!QFileInfo::exists(candidate))
            break;
    }
    if (copied.isEmpty()) {
        CustomMessageBox::warning(nullptr, tr("Duplicate File"), tr("Could not duplicate file."));
        return;
    }
    auto* proxy = qobject_cast<FileSystemProxyModel*>(tree->model());
    auto* files = proxy != nullptr ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
    if (files == nullptr)
        return;
    // The index is invalid if the proxy filters the new row out; the copy then stays on disk
    // without being shown for renaming.
    const QModelIndex index = proxy->mapFromSource(files->index(copied));
    if (index.isValid()) {
        tree->setCurrentIndex(index);
        tree->edit(index);
    }
}
