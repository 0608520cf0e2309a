// The File System dock's home tree read by a screen reader through Qt's accessibility interfaces, the way
// the AT-SPI bridge and its client read it, while folders are expanded, collapsed and changed on disk.
#include "BoundaryTestSupport.h"
#include "FileBrowserTestSupport.h"
#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"
#include "Presentation/FileSystem/FileSystemView.h"
#include "Presentation/FileSystem/MountedVolumes.h"
#include "TestHome.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QSet>
#include <QTreeView>

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>

namespace {

using BoundaryTesting::processEventsUntil;
using namespace FileBrowserTesting;

// Reads a tree as a screen reader's client does: every cell it offers by child and by row and column (the
// bridge's walk), the selected cells, and again every cell handed out before, which a client keeps by id.
class ScreenReader {
public:
    explicit ScreenReader(QTreeView* tree)
        : mTree(tree)
    {
    }

    void readTree()
    {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(mTree);
        if (table == nullptr || !table->isValid())
            return;
        const int children = table->childCount();
        for (int i = 0; i < children; ++i)
            keep(table->child(i));
        if (QAccessibleTableInterface* cells = table->tableInterface()) {
            const int rows = cells->rowCount();
            const int columns = cells->columnCount();
            for (int row = 0; row < rows; ++row) {
                (void)cells->isRowSelected(row);
                for (int column = 0; column < columns; ++column)
                    keep(cells->cellAt(row, column));
            }
            for (QAccessibleInterface* cell : cells->selectedCells())
                keep(cell);
        }
        for (auto id = mKnown.begin(); id != mKnown.end();) {
            QAccessibleInterface* cell = QAccessible::accessibleInterface(*id);
            if (cell == nullptr || !cell->isValid()) {
                id = mKnown.erase(id);
                continue;
            }
            read(cell);
            ++id;
        }
        ++mWalks;
    }

    // The names of the tree's rows, top to bottom, as the reader hears them.
    QStringList rowNames() const
    {
        QStringList names;
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(mTree);
        QAccessibleTableInterface* cells = table == nullptr ? nullptr : table->tableInterface();
        for (int row = 0; cells != nullptr && row < cells->rowCount(); ++row) {
            QAccessibleInterface* cell = cells->cellAt(row, 0);
            names << (cell == nullptr ? QString() : cell->text(QAccessible::Name));
        }
        return names;
    }

    int walks() const { return mWalks; }

private:
    void keep(QAccessibleInterface* cell)
    {
        if (cell == nullptr)
            return;
        mKnown.insert(QAccessible::uniqueId(cell));
        read(cell);
    }

    static void read(QAccessibleInterface* cell)
    {
        if (!cell->isValid())
            return;
        (void)cell->text(QAccessible::Name);
        (void)cell->text(QAccessible::Description);
        (void)cell->state();
        if (QAccessibleInterface* parent = cell->parent())
            (void)parent->indexOfChild(cell);
        if (QAccessibleTableCellInterface* at = cell->tableCellInterface()) {
            (void)at->rowIndex();
            (void)at->columnIndex();
            (void)at->isSelected();
        }
    }

    QTreeView* mTree;
    QSet<QAccessible::Id> mKnown;
    int mWalks = 0;
};

ScreenReader* gReader = nullptr;
bool gReadQueued = false;

// Stands for the platform bridge, which hears of every change of the tree's model through the tree: the
// client reads the tree once the bridge's message arrives, on the next event-loop turn, before the
// timers due then (the tree's own delayed relayout among them).
void bridge()
{
    if (gReader == nullptr || gReadQueued)
        return;
    gReadQueued = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            gReadQueued = false;
            if (gReader != nullptr)
                gReader->readTree();
        },
        Qt::QueuedConnection);
}

class FileTreeAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Freed memory is overwritten, so a row read through a dropped mapping fails at once.
        mallopt(M_PERTURB, 0xA5);
        MountedVolumes::setProvider([] { return QStringList(); });
        for (const QString& folder : {clip(QStringLiteral("F0")), clip(QStringLiteral("F1")), clip(QStringLiteral("F2"))}) {
            QDir().mkpath(folder + QStringLiteral("/sub"));
            writeBytes(folder + QStringLiteral("/A001.mxf"), "not a clip");
            writeBytes(folder + QStringLiteral("/A002.mov"), "not a movie");
            for (int frame = 1; frame <= 3; ++frame)
                writeBytes(folder + QStringLiteral("/S001.%1.qrv").arg(frame, 7, 10, QLatin1Char('0')), "frame");
            writeBytes(folder + QStringLiteral("/sub/B001.mxf"), "not a clip");
        }
        presenter = std::make_unique<FileSystemPresenter>(&view);
        view.resize(400, 900);
        view.show();
        QAccessible::setActive(true);
        gReader = &reader;
    }
    void TearDown() override
    {
        gReader = nullptr;
        QAccessible::setActive(false);
        MountedVolumes::setProvider({});
        mallopt(M_PERTURB, 0);
    }

    QString clip(const QString& name) const { return clips + QLatin1Char('/') + name; }
    FileSystemProxyModel* proxy() const { return presenter->userDirProxy(); }
    QTreeView* tree() const { return view.userDirTree(); }

    // The tree's row of the path, found among the rows the proxy shows.
    QModelIndex row(const QString& path) const
    {
        std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
            for (int r = 0; r < proxy()->rowCount(parent); ++r) {
                const QModelIndex index = proxy()->index(r, 0, parent);
                const QString at = index.data(QFileSystemModel::FilePathRole).toString();
                if (at == path)
                    return index;
                if (path.startsWith(at + QLatin1Char('/')))
                    return find(index);
            }
            return {};
        };
        return find(tree()->rootIndex());
    }
    QStringList shownNames(const QString& folder) const
    {
        QStringList names;
        const QModelIndex parent = row(folder);
        for (int r = 0; parent.isValid() && r < proxy()->rowCount(parent); ++r)
            names << proxy()->index(r, 0, parent).data().toString();
        names.sort();
        return names;
    }
    // The tree's rows as its model gives them, top to bottom (expanded folders' rows below them).
    QStringList treeNames() const
    {
        QStringList names;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < proxy()->rowCount(parent); ++r) {
                const QModelIndex index = proxy()->index(r, 0, parent);
                names << index.data().toString();
                if (tree()->isExpanded(index))
                    walk(index);
            }
        };
        walk(tree()->rootIndex());
        return names;
    }
    // Expands the folder and waits for its rows, read meanwhile.
    bool expand(const QString& folder, int rows)
    {
        const QModelIndex index = row(folder);
        if (!index.isValid())
            return false;
        tree()->expand(index);
        return processEventsUntil([&] { return shownNames(folder).size() >= rows; });
    }
    bool showsName(const QString& folder, const QString& name, bool shown) const
    {
        return processEventsUntil([&] { return shownNames(folder).contains(name) == shown; });
    }

    struct Application {
        Application() { ensureBrowserApplication(); }
    } application;
    TestHome home;
    QString clips = QDir::homePath() + QStringLiteral("/clips");
    FileSystemView view;
    std::unique_ptr<FileSystemPresenter> presenter;
    ScreenReader reader{view.userDirTree()};
};

