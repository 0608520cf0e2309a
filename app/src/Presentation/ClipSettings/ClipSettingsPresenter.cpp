#include "Presentation/ClipSettings/ClipSettingsPresenter.h"

#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsMetaTypes.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"

ClipSettingsPresenter::ClipSettingsPresenter(ClipSettingsCache* cache, QObject* parent)
    : QObject(parent)
    , mCache(cache)
{
    ClipSettingsMetaTypes::registerAll();
}

void ClipSettingsPresenter::bind(ClipSettingsModel* model, ClipSettingsConstraints* constraints)
{
    mModel = model;
    mConstraints = constraints;
    if (mCache == nullptr || mModel == nullptr || mConstraints == nullptr) {
        return;
    }
    ClipSettingsCache::SnapshotPair entry;
    if (!mCache->load(entry)) {
        mCache->save({PropertySnapshot::capture(mModel), PropertySnapshot::capture(mConstraints)});
    }
}

void ClipSettingsPresenter::applyChange(
    const PropertySnapshot::Snapshot& constraintsSnapshot, const PropertySnapshot::Snapshot& modelSnapshot)
{
    if (mModel == nullptr) {
        return;
    }
    // apply() skips "className" (no such property), so a difference holding only it writes nothing.
    PropertySnapshot::apply(constraintsSnapshot, mConstraints);
    PropertySnapshot::apply(modelSnapshot, mModel);
    emit clipSettingsUpdated(mModel, isUnchanged());
}

bool ClipSettingsPresenter::isUnchanged() const
{
    ClipSettingsCache::SnapshotPair entry;
    if (mModel == nullptr || mCache == nullptr || !mCache->load(entry)) {
        return true;
    }
    return changedPropertyKeys(PropertySnapshot::capture(mModel), entry.first).isEmpty();
}
