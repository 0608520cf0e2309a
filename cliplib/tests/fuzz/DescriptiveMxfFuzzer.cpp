// Descriptive metadata items from arbitrary bytes: each item is a title byte (an index into the titles the
// converter knows, or an unknown one) and a payload running to the next 0xFF byte. Reading must fail
// cleanly; what it read is written back as an item list.
#include "DalvLib/Metadata/Converter/DescriptiveMxfConverter.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"

#include "ulvomxf/status.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kTitles[] = {"Camera Device",    "Ancillary Device", "Lens Device",
                               "Lens Data",        "Lens Converter",   "Recording Medium",
                               "Slate Info",       "Frame Line",       "Custom 3D LUT Design Data",
                               "Ulvo Video Parameters Gen2", "Camera Info"};

void dropLibraryLog(const char*, unsigned) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ulvomxf_log_init(0, &dropLibraryLog);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> payloads;
    std::vector<std::uint8_t> titles;
    std::size_t at = 0;
    while (at < size && payloads.size() < 12) {
        titles.push_back(data[at++]);
        std::size_t end = at;
        while (end < size && data[end] != 0xFF)
            ++end;
        payloads.emplace_back(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
    }
    ulvomxf_descriptive_metadata_t list{};
    list.count = static_cast<std::uint32_t>(payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        ulvomxf_dm_item_t& item = list.items[i];
        const std::uint8_t t = titles[i];
        item.name = DalvLib::MxfConverterUtils::stringToUtf16(kTitles[(t & 0x7F) % std::size(kTitles)]);
        // The top bit picks another media type, which skips the item.
        item.media_type = DalvLib::MxfConverterUtils::stringToUtf16(t & 0x80 ? "text/json" : "application/json");
        item.payload = reinterpret_cast<const std::uint8_t*>(payloads[i].data());
        item.payload_length = static_cast<std::uint32_t>(payloads[i].size());
    }
    DalvLib::StaticMetadata metadata;
    try {
        DalvLib::DescriptiveMxfConverter::toStaticMetadata(list, metadata);
    } catch (const std::exception&) {
    }
    try {
        (void)DalvLib::DescriptiveMxfConverter::toMxf(metadata);
    } catch (const std::exception&) {
    }
    return 0;
}
