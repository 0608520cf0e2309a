// The CDL reader over arbitrary text: a value or a clear error, and what it reads writes and reads back.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Look/CdlFiles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace DalvLib::Look;
    DalvLib::Sdk::Cdl cdl;
    try {
        cdl = readCdl(reinterpret_cast<const char*>(data), size);
    } catch (const DalvLib::ErrorValue&) {
        return 0;
    }
    const std::vector<std::uint8_t> text = writeCdl(cdl, "fuzz", "", "", "fuzz");
    const DalvLib::Sdk::Cdl back = readCdl(reinterpret_cast<const char*>(text.data()), text.size());
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); };
    for (int i = 0; i < 3; ++i) {
        if (!same(back.slope[i], cdl.slope[i]) || !same(back.offset[i], cdl.offset[i]) ||
            !same(back.power[i], cdl.power[i])) {
            std::abort();
        }
    }
    if (!same(back.saturation, cdl.saturation)) {
        std::abort();
    }
    return 0;
}
