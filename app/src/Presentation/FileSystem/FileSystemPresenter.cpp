#include "Presentation/FileSystem/FileSystemPresenter.h"

#include "Presentation/FileSystem/FileSystemView.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QTreeView>

namespace {
constexpr int kNameColumn = 0;
}

FileSystemPresenter::FileSystemPresenter(FileSystemView* view, QObject* parent)
    : QObject(parent)
    , mView(view)
    , mDefaultClipsModel(new QFileSystemModel(this))
    , mHomeModel(new QFileSystemModel(this))
{
    attach(mView->defaultClipsTree(), mDefaultClipsModel, AppPaths::defaultClipsDirectory());
    attach(mView->userDirTree(), mHomeModel, AppSettings::homeDirectory());
}

void FileSystemPresenter::attach(QTreeView* tree, QFileSystemModel* model, const QString& root)
{
    model->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    model->setRootPath(root);
    tree->setModel(model);
    tree->setRootIndex(model->index(root));
    for (int column = kNameColumn + 1; column < model->columnCount(); ++column)
        tree->hideColumn(column);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this, model](const QModelIndex& current) {
            if (current.model() == model)
                onCurrentChanged(current);
        });
}

void FileSystemPresenter::configureFileSystemModel(QFileSystemModel* model)
{
    model->setNameFilters({QStringLiteral("*.mxf"), QStringLiteral("*.mov"), QStringLiteral("*.qrv"), QStringLiteral("*.qrx")});
    model->setNameFilterDisables(false);
    model->setOptions(QFileSystemModel::DontUseCustomDirectoryIcons);
    model->setReadOnly(false);
    model->setFilter(QDir::AllDirs | QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
}

bool FileSystemPresenter::isClipFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("mxf") || suffix == QLatin1String("mov") || suffix == QLatin1String("qrv")
        || suffix == QLatin1String("qrx");
}

void FileSystemPresenter::onCurrentChanged(const QModelIndex& current)
{
    const auto* model = static_cast<const QFileSystemModel*>(current.model());
    const QString path = model->filePath(current);
    if (!isClipFile(path) || path == mCurrentClip)
        return;
    mCurrentClip = path;
    emit recoveryPossible(false);
    emit currentClipChanged(path);
}

void FileSystemPresenter::updateHomeDirectory()
{
    const QString root = AppSettings::homeDirectory();
    mHomeModel->setRootPath(root);
    mView->userDirTree()->setRootIndex(mHomeModel->index(root));
}

void FileSystemPresenter::onSaveSelectedRecoveryClip() { }

void FileSystemPresenter::triggerSelectFileInTree(QString clipPath, bool isHome)
{
    QTreeView* tree = isHome ? mView->userDirTree() : mView->defaultClipsTree();
    QFileSystemModel* model = isHome ? mHomeModel : mDefaultClipsModel;
    const QString canonical = QFileInfo(clipPath).canonicalFilePath();
    const QString root = QFileInfo(model->rootPath()).canonicalFilePath();
    if (canonical.isEmpty() || root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return;
    const QModelIndex index = model->index(canonical);
    if (!index.isValid())
        return;
    tree->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(index);
}
