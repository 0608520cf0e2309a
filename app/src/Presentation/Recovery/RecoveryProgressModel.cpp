#include "Presentation/Recovery/RecoveryProgressModel.h"

RecoveryProgressModel::RecoveryProgressModel(QObject* parent) : QObject(parent) {}

QList<ClipProgress> RecoveryProgressModel::clipProgressList() const
{
    const QReadLocker lock(&mRowsLock);
    return mRows.values();
}

std::optional<ClipProgress> RecoveryProgressModel::clipProgress(const QString& outputPath) const
{
    const QReadLocker lock(&mRowsLock);
    const auto it = mRows.constFind(outputPath);
    if (it == mRows.cend())
        return std::nullopt;
    return *it;
}

void RecoveryProgressModel::addClipProgress(const ClipProgress& row)
{
    {
        const QWriteLocker lock(&mRowsLock);
        mRows.insert(row.outputPath, row);
    }
    updateStateFlags();
    emit clipProgressAdded(row.sourcePath, row.outputPath);
}

void RecoveryProgressModel::updateClipProgress(const ClipProgress& row)
{
    bool stateChanged = false;
    bool progressChanged = false;
    {
        const QWriteLocker lock(&mRowsLock);
        const auto it = mRows.find(row.outputPath);
        if (it == mRows.end())
            return;
        if (it->state != row.state) {
            it->state = row.state;
            stateChanged = true;
        }
        if (it->currentFrame != row.currentFrame || it->fps != row.fps) {
            it->currentFrame = row.currentFrame;
            it->fps = row.fps;
            progressChanged = true;
        }
    }
    if (stateChanged) {
        updateStateFlags();
        emit clipProgressStateChanged(row.outputPath, row.state);
    }
    if (progressChanged && row.state == RecoveryEnums::INPROGRESS)
        emit clipProgressChanged(row.outputPath, row.currentFrame, row.fps);
}

bool RecoveryProgressModel::removeClipProgress(const QString& outputPath)
{
    bool removed = false;
    {
        const QWriteLocker lock(&mRowsLock);
        removed = mRows.remove(outputPath) > 0;
    }
    if (removed) {
        updateStateFlags();
        emit clipProgressRemoved(outputPath);
    }
    return removed;
}

bool RecoveryProgressModel::hasState(RecoveryEnums::ProgressState state) const
{
    const int index = static_cast<int>(state);
    return index >= 0 && index < kStates && mFlags[index].load();
}

void RecoveryProgressModel::updateStateFlags()
{
    const QList<ClipProgress> rows = clipProgressList();
    const QWriteLocker lock(&mFlagsLock);
    for (auto& flag : mFlags)
        flag.store(false);
    for (const ClipProgress& row : rows) {
        const int index = static_cast<int>(row.state);
        if (index >= 0 && index < kStates)
            mFlags[index].store(true);
    }
}
