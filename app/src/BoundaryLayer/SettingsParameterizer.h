#pragma once

#include "BoundaryLayer/ISdkAdapter.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "Utils/MessageQueue.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

class ClipSettingsModel;
class LookModel;

namespace DalvQt {

// Takes clip-settings edits and look changes from the GUI thread to the adapter on a worker thread of
// its own, at most two waiting (the newest of each kind kept), and announces every applied item with
// newParametrization (emitted on the worker thread). Clip settings reach only the chain of the clip
// they were made for. An item that is not applied (refused, failed, or made for another clip than the
// chain's) is reported with parametrizationFailed instead. While anything waits or is being applied,
// isParametrizationPending reads true. The adapter is not owned and must outlive this object.
class SettingsParameterizer : public QObject {
    Q_OBJECT

public:
    // Decoder parameters (never empty), or a look (empty: remove the look).
    using Item
        = std::variant<std::shared_ptr<DalvLib::Sdk::DecoderParameters>, std::shared_ptr<DalvLib::Sdk::LookDescriptor>>;

    SettingsParameterizer(ISdkAdapter* adapter, QObject* parent = nullptr);
    // Discards what waits, then stops and joins the worker.
    ~SettingsParameterizer() override;

    // GUI thread. Nothing is queued for a null model or while the adapter has no clip.
    void onClipSettingsUpdated(const ClipSettingsModel* model);
    // GUI thread. A null model queues the removal of the look; nothing while the adapter has no clip.
    void onLookModelUpdated(const LookModel* lookModel);
    bool isParametrizationPending() const;

signals:
    void newParametrization();
    // The chain keeps its previous parameters. Emitted on the worker thread.
    void parametrizationFailed();

private:
    // An item and the clip of the chain when it was made.
    struct Entry {
        Item item;
        QString clipName;
    };

    void enqueue(Item item);
    void run();
    // Whether the item asks for an announcement.
    bool apply(const Entry& entry);
    bool applyDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters, const QString& clipName);
    void applyLook(const std::shared_ptr<DalvLib::Sdk::LookDescriptor>& look);
    // Under mPendingMutex: pending is cleared only when nothing waits.
    void finishItem();

    ISdkAdapter* mAdapter;
    MessageQueue<Entry> mQueue;
    // Held while a producer sets pending and pushes, and while the worker checks for an empty queue
    // and clears pending, so no item waits while pending reads false.
    std::mutex mPendingMutex;
    std::atomic<bool> mPending{false};
    // Started last, in the constructor body, when everything it uses exists.
    std::thread mWorker;
};

} // namespace DalvQt
