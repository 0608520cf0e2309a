#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Json.h"
#include "DalvLib/Span.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib {

struct JsonOutputOptions {
    // String values longer than this (bytes) are shortened; at least 4.
    std::optional<std::uint32_t> maxStringSize;
};

namespace Metadata {

// Entries of the metadata JSON document.
struct ClipBasedMetadataSetEntry {
    std::string metadataSetName;
    std::map<std::string, json> metadataSetPayload;
    std::string metadataSetSchemaUri;
};

struct OriginalPayload {
    json content = json::object();
    std::optional<std::string> contentText; // the content when it is not an object
    std::string contentType;
};

struct DescriptiveMetadataSetEntry {
    std::string metadataSetName;
    std::optional<std::map<std::string, json>> metadataSetPayload;
    std::string metadataSetSchemaUri;
    std::optional<OriginalPayload> originalPayload;
};

void from_json(const json& j, ClipBasedMetadataSetEntry& value);
void from_json(const json& j, DescriptiveMetadataSetEntry& value);

} // namespace Metadata

// The metadata JSON document: header, clip-based sets, descriptive sets and every frame's sets.
// Any thread; no state. Failures throw ErrorValue.
namespace JsonMetadataConverter {

// JSON_ERROR "Failed to create json string: ..." when a set cannot be written. Invalid UTF-8 in a
// value is replaced by U+FFFD (with a warning), never a failure.
std::string metadataToJson(const StaticMetadata& metadata, span<const DynamicMetadata> frames,
                           const JsonOutputOptions& options);
std::string staticToJson(const StaticMetadata& metadata, const JsonOutputOptions& options);
std::string dynamicToJson(span<const DynamicMetadata> frames, const Metadata::UlvoJsonHeader& header);

// INVALID_FORMAT with the validator's messages when the document cannot be read; the record is then
// partly filled and must be dropped.
void staticFromJson(std::string_view json, StaticMetadata& metadata);
std::vector<DynamicMetadata> dynamicFromJson(std::string_view json);
void dynamicFrameFromJson(std::string_view json, std::uint64_t frameIndex, DynamicMetadata& metadata);

// Fills the seven set members of one frame from its "frameBasedMetadataSets" object.
void frameSetsFromJson(const json& sets, DynamicMetadata& metadata);

} // namespace JsonMetadataConverter

} // namespace DalvLib
