#include "Presentation/Widgets/ProgressAnimator.h"

#include "Presentation/Recovery/RecoveryEnums.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

ProgressAnimator::ProgressAnimator(QObject* parent)
    : QObject(parent)
{
}

void ProgressAnimator::animateTo(QAbstractItemModel* model, const QModelIndex& index, int target)
{
    if (model == nullptr || index.row() < 0 || index.column() < 0 || index.model() == nullptr) {
        return;
    }
    const int current = index.data(RecoveryEnums::PROGRESS).toInt();
    if (current == target) {
        return;
    }
    if (QTimer* running = mAnimations.take(index)) {
        running->stop();
        running->deleteLater();
    }

    auto* timer = new QTimer(this);
    mAnimations.insert(index, timer);
    const double step = static_cast<double>(target - current) / kSteps;
    double value = current;
    // The key stays as given; the writes go through a persistent index, so rows inserted or
    // removed meanwhile never make the animation write into another row.
    const QPersistentModelIndex row(index);
    const QPointer<QAbstractItemModel> guardedModel(model);
    connect(timer, &QTimer::timeout, this, [this, timer, key = QModelIndex(index), row, guardedModel, step, target,
                                               value]() mutable {
        if (guardedModel == nullptr || !row.isValid()) {
            finish(key, timer);
            return;
        }
        value += step;
        if ((step > 0 && value >= target) || (step < 0 && value <= target)) {
            value = target;
            finish(key, timer);
        }
        guardedModel->setData(row, static_cast<int>(value), RecoveryEnums::PROGRESS);
    });
    timer->start(kIntervalMs);
}

void ProgressAnimator::finish(const QModelIndex& key, QTimer* timer)
{
    timer->stop();
    if (mAnimations.value(key) == timer) {
        mAnimations.remove(key);
    }
    timer->deleteLater();
}
