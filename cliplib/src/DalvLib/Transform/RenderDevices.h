#pragma once

#include <cstdint>
#include <ostream>

namespace DalvLib::Sdk {

// The image SDK's devices as the render front end offers them. Any thread; no state of its own.
// Platform numbers: 1 CPU, 2 OpenCL, 3 Metal, 4 CUDA.
class RenderDevices {
public:
    // CUDA, then Metal, then OpenCL when available; else the CPU.
    static std::uint8_t preferredPlatform();
    // The device with the most memory among the hardware devices; 0 when there is none.
    static std::int32_t bestDeviceIndex(std::uint8_t platform);
    // A header line and one line per device; UNKNOWN_ERROR "error creating device: " + the SDK's
    // message when a device cannot be made (the stream keeps what was written).
    static void listDevices(std::ostream& out, std::uint8_t platform);
};

} // namespace DalvLib::Sdk
