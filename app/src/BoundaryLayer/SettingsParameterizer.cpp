#include "BoundaryLayer/SettingsParameterizer.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "BoundaryLayer/SdkConfigHandler.h"
#include "Core/Look/LookModel.h"
#include "DalvLib/Sdk/JsonForm.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDebug>
#include <QStringList>

#include <optional>
#include <string>

namespace DalvQt {

namespace {

template <typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

QString operatorName(const DalvLib::Sdk::LookOperator& op)
{
    using namespace DalvLib::Sdk;
    return std::visit(Overloaded{
                          [](const Cdl&) { return QStringLiteral("Cdl"); },
                          [](const Matrix&) { return QStringLiteral("RgbMatrix"); },
                          [](const Lut1d&) { return QStringLiteral("Lut1d"); },
                          [](const Lut3d&) { return QStringLiteral("Lut3d"); },
                          [](const ColorSpaceTransform& cst) {
                              return std::holds_alternative<CustomDrtLuts>(cst) ? QStringLiteral("CST(CustomDrt)")
                                                                                : QStringLiteral("CST(ColorSpace)");
                          },
                      },
        op);
}

void logRejectedLook(const DalvLib::Sdk::LookDescriptor& look)
{
    QStringList names;
    for (const DalvLib::Sdk::LookOperator& op : look.operators) {
        names << operatorName(op);
    }
    qCritical() << "[LookDiag] SDK rejected look descriptor:"
                << "source=" << static_cast<int>(toDalvQtColorSpace(look.sourceColorSpace))
                << "target=" << static_cast<int>(toDalvQtColorSpace(look.targetColorSpace)) << "ops=["
                << names.join(QStringLiteral(", ")) << "]";
    qCritical() << Result(ErrorCode::INVALID_VALUE, "Invalid look descriptor!", __FILE__, __LINE__, "");
}

bool sameParameters(const DalvLib::Sdk::DecoderParameters& a, const DalvLib::Sdk::DecoderParameters& b)
{
    if (a.asUlvoRaw() != nullptr && b.asUlvoRaw() != nullptr) {
        return *a.asUlvoRaw() == *b.asUlvoRaw();
    }
    if (a.asUlvoCore() != nullptr && b.asUlvoCore() != nullptr) {
        return *a.asUlvoCore() == *b.asUlvoCore();
    }
    return false;
}

} // namespace

SettingsParameterizer::SettingsParameterizer(ISdkAdapter* adapter, QObject* parent)
    : QObject(parent)
    , mAdapter(adapter)
{
    mWorker = std::thread([this] { run(); });
}

SettingsParameterizer::~SettingsParameterizer()
{
    mQueue.clear();
    mQueue.close();
    mWorker.join();
}

void SettingsParameterizer::onClipSettingsUpdated(const ClipSettingsModel* model)
{
    if (model == nullptr || !mAdapter->isConfigured()) {
        return;
    }
    std::shared_ptr<DalvLib::Sdk::DecoderParameters> parameters = SdkConfigHandler::toDecoderParameters(model);
    enqueue(Item(std::in_place_index<0>, std::move(parameters)));
}

void SettingsParameterizer::onLookModelUpdated(const LookModel* lookModel)
{
    if (!mAdapter->isConfigured()) {
        return;
    }
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> look;
    if (lookModel != nullptr) {
        look = lookModel->lookDescriptor();
    }
    enqueue(Item(std::in_place_index<1>, std::move(look)));
}

bool SettingsParameterizer::isParametrizationPending() const
{
    return mPending.load(std::memory_order_acquire);
}

void SettingsParameterizer::enqueue(Item item)
{
    Entry entry{std::move(item), mAdapter->clipName()};
    const std::lock_guard lock(mPendingMutex);
    mPending.store(true, std::memory_order_release);
    mQueue.push(std::move(entry),
        [](const Entry& queued, const Entry& pushed) { return queued.item.index() == pushed.item.index(); });
}

void SettingsParameterizer::run()
{
    for (;;) {
        std::optional<Entry> entry;
        try {
            entry.emplace(mQueue.pop());
        } catch (...) {
            // The queue was closed: the owner is going.
            break;
        }
        bool announce = true;
        try {
            announce = apply(*entry);
        } catch (const std::exception& e) {
            qWarning() << "Settings worker: applying a change failed:" << e.what();
            announce = entry->item.index() == 1;
        } catch (...) {
            qWarning() << "Settings worker: applying a change failed.";
            announce = entry->item.index() == 1;
        }
        finishItem();
        // Either way the render manager hears of the end of the item, so a held request never waits for ever.
        if (announce) {
            emit newParametrization();
        } else {
            emit parametrizationFailed();
        }
    }
    mQueue.close();
    const std::lock_guard lock(mPendingMutex);
    mPending.store(false, std::memory_order_release);
}

bool SettingsParameterizer::apply(const Entry& entry)
{
    if (entry.item.index() == 0) {
        return applyDecoderParameters(*std::get<0>(entry.item), entry.clipName);
    }
    applyLook(std::get<1>(entry.item));
    return true;
}

bool SettingsParameterizer::applyDecoderParameters(
    const DalvLib::Sdk::DecoderParameters& parameters, const QString& clipName)
{
    const std::unique_ptr<DalvLib::Sdk::DecoderParameters> last = mAdapter->lastDecoderParameters();
    if (last && sameParameters(parameters, *last)) {
        return true;
    }
    // The chain has another clip since the edit: its settings are not this clip's to change.
    if (mAdapter->clipName() != clipName) {
        qDebug() << "Settings worker: a change made for" << clipName << "is dropped; the chain holds"
                 << mAdapter->clipName();
        return false;
    }
    try {
        mAdapter->setDecoderParameters(parameters);
        return true;
    } catch (const DalvQtErrorValue& e) {
        qDebug() << Result(e.code(),
            std::string(e.message()) + "This should not happen. Validation returned that the parameters are valid.",
            __FILE__, __LINE__, "");
        return false;
    }
}

void SettingsParameterizer::applyLook(const std::shared_ptr<DalvLib::Sdk::LookDescriptor>& look)
{
    try {
        if (!look) {
            mAdapter->clearLookDescriptor();
        } else if (!mAdapter->validateLookDescriptor(*look)) {
            logRejectedLook(*look);
        } else {
            mAdapter->setLookDescriptor(*look);
        }
    } catch (const DalvQtErrorValue& e) {
        qDebug() << Result(e.code(), std::string(e.message()) + "This should not happen. Error from setLookDescriptor.",
            __FILE__, __LINE__, "");
    }
}

void SettingsParameterizer::finishItem()
{
    const std::lock_guard lock(mPendingMutex);
    if (mQueue.empty()) {
        mPending.store(false, std::memory_order_release);
    }
}

} // namespace DalvQt
