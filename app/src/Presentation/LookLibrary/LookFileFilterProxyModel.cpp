/*
 * Filters a file-system model down to folders and suitable look files, and answers the tool tip
 * and decoration roles for look rows itself. Asking for a decoration notes the row under its path
 * before the provider is asked; when the provider reports that path, onThumbnailReady finds the
 * row again and has the view repaint it. Tool tips come from what the reader already holds, so
 * asking for one starts no reading.
 */
#include "Presentation/LookLibrary/LookFileFilterProxyModel.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "Presentation/LookLibrary/LookFileReader.h"
#include "Presentation/LookLibrary/LookFiles.h"
#include "Presentation/LookLibrary/LookThumbnailProvider.h"

#include <QFileSystemModel>
#include <QPixmap>

LookFileFilterProxyModel::LookFileFilterProxyModel(DalvQt::ISdkAdapter* sdk, QObject* parent)
    : QSortFilterProxyModel(parent)
    , mSdk(sdk)
{
}

void LookFileFilterProxyModel::setThumbnailProvider(LookThumbnailProvider* provider)
{
    // Without this, a replaced provider would go on reporting thumbnails here.
    if (mProvider)
        disconnect(mProvider, nullptr, this, nullptr);
    mProvider = provider;
    if (mProvider)
        connect(mProvider, &LookThumbnailProvider::thumbnailReady, this, &LookFileFilterProxyModel::onThumbnailReady);
}

void LookFileFilterProxyModel::setTonra4Mode(bool enabled)
{
    if (enabled == mTonra4Mode)
        return;
    mTonra4Mode = enabled;
    invalidateFilter();
}

void LookFileFilterProxyModel::setPreviewMode(bool enabled)
{
    if (enabled == mPreviewMode)
        return;
    mPreviewMode = enabled;
    // No row enters or leaves the filter; the layout signals alone make views ask for the row
    // sizes again.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

bool LookFileFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // The filter needs QFileSystemModel's file information, so any other source model shows no
    // rows.
    if (!files)
        return false;
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    if (files->isDir(index))
        return true;
    return LookFiles::suitsTonra(files->fileInfo(index).suffix(), mTonra4Mode);
}

QString LookFileFilterProxyModel::lookFilePath(const QModelIndex& proxyIndex) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // mapToSource is meant for this proxy's own indexes, so one from another model is turned away
    // first.
    if (!proxyIndex.isValid() || !files || proxyIndex.model() != this)
        return {};
    const QModelIndex index = mapToSource(proxyIndex);
    if (!index.isValid() || files->isDir(index))
        return {};
    const QFileInfo info = files->fileInfo(index);
    if (!LookFiles::hasLookSuffix(info.suffix()))
        return {};
    return info.absoluteFilePath();
}

QVariant LookFileFilterProxyModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ToolTipRole && mSdk) {
        const QString path = lookFilePath(index);
        if (!path.isEmpty()) {
            // A look not read yet gets an empty tool tip instead of the source model's.
            const LookFileReader::Facts* facts = mReader ? mReader->facts(path) : nullptr;
            return facts ? facts->toolTip : QString();
        }
    }
    if (role == Qt::DecorationRole && mPreviewMode) {
        const QString path = lookFilePath(index);
        if (!path.isEmpty()) {
            const QSize size(kThumbnailWidth, kThumbnailHeight);
            if (mProvider && mSdk) {
                // A row shown is told when its thumbnail is made or made again.
                mWaitingRows.insert(path, QPersistentModelIndex(mapToSource(index)));
                const QPixmap thumbnail = mProvider->thumbnail(path, size);
                if (!thumbnail.isNull())
                    return thumbnail;
            }
            // Grey stands in until the thumbnail is there, and also when no provider or adapter is
            // set.
            QPixmap grey(size);
            grey.fill(QColor(Qt::gray));
            return grey;
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

// take() removes the note, and the repaint caused by dataChanged asks data() again, which notes
// the row anew for the next thumbnail.
void LookFileFilterProxyModel::onThumbnailReady(const QString& lookFilePath)
{
    // Never files->index(path): it may add a node and ask the icon provider about the file.
    const QPersistentModelIndex sourceIndex = mWaitingRows.take(lookFilePath);
    if (!mPreviewMode || !sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return;
    // Invalid when the filter currently hides the row.
    const QModelIndex index = mapFromSource(sourceIndex);
    if (index.isValid())
        emit dataChanged(index, index, {Qt::DecorationRole});
}
