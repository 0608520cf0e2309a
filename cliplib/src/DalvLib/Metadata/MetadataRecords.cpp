/*
 * Builds the JSON form of the whole metadata records and bases their equality on sameJson. The
 * clip, descriptive and frame writers each start from an empty object and walk their table of set
 * rows, then add by hand the members that have no row. StaticMetadata nests the descriptive sets
 * as one of its own members. The monochrome test at the end works on the record directly, without
 * JSON.
 */
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/MetadataSets.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Metadata/Overrides.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/ToString.h"
#include "Metadata/JsonFields.h"
#include "Metadata/JsonRead.h"
#include "Metadata/MetadataSetTable.h"

namespace DalvLib {

namespace Metadata {

namespace {

const std::tuple kUlvoJsonHeaderFields{
    required("fileCreationDate", &UlvoJsonHeader::fileCreationDate),
    required("jsonSchemaUri", &UlvoJsonHeader::jsonSchemaUri),
    required("mxfFileName", &UlvoJsonHeader::mxfFileName),
    required("osVersion", &UlvoJsonHeader::osVersion),
    required("software", &UlvoJsonHeader::software),
    required("softwareVersion", &UlvoJsonHeader::softwareVersion),
};

const std::tuple kApplicationFields{
    optional("cbeImageSize", &Application::cbeImageSize),
    optional("pixelFormat", &Application::pixelFormat),
};

} // namespace

// The macro is given only the type name, and nothing else in the file uses kUlvoJsonHeaderFields,
// so that table's name has to keep matching the type.
DALV_JSON_FROM_FIELDS(UlvoJsonHeader)

void to_json(json& j, const Application& v)
{
    writeFields(j, v, kApplicationFields);
}

bool operator==(const Overrides& a, const Overrides& b)
{
    return Metadata::sameJson(a, b);
}

} // namespace Metadata

void to_json(json& j, const DescriptiveMetadataSets& v)
{
    using namespace Metadata;
    j = json::object();
    forEachRow(kDescriptiveSets, [&](const auto& row) {
        using Set = typename std::decay_t<decltype(row)>::SetType;
        const auto& held = v.*row.member;
        // A member held as a list is passed over at compile time and gets no key, so writeOptional
        // is never instantiated for a list.
        if constexpr (!IsVector<std::decay_t<decltype(held)>>::value)
            writeOptional(j, Set::key(), held);
    });
    // The key is present even when nothing failed, holding an empty object then.
    json& failed = j["failedJsonStrings"] = json::object();
    // The first text for a name wins: the entries ("A", "1") and ("A", "2") give {"A": "1"}.
    for (const auto& [name, text] : v.failedJsonStrings)
        if (!failed.contains(name))
            failed[name] = text;
}

bool operator==(const DescriptiveMetadataSets& a, const DescriptiveMetadataSets& b)
{
    return Metadata::sameJson(a, b);
}

void to_json(json& j, const StaticMetadata& v)
{
    using namespace Metadata;
    j = json::object();
    forEachRow(kClipBasedSets, [&](const auto& row) {
        using Set = typename std::decay_t<decltype(row)>::SetType;
        // heldValue is null only for an absent optional, so such a set leaves no key, while plain
        // members are always written.
        if (const auto* value = heldValue(v.*row.member))
            put(j, Set::key(), *value);
    });
    // application has no row in kClipBasedSets, so without this line it would be missing from the
    // output.
    Metadata::to_json(j[MetadataSets::Application::key()], v.application);
    DalvLib::to_json(j["descriptiveMetadataSets"], v.descriptiveMetadataSets);
}

bool operator==(const StaticMetadata& a, const StaticMetadata& b)
{
    return Metadata::sameJson(a, b);
}

void to_json(json& j, const DynamicMetadata& v)
{
    using namespace Metadata;
    j = json::object();
    // The row's presence is not consulted: an absent optional leaves no key, even in the
    // NullWhenAbsent row. Keys come from Set::name() here, not from Set::key() as in the clip
    // writer.
    forEachRow(kFrameBasedSets, [&](const auto& row) {
        using Set = typename std::decay_t<decltype(row)>::SetType;
        if (const auto* value = heldValue(v.*row.member))
            put(j, Set::name(), *value);
    });
    j["frameNo"] = v.frameNo;
    j["pitch"] = v.pitch;
    if (v.timecode)
        j["timecode"] = MetadataUtils::timecodeToString(*v.timecode);
}

bool operator==(const DynamicMetadata& a, const DynamicMetadata& b)
{
    return Metadata::sameJson(a, b);
}

bool MetadataUtils::isMonochrome(const StaticMetadata& metadata)
{
    // A pixel format that is set decides alone; codec and sensor are looked at only without one.
    if (metadata.application.pixelFormat)
        return *metadata.application.pixelFormat == PixelFormat::MonochromeUShort ||
               *metadata.application.pixelFormat == PixelFormat::MonochromeFloat;
    // The range tests the enum's numbers: 6 and 9 pass, 5 and 10 do not. Renumbering VideoCodec
    // would change the result.
    const auto codec = static_cast<unsigned>(metadata.clipInfo.videoCodec);
    return codec >= 6 && codec <= 9 &&
           metadata.sensorDevice.colorFilterArrayLayout == Sdk::ColorFilterArrayLayout::None;
}

} // namespace DalvLib
