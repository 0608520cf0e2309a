// The binary element form over arbitrary bytes; what it accepts must encode to the same bytes.
#include "metadata/ElementBinary.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace UlvoImageSdk::Metadata;
    UlvoImageSdk::SharedPtr<IMetaElement> element;
    if (!detail::decodeElement(data, size, element)) {
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    if (!detail::encodeElement(*element, bytes) || bytes != std::vector<std::uint8_t>(data, data + size)) {
        std::abort();
    }
    return 0;
}
