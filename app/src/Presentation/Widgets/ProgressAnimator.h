#pragma once

#include <QHash>
#include <QModelIndex>
#include <QObject>

class QAbstractItemModel;
class QTimer;

// Moves the progress value (RecoveryEnums::PROGRESS) of an item-model index to a new value in 15
// steps, one every 16 ms, so a progress display grows smoothly. One animation per index; a new
// target replaces the running animation. An animation whose model or row goes away stops without
// writing. GUI thread only.
class ProgressAnimator : public QObject {
    Q_OBJECT
public:
    static constexpr int kSteps = 15;
    static constexpr int kIntervalMs = 16;

    explicit ProgressAnimator(QObject* parent);

    void animateTo(QAbstractItemModel* model, const QModelIndex& index, int target);

private:
    void finish(const QModelIndex& key, QTimer* timer);

    QHash<QModelIndex, QTimer*> mAnimations;
};
