// Metadata JSON documents from arbitrary text: reading (and the validation it runs) must fail cleanly.
#include "DalvLib/JsonMetadataConverter.h"

#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        DalvLib::StaticMetadata metadata;
        DalvLib::JsonMetadataConverter::staticFromJson(text, metadata);
    } catch (const std::exception&) {
    }
    try {
        (void)DalvLib::JsonMetadataConverter::dynamicFromJson(text);
    } catch (const std::exception&) {
    }
    return 0;
}
