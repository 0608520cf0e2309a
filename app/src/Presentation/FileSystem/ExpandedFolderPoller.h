#pragma once

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QTimer;
class QTreeView;

// Keeps the expanded folders of a tree that lie on a volume whose changes made elsewhere the kernel does not
// tell of (a network or FUSE file system, as the mount table names its type) as they are: each is read again
// on its volume's lane every kPeriodMs, and listed again through its proxy (FileSystemProxyModel::relistFolder)
// only when the names, kinds, sizes or times of what it holds changed. A folder whose read is slow, fails or
// finds its volume not answering is read less often, up to kMaxPeriodMs apart. A folder collapsed (or under
// one) is read no more, nor is any while the tree is hidden. The tree is not owned. GUI thread.
class ExpandedFolderPoller : public QObject {
    Q_OBJECT

public:
    static constexpr int kPeriodMs = 3000;
    static constexpr int kMaxPeriodMs = 60000;
    // A read slower than this makes the next one wait longer.
    static constexpr int kSlowReadMs = 250;

    // Whether a folder's volume is one whose changes the kernel does not see (tests); empty: from the type
    // the mount table names for it.
    using Unnotified = std::function<bool(const QString& folder)>;

    ExpandedFolderPoller(QTreeView* tree, QObject* parent = nullptr);
    ~ExpandedFolderPoller() override;

    QTreeView* tree() const { return mTree; }
    void setUnnotified(Unnotified unnotified) { mUnnotified = std::move(unnotified); }
    // The period the reads start from (tests).
    void setPeriod(int milliseconds);

    // The folders being kept, the reads answered and the folders listed again so far (tests).
    int folders() const { return int(mFolders.size()); }
    int readsAnswered() const { return mReadsAnswered; }
    int relists() const { return mRelists; }
    // Whether reads are being made (some folder kept and the tree shown).
    bool isActive() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Folder {
        QPersistentModelIndex row;
        std::optional<std::uint64_t> digest;
        std::optional<std::size_t> entries;
        int periodMs = kPeriodMs;
        qint64 dueMs = 0;
        bool reading = false;
        // Tells a read of this folder from one of a folder of the same path collapsed and expanded since.
        quint64 generation = 0;
    };

    void onExpanded(const QModelIndex& row);
    void onCollapsed(const QModelIndex& row);
    void tick();
    void readFolder(const QString& path, Folder& folder);
    void onRead(const QString& path, quint64 generation, bool read, std::uint64_t digest, std::size_t entries,
        qint64 ms);
    // The row and every row above it up to the tree's root are expanded.
    bool isShown(const QPersistentModelIndex& row) const;
    void updateTimer();
    qint64 now() const;

    QTreeView* mTree;
    QTimer* mTimer;
    QHash<QString, Folder> mFolders;
    Unnotified mUnnotified;
    int mPeriodMs = kPeriodMs;
    quint64 mGenerations = 0;
    int mReadsAnswered = 0;
    int mRelists = 0;
};
