// An event that command buffers signal with a value when they reach the signal in their order.
#pragma once

#include "Metal/Object.h"

#include <atomic>
#include <cstdint>

namespace MTL {

class Device;

class Event : public Object {
public:
    Device* device() const { return mDevice; }
    // The last value signalled, 0 before any signal.
    uint64_t signaledValue() const { return mValue.load(std::memory_order_acquire); }

private:
    friend class Device;
    friend class CommandBuffer;
    explicit Event(Device* device) : mDevice(device) {}
    void signal(uint64_t value) { mValue.store(value, std::memory_order_release); }

    Device* mDevice; // not owned: an event is used only while its device lives
    std::atomic<uint64_t> mValue{0};
};

} // namespace MTL
