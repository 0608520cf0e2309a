/*
 * Supplies the shared behaviour of decoder abstractions: identity, the list of usable platforms
 * and the creation of instances through CustomTransformRegistry. The constructor filters the
 * candidate platforms against the registry once, and the platform queries answer from that stored
 * list. Instance creation goes back to the registry with the stored metadata and turns failures
 * into SDK results. Decompressors are reported as absent, and asking to create one throws.
 */
#include "DalvLib/Transform/DecoderTransform/DecoderAbstractionBase.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/CustomTransformRegistry.h"
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <algorithm>
#include <utility>

namespace DalvLib::Sdk {

DecoderAbstractionBase::DecoderAbstractionBase(const UlvoImageSdk::Types::UUID& transformId,
    UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> metadata,
    std::initializer_list<UlvoImageSdk::Types::UUID> candidates)
    : mTransformId(transformId)
    , mMetadata(std::move(metadata))
{
    CustomTransformRegistry& registry = CustomTransformRegistry::instance();
    for (const UlvoImageSdk::Types::UUID& platform : candidates) {
        // Takes a snapshot: a creator registered after this point does not add its platform to the
        // list. Candidate order is kept, so with candidates A, B, C and creators for A and C,
        // index 0 is A and index 1 is C.
        if (registry.contains(platform, mTransformId)) {
            mSupportedPlatforms.push_back(platform);
        }
    }
}

DecoderAbstractionBase::~DecoderAbstractionBase() = default;

void DecoderAbstractionBase::release()
{
    // The object must have been allocated with new, and nothing may touch it after this call.
    delete this;
}

UlvoImageSdk::Types::UUID DecoderAbstractionBase::interfaceId() const
{
    return defaultInterfaceId();
}

UlvoImageSdk::Types::UUID DecoderAbstractionBase::transformId() const
{
    return mTransformId;
}

const char* DecoderAbstractionBase::displayName() const
{
    return nullptr;
}

bool DecoderAbstractionBase::isTemporal() const
{
    return false;
}

std::uint32_t DecoderAbstractionBase::supportedPlatformCount() const
{
    return std::uint32_t(mSupportedPlatforms.size());
}

std::uint32_t DecoderAbstractionBase::interfaceRevision() const
{
    return 5;
}

const void* DecoderAbstractionBase::cpuDecompressor() const
{
    return nullptr;
}

const void* DecoderAbstractionBase::gpuDecompressor() const
{
    return nullptr;
}

UlvoImageSdk::Types::UUID DecoderAbstractionBase::supportedPlatform(std::uint32_t index) const
{
    // Valid indexes run from 0 to supportedPlatformCount() - 1; an empty list rejects every index.
    if (index >= mSupportedPlatforms.size()) {
        DALV_THROW(INVALID_ARGUMENT, "invalid supportedPlatformIndex: " << index);
    }
    return mSupportedPlatforms[index];
}

bool DecoderAbstractionBase::isPlatformSupported(const UlvoImageSdk::Types::UUID& platform) const
{
    return std::find(mSupportedPlatforms.begin(), mSupportedPlatforms.end(), platform) != mSupportedPlatforms.end();
}

void DecoderAbstractionBase::createCpuDecompressor()
{
    DALV_THROW(INVALID_STATE, "CPU decompression not implemented");
}

void DecoderAbstractionBase::createGpuDecompressor()
{
    DALV_THROW(INVALID_STATE, "GPU decompression not implemented");
}

// Asks the registry directly and does not consult mSupportedPlatforms. If the creator throws an
// ErrorValue, the caller's instance keeps its old value, because the assignment never happens; if
// no creator is found, it is overwritten with an empty pointer. Exceptions of other types pass
// through.
UlvoImageSdk::Result DecoderAbstractionBase::createRegisteredInstance(
    const UlvoImageSdk::Types::UUID& processingPlatform,
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>& instance) const
{
    try {
        instance = CustomTransformRegistry::instance().create(processingPlatform, mTransformId, mMetadata);
    } catch (const ErrorValue& e) {
        return UlvoImageSdk::Result(e.message());
    }
    if (!instance) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Unsupported, "Processing Platform not supported yet");
    }
    return UlvoImageSdk::Result::success();
}

} // namespace DalvLib::Sdk
