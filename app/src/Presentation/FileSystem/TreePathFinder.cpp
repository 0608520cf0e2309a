#include "Presentation/FileSystem/TreePathFinder.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTimer>

#include <utility>
#include <vector>

namespace {

// The names from the top of the model down: "/" first, as the model's first row on this system.
QStringList namesOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QStringList names = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (absolute.startsWith(QLatin1Char('/')))
        names.prepend(QStringLiteral("/"));
    return names;
}

} // namespace

TreePathFinder::TreePathFinder(QFileSystemModel* model, Lister lister, QObject* parent)
    : QObject(parent)
    , mModel(model)
    , mLister(std::move(lister))
{
    connect(mModel, &QFileSystemModel::directoryLoaded, this, &TreePathFinder::onDirectoryLoaded);
    connect(mModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        for (const auto& [purpose, search] : mSearches)
            if (search.waitingOn == parent) {
                scheduleAdvance();
                return;
            }
    });
    // A folder on the way may have gone.
    connect(mModel, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleAdvance(); });
    connect(mModel, &QAbstractItemModel::rowsMoved, this, [this] { scheduleAdvance(); });
    connect(mModel, &QAbstractItemModel::modelReset, this, [this] { scheduleAdvance(); });
}

void TreePathFinder::find(int purpose, const QString& path, Found found)
{
    mSearches.erase(purpose);
    Search search{namesOf(path), std::move(found), {}};
    QModelIndex index;
    const Step step = walk(search, &index);
    if (step == Step::Waiting) {
        mSearches.emplace(purpose, std::move(search));
        return;
    }
    search.found(step == Step::Found ? index : QModelIndex());
}

void TreePathFinder::cancel(int purpose) { mSearches.erase(purpose); }

QModelIndex TreePathFinder::listedRow(const QFileSystemModel& model, const QString& path)
{
    int matched = 0;
    const QStringList names = namesOf(path);
    const QModelIndex row = deepest(model, names, &matched);
    return !names.isEmpty() && matched == names.size() ? row : QModelIndex();
}

QModelIndex TreePathFinder::deepest(const QFileSystemModel& model, const QStringList& names, int* matched)
{
    QModelIndex at;
    int count = 0;
    for (const QString& name : names) {
        const QModelIndex child = childNamed(model, at, name);
        if (!child.isValid())
            break;
        at = child;
        ++count;
    }
    *matched = count;
    return at;
}

TreePathFinder::Step TreePathFinder::walk(Search& search, QModelIndex* index)
{
    int matched = 0;
    const QModelIndex at = deepest(*mModel, search.names, &matched);
    search.waitingOn = QPersistentModelIndex();
    if (search.names.isEmpty() || !at.isValid())
        return Step::Missing;
    if (matched == search.names.size()) {
        *index = at;
        return Step::Found;
    }
    // What the listing learnt of the row, no file call: a file has no names below it.
    const QFileInfo learnt = mModel->fileInfo(at);
    if (!learnt.filePath().isEmpty() && !learnt.isDir())
        return Step::Missing;
    // The folder at hand lacks the next name: it is listed first, or its listing is awaited.
    if (mModel->canFetchMore(at)) {
        if (!mLister(at))
            return Step::Missing;
    } else if (mListed.contains(mModel->filePath(at))) {
        return Step::Missing;
    }
    search.waitingOn = at;
    return Step::Waiting;
}

QModelIndex TreePathFinder::childNamed(const QFileSystemModel& model, const QModelIndex& parent, const QString& name)
{
    // Names and rows of the children the model has; no file is asked anything.
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        if (child.data(QFileSystemModel::FileNameRole).toString() == name)
            return child;
    }
    return {};
}

void TreePathFinder::scheduleAdvance()
{
    if (mSearches.empty() || mAdvanceQueued)
        return;
    // After the model's other listeners (the proxies) have taken the change.
    mAdvanceQueued = true;
    QTimer::singleShot(0, this, [this] {
        mAdvanceQueued = false;
        advance();
    });
}

void TreePathFinder::advance()
{
    std::vector<std::pair<Found, QModelIndex>> ended;
    for (auto search = mSearches.begin(); search != mSearches.end();) {
        QModelIndex index;
        const Step step = walk(search->second, &index);
        if (step == Step::Waiting) {
            ++search;
            continue;
        }
        ended.emplace_back(std::move(search->second.found), step == Step::Found ? index : QModelIndex());
        search = mSearches.erase(search);
    }
    for (auto& [found, index] : ended)
        found(index);
}

void TreePathFinder::onDirectoryLoaded(const QString& path)
{
    // A listing of single files of the folder ends the same way: only a folder with nothing more to
    // fetch counts as listed whole.
    int matched = 0;
    const QStringList names = namesOf(path);
    const QModelIndex folder = deepest(*mModel, names, &matched);
    if (folder.isValid() && matched == names.size() && !mModel->canFetchMore(folder))
        mListed.insert(mModel->filePath(folder));
    scheduleAdvance();
}
