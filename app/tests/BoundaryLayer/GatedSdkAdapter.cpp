#include "FakeSdkAdapter.h"

#include <stdexcept>

namespace BoundaryTesting {

namespace {

[[noreturn]] void unused(const char* operation)
{
    throw std::logic_error(std::string("FakeSdkAdapter: ") + operation + " is not faked");
}

} // namespace

FakeSdkAdapter::FakeSdkAdapter() = default;
FakeSdkAdapter::~FakeSdkAdapter() = default;

void FakeSdkAdapter::closeGate()
{
    const std::lock_guard lock(mMutex);
    mGateClosed = true;
}

void FakeSdkAdapter::openGate()
{
    {
        const std::lock_guard lock(mMutex);
        mGateClosed = false;
    }
    mChanged.notify_all();
}

void FakeSdkAdapter::waitUntilHeld()
{
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mHeld > 0; });
}

void FakeSdkAdapter::passGate()
{
    std::unique_lock lock(mMutex);
    ++mHeld;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return !mGateClosed; });
    --mHeld;
}

std::vector<std::unique_ptr<DalvLib::Sdk::DecoderParameters>> FakeSdkAdapter::applied() const
{
    const std::lock_guard lock(mMutex);
    std::vector<std::unique_ptr<DalvLib::Sdk::DecoderParameters>> copies;
    for (const auto& p : mApplied) {
        copies.push_back(p->clone());
    }
    return copies;
}

std::vector<DalvLib::Sdk::LookDescriptor> FakeSdkAdapter::looksSet() const
{
    const std::lock_guard lock(mMutex);
    return mLooksSet;
}

int FakeSdkAdapter::lookClears() const
{
    const std::lock_guard lock(mMutex);
    return mLookClears;
}

int FakeSdkAdapter::validateCalls() const
{
    const std::lock_guard lock(mMutex);
    return mValidateCalls;
}

void FakeSdkAdapter::setClipSource(std::shared_ptr<DalvLib::Input::IClipSource>)
{
    unused("setClipSource");
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> FakeSdkAdapter::currentDecoderParameters()
{
    const std::lock_guard lock(mMutex);
    if (!current) {
        throw std::logic_error("FakeSdkAdapter: no current parameters");
    }
    return current->clone();
}

bool FakeSdkAdapter::validateDecoderParameters(
    DalvLib::Sdk::DecoderParameters& candidate, DalvLib::Sdk::DecoderConstraints& constraints)
{
    {
        const std::lock_guard lock(mMutex);
        ++mValidateCalls;
    }
    return validator ? validator(candidate, constraints) : true;
}

QString FakeSdkAdapter::clipName()
{
    return {};
}

void FakeSdkAdapter::setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters)
{
    if (onSetDecoderParameters) {
        onSetDecoderParameters(parameters);
    }
    const std::lock_guard lock(mMutex);
    mApplied.push_back(parameters.clone());
    mLastDecoderParameters = parameters.clone();
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> FakeSdkAdapter::lastDecoderParameters()
{
    passGate();
    const std::lock_guard lock(mMutex);
    return mLastDecoderParameters ? mLastDecoderParameters->clone() : nullptr;
}

void FakeSdkAdapter::reset()
{
    unused("reset");
}

bool FakeSdkAdapter::isConfigured()
{
    return configured;
}

bool FakeSdkAdapter::isChainComplete()
{
    unused("isChainComplete");
}

void FakeSdkAdapter::setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look)
{
    const std::lock_guard lock(mMutex);
    mLooksSet.push_back(look);
}

bool FakeSdkAdapter::validateLookDescriptor(const DalvLib::Sdk::LookDescriptor&)
{
    passGate();
    return acceptLooks;
}

void FakeSdkAdapter::clearLookDescriptor()
{
    passGate();
    const std::lock_guard lock(mMutex);
    ++mLookClears;
}

std::optional<DalvLib::Sdk::LookDescriptor> FakeSdkAdapter::lookDescriptor()
{
    unused("lookDescriptor");
}
void FakeSdkAdapter::staticMetadata(DalvLib::StaticMetadata&)
{
    unused("staticMetadata");
}
void FakeSdkAdapter::lastImageMetadata(DalvLib::StaticMetadata&)
{
    unused("lastImageMetadata");
}
DalvLib::Sdk::LookDescriptor FakeSdkAdapter::inputMetadata()
{
    unused("inputMetadata");
}
std::optional<DalvLib::Sdk::LookDescriptor> FakeSdkAdapter::loadLookFile(const QString&)
{
    unused("loadLookFile");
}
bool FakeSdkAdapter::validateLookDescriptorOrReset(const DalvLib::Sdk::LookDescriptor&, DalvLib::Sdk::LookConstraints&)
{
    unused("validateLookDescriptorOrReset");
}
void FakeSdkAdapter::logChainState()
{
    unused("logChainState");
}
void FakeSdkAdapter::setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler>)
{
    unused("setAsyncErrorHandler");
}
void FakeSdkAdapter::selectGpuDevice(std::uint8_t, int, void*)
{
    unused("selectGpuDevice");
}
void FakeSdkAdapter::setTargetSink(std::shared_ptr<DalvLib::Output::IClipSink>, std::shared_ptr<DalvLib::IMemAllocator>)
{
    unused("setTargetSink");
}
void FakeSdkAdapter::render(std::uint64_t, std::uint64_t, std::int64_t)
{
    unused("render");
}
void FakeSdkAdapter::stopRendering()
{
    unused("stopRendering");
}
void FakeSdkAdapter::waitForRendering()
{
    unused("waitForRendering");
}

} // namespace BoundaryTesting
