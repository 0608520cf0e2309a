/*
 * Turns clip and frame metadata structures into one JSON document and reads them back. The set
 * tables drive both directions: each row ties a set's name and schema URI to a member, so writers
 * walk the rows and readers look rows up by the name in the document. Writers build a json tree
 * and pass it through writeDocument and serialise; readers parse the text first and then fill the
 * caller's structure in place. Descriptive texts that did not become typed records travel through
 * failedJsonStrings, so they survive a read followed by a write. Failures leave the public
 * functions as library errors, with text that fails to parse reported as INVALID_FORMAT.
 */
#include "DalvLib/JsonMetadataConverter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/JsonUtils.h"
#include "DalvLib/JsonValidation.h"
#include "DalvLib/MetadataSets.h"
#include "Json/JsonParse.h"
#include "DalvLib/MetadataUtils.h"
#include "Metadata/JsonRead.h"
#include "Metadata/MetadataSetTable.h"

namespace DalvLib {

namespace Metadata {

namespace {

// Copies the members out, so the map stays valid after the source json is gone. Anything but an
// object, null included, is a type error; an empty object gives an empty map.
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

// All three keys are required: a missing one is the out-of-range error, and a payload of null is a
// type error.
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
    // A payload that is missing or null resets the member, so an entry reused for a second read
    // keeps nothing from the first.
    const auto payload = j.find("metadataSetPayload");
    if (payload != j.end() && !payload->is_null())
        v.metadataSetPayload = objectMembers(*payload);
    else
        v.metadataSetPayload.reset();
    const auto original = j.find("originalPayload");
    if (original != j.end() && !original->is_null()) {
        OriginalPayload o;
        o.contentType = original->at("contentType").get<std::string>();
        // The kind of content picks the destination: an object goes to content, and a string such
        // as "abc" goes to contentText. A missing or null content sets neither, and another kind,
        // such as a number, throws from get.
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

// Set supplies the name and schema URI, Record only the payload, so one function serves the clip,
// descriptive and design tables. The payload is written straight into its slot in the entry.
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
    forEachRow(kClipBasedSets, [&](const auto& row) {
        using Set = typename std::decay_t<decltype(row)>::SetType;
        // A member without a value adds no entry at all, rather than an entry with a null payload.
        if (const auto* value = heldValue(m.*row.member))
            sets.push_back(clipEntry<Set>(*value));
    });
    return sets;
}

// Carries a set as its original text instead of a typed payload. Text that parses to an object is
// embedded as JSON; anything else is kept as a string, which from_json later returns as
// contentText.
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
        // Valid JSON that is not an object, such as [1], is thrown into the same handler as broken
        // JSON, so an embedded content is an object or the plain text and nothing else.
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

// Looks only for the first text under the name; further ones with the same name are not returned.
// The pointer refers into d, so it is good only while failedJsonStrings is unchanged.
const std::string* firstFailedText(const DescriptiveMetadataSets& d, const char* name)
{
    for (const auto& [set, text] : d.failedJsonStrings)
        if (set == name)
            return &text;
    return nullptr;
}

json descriptiveSetsToJson(const StaticMetadata& m)
{
    const DescriptiveMetadataSets& d = m.descriptiveMetadataSets;
    json sets = json::array();
    forEachRow(kDescriptiveSets, [&](const auto& row) {
        using Set = typename std::decay_t<decltype(row)>::SetType;
        const auto& held = d.*row.member;
        if constexpr (IsVector<std::decay_t<decltype(held)>>::value) {
            for (const auto& record : held)
                sets.push_back(clipEntry<Set>(record));
        } else if (held) {
            sets.push_back(clipEntry<Set>(*held));
        }
        // The failed text follows the typed records of the same set, so one set can produce both
        // kinds of entry.
        if (const std::string* text = firstFailedText(d, Set::name()))
            appendDescriptiveSet(sets, Set::name(), Set::schemaUri(), *text);
    });
    // One design entry may hold several records, and each gets an entry of its own in the list.
    for (const Lut3DDesignEntry& entry : m.color.lut3DDesign) {
        forEachRow(kDesignSets, [&](const auto& row) {
            using Set = typename std::decay_t<decltype(row)>::SetType;
            if (const auto& record = entry.*row.member)
                sets.push_back(clipEntry<Set>(*record));
        });
    }
    // Unlike the descriptive rows above, which take the first failed text, this writes one entry
    // per failed text whose name is in the design table.
    for (const auto& failed : d.failedJsonStrings) {
        withRowNamed(kDesignSets, failed.first, [&](const auto& row) {
            using Set = typename std::decay_t<decltype(row)>::SetType;
            appendDescriptiveSet(sets, Set::name(), Set::schemaUri(), failed.second);
        });
    }
    return sets;
}

json frameBasedMetadataToJson(span<const DynamicMetadata> frames)
{
    json result = json::object();
    // Both references point into result. They stay valid because a json object's map does not move
    // its values when another key is added.
    json& uris = result["schemaUris"] = json::object();
    json& items = result["frames"] = json::array();
    if (frames.empty())
        return result;
    forEachRow(kFrameBasedSets, [&](const auto& row) {
        using Set = typename std::decay_t<decltype(row)>::SetType;
        // For a WhenPresent set the first frame alone decides whether its URI is listed; sets with
        // another presence are listed regardless.
        if (row.presence != FramePresence::WhenPresent || heldValue(frames.front().*row.member))
            uris[Set::name()] = Set::schemaUri();
    });
    for (const DynamicMetadata& frame : frames) {
        // The reference is taken afresh for each frame, because push_back on the array may move
        // the earlier elements.
        items.push_back(json::object());
        json& item = items.back();
        item["frameNo"] = frame.frameNo;
        json& sets = item["frameBasedMetadataSets"] = json::object();
        forEachRow(kFrameBasedSets, [&](const auto& row) {
            using Set = typename std::decay_t<decltype(row)>::SetType;
            // There are three outcomes: a held value is written, an absent NullWhenAbsent set
            // becomes an explicit null, and another absent set leaves no key.
            if (const auto* value = heldValue(frame.*row.member))
                put(sets, Set::name(), *value);
            else if (row.presence == FramePresence::NullWhenAbsent)
                sets[Set::name()] = nullptr;
        });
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

// The strict dump throws on invalid UTF-8, so it is tried first and the lossy form is used only
// after a warning. Both use an indent of four, and the text ends with a newline.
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

// Takes a callable rather than a finished json, so that errors while building the tree are caught
// here together with those from serialising it.
template <typename Build>
std::string writeDocument(Build&& build)
{
    try {
        return serialise(build());
    } catch (const std::exception& e) {
        DALV_THROW(JSON_ERROR, "Failed to create json string: " << e.what());
    }
}

// Without a size the document is left as it is. A limit of 3 is refused and 4 is accepted.
void applyOptions(json& document, const JsonOutputOptions& options)
{
    if (options.maxStringSize) {
        if (*options.maxStringSize < 4)
            DALV_THROW(JSON_ERROR, "Max string size for JSON values must be at least '4'");
        JsonUtils::shortenStringValues(document, *options.maxStringSize);
    }
}

// The frame sets without a from_json of their own have readers by name.
template <typename T>
void readFrameSet(const json& j, T& value)
{
    // The choice is made at compile time, so the three named types need no from_json overload for
    // this template to compile.
    if constexpr (std::is_same_v<T, Positional>)
        readPositional(j, value);
    else if constexpr (std::is_same_v<T, WhiteBalanceDynamic>)
        readWhiteBalanceDynamic(j, value);
    else if constexpr (std::is_same_v<T, PtpTimestamp>)
        readPtpTimestamp(j, value);
    else
        from_json(j, value);
}

// Runs the validator over the whole text again, because it can list several problems where the
// exception tells of one. The exception's own message is used only when the validator reports
// nothing.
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

// A payload fills target and an original payload adds to failed; an entry may have both. With no
// payload, target keeps what it held, which callers use to see whether a record was read.
template <typename Record>
void readDescriptiveSet(const DescriptiveMetadataSetEntry& entry, std::optional<Record>& target,
                        std::vector<std::pair<std::string, std::string>>& failed)
{
    try {
        if (entry.metadataSetPayload) {
            json payload = json::object();
            for (const auto& [key, value] : *entry.metadataSetPayload)
                payload[key] = value;
            // Reading into a local first means a payload that fails to parse leaves target
            // unchanged.
            Record record{};
            from_json(payload, record);
            target = std::move(record);
        }
        if (entry.originalPayload) {
            // Plain text is kept character for character, but object content is dumped anew with
            // an indent of four, so {"a":1} comes back spread over three lines.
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

// Fills m as it goes, so an error in a later entry leaves the earlier ones already stored.
void readStatic(const json& document, StaticMetadata& m)
{
    from_json(document.at("ulvoJsonHeader"), m.ulvoJsonHeader);
    const json& clipSets = document.at("clipBasedMetadataSets");
    // Null, [] and {} all count as having no clip sets. The key itself must exist, or at() throws
    // first.
    if (clipSets.is_null() || ((clipSets.is_array() || clipSets.is_object()) && clipSets.empty()))
        DALV_THROW(JSON_ERROR, "No clip based metadata sets in JSON string.");
    for (const json& item : clipSets) {
        ClipBasedMetadataSetEntry entry;
        // Reading the entry also checks the item: its name and schema URI must be strings and its
        // payload an object. The typed read below then uses the payload json directly.
        from_json(item, entry);
        const json& payload = item.at("metadataSetPayload");
        withRowNamed(kClipBasedSets, entry.metadataSetName, [&](const auto& row) {
            auto& member = m.*row.member;
            if constexpr (IsOptional<std::decay_t<decltype(member)>>::value) {
                // emplace starts from a fresh record, so when a name occurs twice the later entry
                // replaces the earlier one. Members that are not optional are read over their
                // current value.
                member.emplace();
                from_json(payload, *member);
            } else {
                from_json(payload, member);
            }
        });
    }
    DescriptiveMetadataSets& d = m.descriptiveMetadataSets;
    for (const json& item : document.at("descriptiveMetadataSets")) {
        DescriptiveMetadataSetEntry entry;
        from_json(item, entry);
        const std::string& name = entry.metadataSetName;
        const bool held = withRowNamed(kDescriptiveSets, name, [&](const auto& row) {
            auto& member = d.*row.member;
            using Member = std::decay_t<decltype(member)>;
            if constexpr (IsVector<Member>::value) {
                // A list member collects one record for each entry of its name. An entry with only
                // an original payload leaves this optional empty, so it adds a failed text but no
                // record.
                std::optional<typename Member::value_type> record;
                readDescriptiveSet(entry, record, d.failedJsonStrings);
                if (record)
                    member.push_back(std::move(*record));
            } else {
                readDescriptiveSet(entry, member, d.failedJsonStrings);
            }
        });
        if (held)
            continue;
        // Names missing from the descriptive table are tried as design sets. Each record read
        // becomes a new design entry with just that one member set.
        withRowNamed(kDesignSets, name, [&](const auto& row) {
            std::remove_reference_t<decltype(Lut3DDesignEntry{}.*row.member)> record;
            readDescriptiveSet(entry, record, d.failedJsonStrings);
            if (record) {
                Lut3DDesignEntry design;
                design.*row.member = std::move(record);
                m.color.lut3DDesign.push_back(std::move(design));
            }
        });
    }
}

void readFrame(const json& item, DynamicMetadata& frame)
{
    frameSetsFromJson(item.at("frameBasedMetadataSets"), frame);
    const json& number = item.at("frameNo");
    if (!number.is_number())
        throwTypeError("number", number);
    // The cast restores unsigned numbers above the signed range bit for bit. A fraction is cut, so
    // 2.9 gives 2, and -1 wraps to 18446744073709551615.
    frame.frameNo = static_cast<std::uint64_t>(readInt64(number));
    const auto timecode = item.find("timecode");
    // A missing timecode leaves the frame's value alone, but a null one is a type error, since get
    // needs a string.
    if (timecode != item.end())
        frame.timecode = MetadataUtils::timecodeFromString(timecode->get<std::string>());
}

} // namespace

// Optional sets missing from the JSON keep whatever m already held, so a caller reusing a
// structure must clear it first if old values are not wanted.
void frameSetsFromJson(const json& sets, DynamicMetadata& m)
{
    // The five always-present sets must be there; a missing one fails the document.
    forEachRow(kFrameBasedSets, [&](const auto& row) {
        using Set = typename std::decay_t<decltype(row)>::SetType;
        auto& member = m.*row.member;
        using Member = std::decay_t<decltype(member)>;
        if constexpr (IsOptional<Member>::value) {
            if (sets.is_object() && sets.contains(Set::name())) {
                // The local value keeps the member unchanged if reading fails; the other sets are
                // read straight into m.
                typename Member::value_type value;
                readFrameSet(sets.at(Set::name()), value);
                member = value;
            }
        } else {
            readFrameSet(sets.at(Set::name()), member);
        }
    });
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
        // Must come last, since it shortens strings across the finished document, header included.
        applyOptions(document, options);
        return document;
    });
}

std::string staticToJson(const StaticMetadata& metadata, const JsonOutputOptions& options)
{
    // With no frames the document still has frameBasedMetadata, holding an empty schemaUris object
    // and an empty frames list.
    return metadataToJson(metadata, {}, options);
}

// Keeps the same four top-level keys as metadataToJson, with both set lists empty. staticFromJson
// refuses such a document, because it requires clip sets. No string limit is applied here.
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

// On failure metadata may be partly filled, so its contents should not be used after an error.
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
            // The frame is created in the vector and filled in place. If any frame fails, the
            // whole call throws and no partial list is returned.
            frames.emplace_back();
            readFrame(item, frames.back());
        }
    } catch (const std::exception& e) {
        failRead("DynamicMetadata", text, e);
    }
    return frames;
}

// Parses the whole text on each call to read one frame, so dynamicFromJson suits reading many.
// Errors here carry the exception's message without a validator run.
void dynamicFrameFromJson(std::string_view text, std::uint64_t frameIndex, DynamicMetadata& metadata)
{
    // Declared outside the try blocks because item points into it until readFrame is done.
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
            // The checked access throws for an index at or past the end, such as 3 in a list of 3
            // frames, and also when frames is not an array.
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
