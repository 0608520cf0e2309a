// from_xml over arbitrary text; what it accepts must write and read back to the same tree.
#include "metadata/ElementBinary.h"

#include "UlvoImageSdk/Metadata.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace UlvoImageSdk::Metadata;
    UlvoImageSdk::SharedPtr<IMetaElement> element;
    if (!from_xml(reinterpret_cast<const char*>(data), size, element)) {
        return 0;
    }
    for (bool indent : {false, true}) {
        const UlvoImageSdk::Types::StringWrapper xml = to_xml(*element, indent);
        UlvoImageSdk::SharedPtr<IMetaElement> back;
        if (xml.empty() || !from_xml(xml.data(), xml.size(), back) || !detail::sameTree(*element, *back)) {
            std::abort();
        }
    }
    return 0;
}
