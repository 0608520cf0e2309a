#include "DalvLib/JsonMetadataConverter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/JsonUtils.h"
#include "DalvLib/JsonValidation.h"
#include "DalvLib/MetadataSets.h"
#include "Json/JsonParse.h"
#include "DalvLib/MetadataUtils.h"
#include "Metadata/JsonRead.h"

namespace DalvLib {

namespace Metadata {

namespace {

std::map<std::string, json> objectMembers(const json& value)
{
    if (!value.is_object())
        throwTypeError("object", value);
    std::map<std::string, json> members;
    for (auto it = value.begin(); it != value.end(); ++it)
        members.emplace(it.key(), it.value());
    return members;
}

} // namespace

void from_json(const json& j, ClipBasedMetadataSetEntry& v)
{
    v.metadataSetName = j.at("metadataSetName").get<std::string>();
    v.metadataSetPayload = objectMembers(j.at("metadataSetPayload"));
    v.metadataSetSchemaUri = j.at("metadataSetSchemaUri").get<std::string>();
}

void from_json(const json& j, DescriptiveMetadataSetEntry& v)
{
    v.metadataSetName = j.at("metadataSetName").get<std::string>();
    v.metadataSetSchemaUri = j.at("metadataSetSchemaUri").get<std::string>();
    const auto payload = j.find("metadataSetPayload");
    if (payload != j.end() && !payload->is_null())
        v.metadataSetPayload = objectMembers(*payload);
    else
        v.metadataSetPayload.reset();
    const auto original = j.find("originalPayload");
    if (original != j.end() && !original->is_null()) {
        OriginalPayload o;
        o.contentType = original->at("contentType").get<std::string>();
        const auto content = original->find("content");
        if (content != original->end() && content->is_object())
            o.content = *content;
        else if (content != original->end() && !content->is_null())
            o.contentText = content->get<std::string>();
        v.originalPayload = std::move(o);
    } else {
        v.originalPayload.reset();
    }
}

} // namespace Metadata

namespace JsonMetadataConverter {

namespace {

using namespace Metadata;

template <typename Set, typename Record>
json clipEntry(const Record& record)
{
    json entry = json::object();
    entry["metadataSetName"] = Set::name();
    entry["metadataSetSchemaUri"] = Set::schemaUri();
    writeValue(entry["metadataSetPayload"], record);
    return entry;
}

json clipBasedSetsToJson(const StaticMetadata& m)
{
    json sets = json::array();
    sets.push_back(clipEntry<MetadataSets::SensorDevice>(m.sensorDevice));
    sets.push_back(clipEntry<MetadataSets::SensorStateStatic>(m.sensorState));
    sets.push_back(clipEntry<MetadataSets::ClipInfo>(m.clipInfo));
    sets.push_back(clipEntry<MetadataSets::ImageSize>(m.imageSize));
    sets.push_back(clipEntry<MetadataSets::ProjectRate>(m.projectRate));
    sets.push_back(clipEntry<MetadataSets::ChecksumStatic>(m.checksumStatic));
    sets.push_back(clipEntry<MetadataSets::Color>(m.color));
    sets.push_back(clipEntry<MetadataSets::Processing>(m.processing));
    sets.push_back(clipEntry<MetadataSets::Texture>(m.texture));
    sets.push_back(clipEntry<MetadataSets::WhiteBalanceStatic>(m.whiteBalance));
    if (m.audio)
        sets.push_back(clipEntry<MetadataSets::Audio>(*m.audio));
    if (m.mxfMetadata)
        sets.push_back(clipEntry<MetadataSets::MxfGenericData>(*m.mxfMetadata));
    return sets;
}

void appendDescriptiveSet(json& sets, const char* name, const char* schemaUri, const std::string& text)
{
    if (text.empty())
        return;
    json entry = json::object();
    entry["metadataSetName"] = name;
    entry["metadataSetSchemaUri"] = schemaUri;
    json original = json::object();
    original["contentType"] = "application/json";
    try {
        json parsed = parseJson(text);
        if (!parsed.is_object())
            throw std::runtime_error("the value is not an object");
        if (!parsed.empty())
            original["content"] = std::move(parsed);
    } catch (const std::exception& e) {
        original["content"] = text;
        DALV_LOG(Warning, "The json string is not valid json:  " << e.what());
    }
    entry["originalPayload"] = std::move(original);
    sets.push_back(std::move(entry));
}

const std::string* firstFailedText(const DescriptiveMetadataSets& d, const char* name)
{
    for (const auto& [set, text] : d.failedJsonStrings)
        if (set == name)
            return &text;
    return nullptr;
}

template <typename Set, typename Record>
void addDescriptive(json& sets, const std::optional<Record>& record, const DescriptiveMetadataSets& d)
{
    if (record)
        sets.push_back(clipEntry<Set>(*record));
    if (const std::string* text = firstFailedText(d, Set::name()))
        appendDescriptiveSet(sets, Set::name(), Set::schemaUri(), *text);
}

json descriptiveSetsToJson(const StaticMetadata& m)
{
    const DescriptiveMetadataSets& d = m.descriptiveMetadataSets;
    json sets = json::array();
    addDescriptive<MetadataSets::CameraDevice>(sets, d.cameraDevice, d);
    for (const AncillaryDevice& device : d.ancillaryDevices)
        sets.push_back(clipEntry<MetadataSets::AncillaryDevice>(device));
    if (const std::string* text = firstFailedText(d, MetadataSets::AncillaryDevice::name()))
        appendDescriptiveSet(sets, MetadataSets::AncillaryDevice::name(), MetadataSets::AncillaryDevice::schemaUri(), *text);
    addDescriptive<MetadataSets::LensDevice>(sets, d.lensDevice, d);
    addDescriptive<MetadataSets::LensConverter>(sets, d.lensConverter, d);
    addDescriptive<MetadataSets::RecordingMedium>(sets, d.recordingMedium, d);
    addDescriptive<MetadataSets::SlateInfo>(sets, d.slateInfo, d);
    addDescriptive<MetadataSets::FrameLine>(sets, d.frameline, d);
    for (const Lut3DDesignEntry& entry : m.color.lut3DDesign) {
        if (entry.custom3dLutDesignData)
            sets.push_back(clipEntry<MetadataSets::Custom3dLutDesignData>(*entry.custom3dLutDesignData));
        if (entry.ulvoVideoParametersGen2)
            sets.push_back(clipEntry<MetadataSets::UlvoVideoParametersGen2>(*entry.ulvoVideoParametersGen2));
    }
    for (const auto& [name, text] : d.failedJsonStrings) {
        if (name == MetadataSets::Custom3dLutDesignData::name())
            appendDescriptiveSet(sets, MetadataSets::Custom3dLutDesignData::name(),
                                 MetadataSets::Custom3dLutDesignData::schemaUri(), text);
        else if (name == MetadataSets::UlvoVideoParametersGen2::name())
            appendDescriptiveSet(sets, MetadataSets::UlvoVideoParametersGen2::name(),
                                 MetadataSets::UlvoVideoParametersGen2::schemaUri(), text);
    }
    return sets;
}

json frameBasedMetadataToJson(span<const DynamicMetadata> frames)
{
    json result = json::object();
    json& uris = result["schemaUris"] = json::object();
    json& items = result["frames"] = json::array();
    if (frames.empty())
        return result;
    uris[MetadataSets::Positional::name()] = MetadataSets::Positional::schemaUri();
    uris[MetadataSets::LensState::name()] = MetadataSets::LensState::schemaUri();
    uris[MetadataSets::SensorStateDynamic::name()] = MetadataSets::SensorStateDynamic::schemaUri();
    uris[MetadataSets::WhiteBalanceDynamic::name()] = MetadataSets::WhiteBalanceDynamic::schemaUri();
    uris[MetadataSets::Filter::name()] = MetadataSets::Filter::schemaUri();
    uris[MetadataSets::ChecksumDynamic::name()] = MetadataSets::ChecksumDynamic::schemaUri();
    if (frames.front().ptpTimestamp)
        uris[MetadataSets::PtpTimestamp::name()] = MetadataSets::PtpTimestamp::schemaUri();
    for (const DynamicMetadata& frame : frames) {
        items.push_back(json::object());
        json& item = items.back();
        item["frameNo"] = frame.frameNo;
        json& sets = item["frameBasedMetadataSets"] = json::object();
        put(sets, MetadataSets::Positional::name(), frame.positional);
        put(sets, MetadataSets::LensState::name(), frame.lensState);
        put(sets, MetadataSets::SensorStateDynamic::name(), frame.sensorState);
        put(sets, MetadataSets::WhiteBalanceDynamic::name(), frame.whiteBalance);
        put(sets, MetadataSets::Filter::name(), frame.filter);
        Metadata::to_json(sets[MetadataSets::ChecksumDynamic::name()], frame.checksumDynamic);
        if (frame.ptpTimestamp)
            put(sets, MetadataSets::PtpTimestamp::name(), *frame.ptpTimestamp);
        if (frame.timecode)
            item["timecode"] = MetadataUtils::timecodeToString(*frame.timecode);
    }
    return result;
}

json headerToJson(const UlvoJsonHeader& header)
{
    json j;
    Metadata::to_json(j, header);
    return j;
}

std::string serialise(const json& document)
{
    std::string text;
    try {
        text = document.dump(4, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error& e) {
        DALV_LOG(Warning, "Could not convert metadata structures to json: "
                              << e.what() << ". Replacing the invalid UTF-8 sequence with 'U+FFFD'.");
        text = document.dump(4, ' ', false, json::error_handler_t::replace);
    }
    text.push_back('\n');
    return text;
}

template <typename Build>
std::string writeDocument(Build&& build)
{
    try {
        return serialise(build());
    } catch (const std::exception& e) {
        DALV_THROW(JSON_ERROR, "Failed to create json string: " << e.what());
    }
}

void applyOptions(json& document, const JsonOutputOptions& options)
{
    if (options.maxStringSize) {
        if (*options.maxStringSize < 4)
            DALV_THROW(JSON_ERROR, "Max string size for JSON values must be at least '4'");
        JsonUtils::shortenStringValues(document, *options.maxStringSize);
    }
}

[[noreturn]] void failRead(const char* what, std::string_view text, const std::exception& cause)
{
    std::string message = std::string("Error parsing ") + what + " from Json file:\n";
    const std::vector<std::string> errors = JsonValidator::validate(text);
    for (const std::string& error : errors)
        message += error + "\n";
    if (errors.empty())
        message += std::string(cause.what()) + "\n";
    DALV_THROW(INVALID_FORMAT, message);
}

template <typename Record>
void readDescriptiveSet(const DescriptiveMetadataSetEntry& entry, std::optional<Record>& target,
                        std::vector<std::pair<std::string, std::string>>& failed)
{
    try {
        if (entry.metadataSetPayload) {
            json payload = json::object();
            for (const auto& [key, value] : *entry.metadataSetPayload)
                payload[key] = value;
            Record record{};
            from_json(payload, record);
            target = std::move(record);
        }
        if (entry.originalPayload) {
            if (entry.originalPayload->contentText)
                failed.emplace_back(entry.metadataSetName, *entry.originalPayload->contentText);
            else
                failed.emplace_back(entry.metadataSetName,
                                    entry.originalPayload->content.dump(4, ' ', false, json::error_handler_t::strict));
        }
    } catch (const std::exception& e) {
        DALV_THROW(JSON_ERROR, "Json parsing error: " << e.what());
    }
}

void readStatic(const json& document, StaticMetadata& m)
{
    from_json(document.at("ulvoJsonHeader"), m.ulvoJsonHeader);
    const json& clipSets = document.at("clipBasedMetadataSets");
    if (clipSets.is_null() || ((clipSets.is_array() || clipSets.is_object()) && clipSets.empty()))
        DALV_THROW(JSON_ERROR, "No clip based metadata sets in JSON string.");
    for (const json& item : clipSets) {
        ClipBasedMetadataSetEntry entry;
        from_json(item, entry);
        const json& payload = item.at("metadataSetPayload");
        const std::string& name = entry.metadataSetName;
        if (name == MetadataSets::SensorDevice::name())
            from_json(payload, m.sensorDevice);
        else if (name == MetadataSets::SensorStateStatic::name())
            from_json(payload, m.sensorState);
        else if (name == MetadataSets::ClipInfo::name())
            from_json(payload, m.clipInfo);
        else if (name == MetadataSets::ImageSize::name())
            from_json(payload, m.imageSize);
        else if (name == MetadataSets::ProjectRate::name())
            from_json(payload, m.projectRate);
        else if (name == MetadataSets::ChecksumStatic::name())
            from_json(payload, m.checksumStatic);
        else if (name == MetadataSets::Processing::name())
            from_json(payload, m.processing);
        else if (name == MetadataSets::Color::name())
            from_json(payload, m.color);
        else if (name == MetadataSets::Texture::name())
            from_json(payload, m.texture);
        else if (name == MetadataSets::WhiteBalanceStatic::name())
            from_json(payload, m.whiteBalance);
        else if (name == MetadataSets::Audio::name()) {
            m.audio.emplace();
            from_json(payload, *m.audio);
        } else if (name == MetadataSets::MxfGenericData::name()) {
            m.mxfMetadata.emplace();
            from_json(payload, *m.mxfMetadata);
        }
    }
    DescriptiveMetadataSets& d = m.descriptiveMetadataSets;
    for (const json& item : document.at("descriptiveMetadataSets")) {
        DescriptiveMetadataSetEntry entry;
        from_json(item, entry);
        const std::string& name = entry.metadataSetName;
        if (name == MetadataSets::CameraDevice::name())
            readDescriptiveSet(entry, d.cameraDevice, d.failedJsonStrings);
        else if (name == MetadataSets::SlateInfo::name())
            readDescriptiveSet(entry, d.slateInfo, d.failedJsonStrings);
        else if (name == MetadataSets::FrameLine::name())
            readDescriptiveSet(entry, d.frameline, d.failedJsonStrings);
        else if (name == MetadataSets::LensConverter::name())
            readDescriptiveSet(entry, d.lensConverter, d.failedJsonStrings);
        else if (name == MetadataSets::LensDevice::name())
            readDescriptiveSet(entry, d.lensDevice, d.failedJsonStrings);
        else if (name == MetadataSets::RecordingMedium::name())
            readDescriptiveSet(entry, d.recordingMedium, d.failedJsonStrings);
        else if (name == MetadataSets::AncillaryDevice::name()) {
            std::optional<AncillaryDevice> device;
            readDescriptiveSet(entry, device, d.failedJsonStrings);
            if (device)
                d.ancillaryDevices.push_back(std::move(*device));
        } else if (name == MetadataSets::Custom3dLutDesignData::name()) {
            std::optional<Custom3dLutDesignData> design;
            readDescriptiveSet(entry, design, d.failedJsonStrings);
            if (design)
                m.color.lut3DDesign.push_back(Lut3DDesignEntry{std::nullopt, std::move(design)});
        } else if (name == MetadataSets::UlvoVideoParametersGen2::name()) {
            std::optional<UlvoVideoParametersGen2> params;
            readDescriptiveSet(entry, params, d.failedJsonStrings);
            if (params)
                m.color.lut3DDesign.push_back(Lut3DDesignEntry{std::move(params), std::nullopt});
        }
    }
}

void readFrame(const json& item, DynamicMetadata& frame)
{
    frameSetsFromJson(item.at("frameBasedMetadataSets"), frame);
    const json& number = item.at("frameNo");
    if (!number.is_number())
        throwTypeError("number", number);
    frame.frameNo = static_cast<std::uint64_t>(readInt64(number));
    const auto timecode = item.find("timecode");
    if (timecode != item.end())
        frame.timecode = MetadataUtils::timecodeFromString(timecode->get<std::string>());
}

} // namespace

void frameSetsFromJson(const json& sets, DynamicMetadata& m)
{
    // The five always-present sets must be there; a missing one fails the document.
    from_json(sets.at(MetadataSets::Filter::name()), m.filter);
    from_json(sets.at(MetadataSets::LensState::name()), m.lensState);
    readPositional(sets.at(MetadataSets::Positional::name()), m.positional);
    from_json(sets.at(MetadataSets::SensorStateDynamic::name()), m.sensorState);
    readWhiteBalanceDynamic(sets.at(MetadataSets::WhiteBalanceDynamic::name()), m.whiteBalance);
    if (sets.is_object() && sets.contains(MetadataSets::PtpTimestamp::name())) {
        PtpTimestamp timestamp;
        readPtpTimestamp(sets.at(MetadataSets::PtpTimestamp::name()), timestamp);
        m.ptpTimestamp = timestamp;
    }
    if (sets.is_object() && sets.contains(MetadataSets::ChecksumDynamic::name())) {
        ChecksumDynamic checksum;
        from_json(sets.at(MetadataSets::ChecksumDynamic::name()), checksum);
        m.checksumDynamic = checksum;
    }
}

std::string metadataToJson(const StaticMetadata& metadata, span<const DynamicMetadata> frames,
                           const JsonOutputOptions& options)
{
    return writeDocument([&] {
        json document = json::object();
        document["ulvoJsonHeader"] = headerToJson(metadata.ulvoJsonHeader);
        document["clipBasedMetadataSets"] = clipBasedSetsToJson(metadata);
        document["descriptiveMetadataSets"] = descriptiveSetsToJson(metadata);
        document["frameBasedMetadata"] = frameBasedMetadataToJson(frames);
        applyOptions(document, options);
        return document;
    });
}

std::string staticToJson(const StaticMetadata& metadata, const JsonOutputOptions& options)
{
    return metadataToJson(metadata, {}, options);
}

std::string dynamicToJson(span<const DynamicMetadata> frames, const UlvoJsonHeader& header)
{
    return writeDocument([&] {
        json document = json::object();
        document["ulvoJsonHeader"] = headerToJson(header);
        document["clipBasedMetadataSets"] = json::array();
        document["descriptiveMetadataSets"] = json::array();
        document["frameBasedMetadata"] = frameBasedMetadataToJson(frames);
        return document;
    });
}

void staticFromJson(std::string_view text, StaticMetadata& metadata)
{
    try {
        readStatic(parseJson(text), metadata);
    } catch (const std::exception& e) {
        failRead("StaticMetadata", text, e);
    }
}

std::vector<DynamicMetadata> dynamicFromJson(std::string_view text)
{
    std::vector<DynamicMetadata> frames;
    try {
        const json document = parseJson(text);
        const json& items = document.at("frameBasedMetadata").at("frames");
        if (!items.is_array())
            throwTypeError("array", items);
        frames.reserve(items.size());
        for (const json& item : items) {
            frames.emplace_back();
            readFrame(item, frames.back());
        }
    } catch (const std::exception& e) {
        failRead("DynamicMetadata", text, e);
    }
    return frames;
}

void dynamicFrameFromJson(std::string_view text, std::uint64_t frameIndex, DynamicMetadata& metadata)
{
    json document;
    try {
        document = parseJson(text);
    } catch (const std::exception& e) {
        DALV_THROW(INVALID_FORMAT, "Error parsing DynamicMetadata from Json file: " << e.what());
    }
    try {
        const json& items = document.at("frameBasedMetadata").at("frames");
        const json* item = nullptr;
        try {
            item = &items.at(static_cast<std::size_t>(frameIndex));
        } catch (const std::exception& e) {
            DALV_THROW(INVALID_VALUE, "Error getting frame with index " << frameIndex << " from JSON: " << e.what());
        }
        readFrame(*item, metadata);
    } catch (const std::exception& e) {
        DALV_THROW(INVALID_FORMAT, "Error parsing DynamicMetadata from Json file: " << e.what());
    }
}

} // namespace JsonMetadataConverter

} // namespace DalvLib
