/*
 * Holds a single look and tells listeners when it or the availability changes; whether there is a
 * look is the whole test for being available.
 */
#include "Core/Look/BasicLookSource.h"

#include "BoundaryLayer/LookDescriptorUtils.h"

namespace DalvQt::Look {

BasicLookSource::BasicLookSource(QString id, QString displayName, int order, QObject* parent)
    : ILookSource(parent)
    , mId(std::move(id))
    , mDisplayName(std::move(displayName))
    , mOrder(order)
{
}

BasicLookSource::~BasicLookSource() = default;

QString BasicLookSource::id() const
{
    return mId;
}

QString BasicLookSource::displayName() const
{
    return mDisplayName;
}

int BasicLookSource::order() const
{
    return mOrder;
}

bool BasicLookSource::isAvailable() const
{
    return mDescriptor != nullptr;
}

std::shared_ptr<const DalvLib::Sdk::LookDescriptor> BasicLookSource::descriptor() const
{
    return mDescriptor;
}

void BasicLookSource::setDescriptor(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look)
{
    // Read before the store, because isAvailable() tests mDescriptor itself.
    const bool wasAvailable = isAvailable();
    if (look) {
        // ensureCdl may change the look, so it works on a copy and the caller's descriptor stays
        // as it was.
        auto copy = std::make_shared<DalvLib::Sdk::LookDescriptor>(*look);
        LookDescriptorUtils::ensureCdl(*copy);
        mDescriptor = std::move(copy);
    } else {
        mDescriptor.reset();
    }
    // Replacing one look by another emits descriptorChanged alone.
    if (isAvailable() != wasAvailable)
        emit availabilityChanged();
    emit descriptorChanged();
}

} // namespace DalvQt::Look
