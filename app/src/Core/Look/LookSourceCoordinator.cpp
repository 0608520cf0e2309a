#include "Core/Look/LookSourceCoordinator.h"

#include "Core/Look/LookSourceIds.h"

#include <algorithm>

namespace DalvQt::Look {

LookSourceCoordinator::LookSourceCoordinator(QObject* parent)
    : QObject(parent)
{
}

LookSourceCoordinator::~LookSourceCoordinator() = default;

void LookSourceCoordinator::addSource(ILookSource* source)
{
    if (!source)
        return;
    mSources.append(source);
    connect(source, &ILookSource::descriptorChanged, this, &LookSourceCoordinator::onSourceDescriptorChanged);
    connect(source, &ILookSource::availabilityChanged, this, &LookSourceCoordinator::onSourceAvailabilityChanged);
    emit sourceListChanged();
}

QList<ILookSource*> LookSourceCoordinator::sources() const
{
    QList<ILookSource*> sorted = mSources;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const ILookSource* a, const ILookSource* b) { return a->order() < b->order(); });
    return sorted;
}

void LookSourceCoordinator::setActiveSource(const QString& id)
{
    const auto found = std::find_if(
        mSources.cbegin(), mSources.cend(), [&id](const ILookSource* source) { return source->id() == id; });
    if (found == mSources.cend() || *found == mActive)
        return;
    mActive = *found;
    emit activeSourceChanged(mActive);
    refreshActiveLook();
}

ILookSource* LookSourceCoordinator::activeSource() const
{
    return mActive;
}

void LookSourceCoordinator::activateClipOrAssembly(bool clipAvailable)
{
    setActiveSource(defaultSourceIdFor(clipAvailable));
}

void LookSourceCoordinator::onSourceDescriptorChanged()
{
    if (mActive && sender() == mActive)
        refreshActiveLook();
}

void LookSourceCoordinator::onSourceAvailabilityChanged()
{
    emit sourceListChanged();
    const auto* source = qobject_cast<ILookSource*>(sender());
    if (source && source->isAvailable() && isCcmAssemblyId(source->id()))
        setActiveSource(source->id());
}

void LookSourceCoordinator::refreshActiveLook()
{
    auto look = mActive ? mActive->descriptor() : nullptr;
    if (look == mActiveLook)
        return;
    mActiveLook = std::move(look);
    emit activeLookDescriptorChanged(mActiveLook);
}

} // namespace DalvQt::Look
