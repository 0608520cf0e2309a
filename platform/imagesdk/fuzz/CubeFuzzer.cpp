// The cube reader over arbitrary text; a table it accepts writes and reads back the same codes.
#include "lookio/CubeText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace UlvoImageSdk::Look::detail;
    CubeTable table;
    if (!parseCubeText(reinterpret_cast<const char*>(data), size, table)) {
        return 0;
    }
    const std::string text = writeCubeText(table, "fuzz");
    CubeTable back;
    if (!parseCubeText(text.data(), text.size(), back) || back.data != table.data ||
        back.meshPoints != table.meshPoints) {
        std::abort();
    }
    return 0;
}
