#include "CrashRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto record = CrashRecord::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (record && record->frames.size() > CrashRecord::kMaxFrames) {
        __builtin_trap();
    }
    return 0;
}
