#include "GatedSdkAdapter.h"

#include <stdexcept>

namespace BoundaryTesting {

namespace {

[[noreturn]] void unused(const char* operation)
{
    throw std::logic_error(std::string("GatedSdkAdapter: ") + operation + " is not faked");
}

} // namespace

GatedSdkAdapter::GatedSdkAdapter() = default;
GatedSdkAdapter::~GatedSdkAdapter() = default;

void GatedSdkAdapter::closeGate()
{
    const std::lock_guard lock(mMutex);
    mGateClosed = true;
}

void GatedSdkAdapter::openGate()
{
    {
        const std::lock_guard lock(mMutex);
        mGateClosed = false;
    }
    mChanged.notify_all();
}

void GatedSdkAdapter::waitUntilHeld()
{
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mHeld > 0; });
}

void GatedSdkAdapter::passGate()
{
    std::unique_lock lock(mMutex);
    ++mHeld;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return !mGateClosed; });
    --mHeld;
}

std::vector<std::unique_ptr<DalvLib::Sdk::DecoderParameters>> GatedSdkAdapter::applied() const
{
    const std::lock_guard lock(mMutex);
    std::vector<std::unique_ptr<DalvLib::Sdk::DecoderParameters>> copies;
    for (const auto& p : mApplied) {
        copies.push_back(p->clone());
    }
    return copies;
}

std::vector<DalvLib::Sdk::LookDescriptor> GatedSdkAdapter::looksSet() const
{
    const std::lock_guard lock(mMutex);
    return mLooksSet;
}

int GatedSdkAdapter::lookClears() const
{
    const std::lock_guard lock(mMutex);
    return mLookClears;
}

int GatedSdkAdapter::validateCalls() const
{
    const std::lock_guard lock(mMutex);
    return mValidateCalls;
}

void GatedSdkAdapter::setClipSource(std::shared_ptr<DalvLib::Input::IClipSource>)
{
    unused("setClipSource");
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> GatedSdkAdapter::currentDecoderParameters()
{
    const std::lock_guard lock(mMutex);
    if (!current) {
        throw std::logic_error("GatedSdkAdapter: no current parameters");
    }
    return current->clone();
}

bool GatedSdkAdapter::validateDecoderParameters(
    DalvLib::Sdk::DecoderParameters& candidate, DalvLib::Sdk::DecoderConstraints& constraints)
{
    {
        const std::lock_guard lock(mMutex);
        ++mValidateCalls;
    }
    return validator ? validator(candidate, constraints) : true;
}

void GatedSdkAdapter::setClipName(const QString& name)
{
    const std::lock_guard lock(mMutex);
    mClipName = name;
}

QString GatedSdkAdapter::clipName()
{
    const std::lock_guard lock(mMutex);
    return mClipName;
}

void GatedSdkAdapter::setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters)
{
    if (onSetDecoderParameters) {
        onSetDecoderParameters(parameters);
    }
    const std::lock_guard lock(mMutex);
    mApplied.push_back(parameters.clone());
    mLastDecoderParameters = parameters.clone();
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> GatedSdkAdapter::lastDecoderParameters()
{
    passGate();
    const std::lock_guard lock(mMutex);
    return mLastDecoderParameters ? mLastDecoderParameters->clone() : nullptr;
}

void GatedSdkAdapter::reset()
{
    unused("reset");
}

bool GatedSdkAdapter::isConfigured()
{
    return configured;
}

bool GatedSdkAdapter::isChainComplete()
{
    unused("isChainComplete");
}

void GatedSdkAdapter::setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look)
{
    const std::lock_guard lock(mMutex);
    mLooksSet.push_back(look);
}

bool GatedSdkAdapter::validateLookDescriptor(const DalvLib::Sdk::LookDescriptor&)
{
    passGate();
    return acceptLooks;
}

void GatedSdkAdapter::clearLookDescriptor()
{
    passGate();
    const std::lock_guard lock(mMutex);
    ++mLookClears;
}

std::optional<DalvLib::Sdk::LookDescriptor> GatedSdkAdapter::lookDescriptor()
{
    unused("lookDescriptor");
}
void GatedSdkAdapter::staticMetadata(DalvLib::StaticMetadata&)
{
    unused("staticMetadata");
}
void GatedSdkAdapter::lastImageMetadata(DalvLib::StaticMetadata&)
{
    unused("lastImageMetadata");
}
DalvLib::Sdk::LookDescriptor GatedSdkAdapter::inputMetadata()
{
    unused("inputMetadata");
}
std::optional<DalvLib::Sdk::LookDescriptor> GatedSdkAdapter::loadLookFile(const QString&)
{
    unused("loadLookFile");
}
bool GatedSdkAdapter::validateLookDescriptorOrReset(const DalvLib::Sdk::LookDescriptor&, DalvLib::Sdk::LookConstraints&)
{
    unused("validateLookDescriptorOrReset");
}
void GatedSdkAdapter::logChainState()
{
    unused("logChainState");
}
void GatedSdkAdapter::setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler>)
{
    unused("setAsyncErrorHandler");
}
void GatedSdkAdapter::selectGpuDevice(std::uint8_t, int, void*)
{
    unused("selectGpuDevice");
}
void GatedSdkAdapter::setTargetSink(std::shared_ptr<DalvLib::Output::IClipSink>, std::shared_ptr<DalvLib::IMemAllocator>)
{
    unused("setTargetSink");
}
void GatedSdkAdapter::render(std::uint64_t, std::uint64_t, std::int64_t)
{
    unused("render");
}
void GatedSdkAdapter::stopRendering()
{
    unused("stopRendering");
}
void GatedSdkAdapter::waitForRendering()
{
    unused("waitForRendering");
}

} // namespace BoundaryTesting