TEST_F(FileTreeAccessibilityTest, ReadsEveryRowWhileFoldersAreExpandedCollapsedAndChangedOnDisk)
{
    ASSERT_TRUE(processEventsUntil([&] {
        return tree()->rootIndex().data(QFileSystemModel::FilePathRole).toString() == QDir::homePath();
    }));
    // After the tree's own handlers, as the tree tells the bridge from them.
    QObject::connect(proxy(), &QAbstractItemModel::layoutChanged, &view, &bridge);
    QObject::connect(proxy(), &QAbstractItemModel::rowsInserted, &view, &bridge);
    QObject::connect(proxy(), &QAbstractItemModel::rowsRemoved, &view, &bridge);
    QObject::connect(proxy(), &QAbstractItemModel::dataChanged, &view, &bridge);
    QObject::connect(proxy(), &QAbstractItemModel::modelReset, &view, &bridge);
    ASSERT_TRUE(processEventsUntil([&] { return row(clips).isValid(); }));
    ASSERT_TRUE(expand(clips, 3));
    for (const char* name : {"F0", "F1", "F2"}) {
        // A001.mxf, A002.mov, the sequence and sub.
        ASSERT_TRUE(expand(clip(QLatin1String(name)), 4)) << name;
    }
    ASSERT_TRUE(expand(clip(QStringLiteral("F0/sub")), 1));

    // Rows that are being read, marked and cleared by path, and a clicked clip.
    proxy()->setBeingRead(clip(QStringLiteral("F1/A001.mxf")), true);
    proxy()->setBeingRead(clip(QStringLiteral("F2/sub/B001.mxf")), true);
    tree()->selectionModel()->setCurrentIndex(
        row(clip(QStringLiteral("F0/A001.mxf"))), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(proxy()->isBeingRead(clip(QStringLiteral("F1/A001.mxf"))));
    proxy()->setBeingRead(clip(QStringLiteral("F1/A001.mxf")), false);
    proxy()->setBeingRead(clip(QStringLiteral("F2/sub/B001.mxf")), false);

    // Files added and removed in listed folders: each listing makes the file model sort the folder.
    for (int round = 0; round < 3; ++round) {
        for (const char* name : {"F0", "F1", "F2"}) {
            const QString added = QStringLiteral("N%1.mxf").arg(round);
            writeBytes(clip(QLatin1String(name)) + QLatin1Char('/') + added, "new");
            ASSERT_TRUE(showsName(clip(QLatin1String(name)), added, true)) << name << " " << round;
        }
        const QString gone = clip(QStringLiteral("F%1/A002.mov").arg(round));
        ASSERT_TRUE(QFile::remove(gone));
        ASSERT_TRUE(showsName(clip(QStringLiteral("F%1").arg(round)), QStringLiteral("A002.mov"), false));
        tree()->collapse(row(clip(QStringLiteral("F%1").arg(round))));
        ASSERT_TRUE(expand(clip(QStringLiteral("F%1").arg(round)), 4));
    }

    // A listed, expanded folder removed with its files.
    ASSERT_TRUE(QDir(clip(QStringLiteral("F0"))).removeRecursively());
    ASSERT_TRUE(showsName(clips, QStringLiteral("F0"), false));
    writeBytes(clip(QStringLiteral("F1/sub/B002.mxf")), "new");
    ASSERT_TRUE(expand(clip(QStringLiteral("F1/sub")), 2));

    EXPECT_GT(reader.walks(), 10);
    // Once the tree settled, the reader hears the rows its model shows, in their order.
    EXPECT_TRUE(processEventsUntil([&] { return reader.rowNames() == treeNames(); }))
        << reader.rowNames().join(QLatin1Char(',')).toStdString() << " / "
        << treeNames().join(QLatin1Char(',')).toStdString();
}

} // namespace
