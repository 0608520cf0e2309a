/*
 * Lets tests stop worker threads at chosen adapter calls and later read back what those calls
 * received. A gated call goes through passGate, which counts the thread as held and blocks it
 * while the gate is closed. A test closes the gate, starts the work, calls waitUntilHeld, queues
 * more and then opens the gate. The decoder and look setters forward to FakeSdkAdapter first and
 * record under mMutex afterwards, so the accessors can be called from the test's own thread.
 */
#include "GatedSdkAdapter.h"

#include <stdexcept>

namespace BoundaryTesting {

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
    // Held workers and waitUntilHeld share this condition variable, so notify_one could wake a
    // thread whose condition is still false.
    mChanged.notify_all();
}

void GatedSdkAdapter::waitUntilHeld()
{
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mHeld > 0; });
}

// With the gate open the predicate is true at once, so the lock is not released between the two
// counter changes and waitUntilHeld cannot see the count. Callers must not own mMutex, which is
// not recursive.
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
    // Runs outside the lock, so a validator may call validateCalls or another locking accessor
    // without deadlock.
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
    // If the hook throws, the parameters reach neither the fake adapter nor mApplied.
    if (onSetDecoderParameters) {
        onSetDecoderParameters(parameters);
    }
    FakeSdkAdapter::setDecoderParameters(parameters);
    const std::lock_guard lock(mMutex);
    mApplied.push_back(parameters.clone());
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> GatedSdkAdapter::lastDecoderParameters()
{
    passGate();
    return FakeSdkAdapter::lastDecoderParameters();
}

bool GatedSdkAdapter::isConfigured()
{
    return configured;
}

void GatedSdkAdapter::setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look)
{
    FakeSdkAdapter::setLookDescriptor(look);
    const std::lock_guard lock(mMutex);
    mLooksSet.push_back(look);
}

bool GatedSdkAdapter::validateLookDescriptor(const DalvLib::Sdk::LookDescriptor&)
{
    passGate();
    // Read after the gate, so a test can change the verdict while the call is held.
    return acceptLooks;
}

void GatedSdkAdapter::clearLookDescriptor()
{
    passGate();
    FakeSdkAdapter::clearLookDescriptor();
    const std::lock_guard lock(mMutex);
    ++mLookClears;
}

} // namespace BoundaryTesting
