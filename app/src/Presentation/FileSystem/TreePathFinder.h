#pragma once

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QFileSystemModel;

// Finds the row of a path in a QFileSystemModel among the rows the model has listed, never by asking the
// model for the path (QFileSystemModel::index(path) stats, on the calling thread, every folder on the way
// that it has not listed yet). A folder on the way that is not listed yet is handed to the lister, and
// the search goes on as its rows come; a folder listed whole without the next name ends it. One search
// per purpose: a new one replaces the purpose's search still running. GUI thread.
class TreePathFinder : public QObject {
    Q_OBJECT

public:
    // Asks for the folder (an index of the model) to be listed; false when it cannot be.
    using Lister = std::function<bool(const QModelIndex& folder)>;
    // The path's index, or an invalid one when the path is not in the model.
    using Found = std::function<void(const QModelIndex& index)>;

    // Made before the model lists anything: which folders were listed whole is learnt from its signals.
    TreePathFinder(QFileSystemModel* model, Lister lister, QObject* parent = nullptr);

    // found runs once: at once when the model has the path's rows, else when they come or the path is
    // found missing; never when the search is replaced or cancelled first. A relative path is taken
    // from the current folder.
    void find(int purpose, const QString& path, Found found);
    void cancel(int purpose);
    bool isFinding(int purpose) const { return mSearches.count(purpose) != 0; }

    // The path's row among the rows the model has listed; invalid when they do not hold it. Unlike
    // QFileSystemModel::index(path), it never adds rows to the model nor asks the file system.
    static QModelIndex listedRow(const QFileSystemModel& model, const QString& path);

private:
    enum class Step { Found, Waiting, Missing };
    struct Search {
        QStringList names;
        Found found;
        // The folder whose rows the search waits for.
        QPersistentModelIndex waitingOn;
    };

    // The deepest row the names lead to among the model's rows, and how many names it took.
    static QModelIndex deepest(const QFileSystemModel& model, const QStringList& names, int* matched);
    // How far the model's rows lead; a folder not listed yet is handed to the lister. index: the
    // path's row when found.
    Step walk(Search& search, QModelIndex* index);
    static QModelIndex childNamed(const QFileSystemModel& model, const QModelIndex& parent, const QString& name);
    // Runs every waiting search again on the next event-loop turn; ends those found or missing.
    void scheduleAdvance();
    void advance();
    void onDirectoryLoaded(const QString& path);

    QFileSystemModel* mModel;
    Lister mLister;
    std::map<int, Search> mSearches;
    // Folders whose listing the model finished while it had no more of them to fetch.
    QSet<QString> mListed;
    bool mAdvanceQueued = false;
};
