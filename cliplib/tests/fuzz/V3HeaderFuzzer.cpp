// Frame-file header and look LUT block from arbitrary bytes: the conversions must never crash or over-read.
#include "DalvLib/JsonMetadataConverter.h"
#include "DalvLib/Metadata/V3Converters.h"

#include <algorithm>
#include <cstring>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DalvLib::UlvoFileHeaderV3 header;
    // Bytes that a short input does not reach stay 0xFF.
    header.bytes.fill(0xFF);
    std::memcpy(header.bytes.data(), data, std::min(size, header.bytes.size()));
    // The look block is whatever follows a full header, and is empty when the input is no longer
    // than the header.
    const std::span<const std::uint8_t> lut =
        size > header.bytes.size() ? std::span<const std::uint8_t>(data + header.bytes.size(), size - header.bytes.size())
                                   : std::span<const std::uint8_t>();
    // One try covers the whole chain, so JSON is written and read back only after both conversions
    // succeed. The result is not compared with the original.
    try {
        DalvLib::StaticMetadata metadata;
        DalvLib::StaticV3Converter::convert(header, data[0] & 0x44, lut, 1, metadata);
        DalvLib::DynamicMetadata frame;
        DalvLib::DynamicV3Converter::convert(0, header, frame);
        const std::string text = DalvLib::JsonMetadataConverter::metadataToJson(metadata, {&frame, 1}, {});
        DalvLib::StaticMetadata back;
        DalvLib::JsonMetadataConverter::staticFromJson(text, back);
    } catch (const std::exception&) {
    }
    return 0;
}
