#include "DalvLib/JsonValidation.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Json.h"
#include "DalvLib/MetadataSets.h"
#include "Json/JsonParse.h"
#include "Json/Validation/SchemaDocuments.h"
#include "Metadata/JsonRead.h"

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace DalvLib {

const json* fetchSchemaDocument(const std::string& uri)
{
    const std::string_view text = SchemaStore::instance().getSchemaByUrl(uri);
    return new json(parseJson(text));
}

void freeSchemaDocument(const json* document)
{
    delete document;
}

std::string validationPath(const json& instance, const std::vector<std::string>& context)
{
    // The library writes every step as "[token]"; the instance tells members and indices apart.
    std::string path = "<root>";
    const json* node = &instance;
    for (std::size_t i = 0; i < context.size(); ++i) {
        const std::string& step = context[i];
        if (i == 0 && step == "<root>")
            continue;
        const std::string token =
            step.size() >= 2 && step.front() == '[' && step.back() == ']' ? step.substr(1, step.size() - 2) : step;
        const bool numeric = !token.empty() && token.size() < 19 &&
                             token.find_first_not_of("0123456789") == std::string::npos;
        if (node != nullptr && node->is_array() && numeric && std::stoull(token) < node->size()) {
            path += "[" + token + "]";
            node = &(*node)[static_cast<std::size_t>(std::stoull(token))];
            continue;
        }
        path += "[\"" + token + "\"]";
        if (node != nullptr && node->is_object()) {
            const auto it = node->find(token);
            node = it == node->end() ? nullptr : &*it;
        } else {
            node = nullptr;
        }
    }
    return path;
}

namespace {

// The standard library's regular expressions recurse once per character: a long string checked
// against a "pattern" would overflow the stack. Such strings are reported here and blanked
// before the library sees them. Every patterned member of the schemas is a short identifier.
constexpr std::size_t kMaxPatternSubject = 1024;

void guardPatterns(const json& schema, json& instance, const std::string& path, std::vector<std::string>& errors,
                   int depth)
{
    if (!schema.is_object() || depth > 32)
        return;
    if (const auto ref = schema.find("$ref"); ref != schema.end() && ref->is_string()) {
        const json target = json::parse(SchemaStore::instance().getSchemaByUrl(ref->get<std::string>()));
        guardPatterns(target, instance, path, errors, depth + 1);
        return;
    }
    if (instance.is_string() && schema.contains("pattern") &&
        instance.get_ref<const std::string&>().size() > kMaxPatternSubject) {
        errors.push_back("Node '" + path + "': String is too long (more than " + std::to_string(kMaxPatternSubject) +
                         " bytes) to be matched against the pattern.");
        instance = "";
    }
    for (const char* combinator : {"oneOf", "anyOf", "allOf"})
        if (const auto list = schema.find(combinator); list != schema.end() && list->is_array())
            for (const json& sub : *list)
                guardPatterns(sub, instance, path, errors, depth + 1);
    if (instance.is_object()) {
        if (const auto props = schema.find("properties"); props != schema.end() && props->is_object())
            for (auto& [key, value] : instance.items())
                if (const auto sub = props->find(key); sub != props->end())
                    guardPatterns(*sub, value, path + "[\"" + key + "\"]", errors, depth + 1);
    } else if (instance.is_array()) {
        if (const auto items = schema.find("items"); items != schema.end()) {
            for (std::size_t i = 0; i < instance.size(); ++i) {
                const json* sub = items->is_array() ? (i < items->size() ? &(*items)[i] : nullptr) : &*items;
                if (sub != nullptr)
                    guardPatterns(*sub, instance[i], path + "[" + std::to_string(i) + "]", errors, depth + 1);
            }
        }
    }
}

} // namespace

namespace JsonValidation {

void validate(std::string_view jsonText, std::string_view schemaName, SchemaType type, std::vector<std::string>& errors)
{
    const std::string_view schemaText = SchemaStore::instance().getSchema(schemaName, type);

    valijson::Schema schema;
    json schemaDocument;
    try {
        schemaDocument = json::parse(schemaText, nullptr, true, false);
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        const valijson::adapters::NlohmannJsonAdapter schemaAdapter(schemaDocument);
        parser.populateSchema(schemaAdapter, schema, fetchSchemaDocument, freeSchemaDocument);
    } catch (const std::exception& e) {
        DALV_THROW(JSON_ERROR, "Error reading JSON schema \"" << schemaName << "\": " << e.what());
    }

    try {
        json instance = parseJson(jsonText);
        guardPatterns(schemaDocument, instance, "<root>", errors, 0);
        valijson::Validator validator(valijson::Validator::kStrongTypes);
        valijson::ValidationResults results;
        const valijson::adapters::NlohmannJsonAdapter instanceAdapter(instance);
        if (!validator.validate(schema, instanceAdapter, &results)) {
            valijson::ValidationResults::Error error;
            while (results.popError(error))
                errors.push_back("Node '" + validationPath(instance, error.context) + "': " + error.description);
        }
    } catch (const std::exception& e) {
        DALV_THROW(JSON_ERROR, "Error parsing JSON: " << e.what());
    }
}

} // namespace JsonValidation

namespace JsonValidator {

namespace {

std::string compact(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void requireObject(const json& value)
{
    if (!value.is_object())
        Metadata::throwTypeError("object", value);
}

template <typename F>
void guarded(F&& stage)
{
    try {
        stage();
    } catch (const std::exception& e) {
        DALV_THROW(INVALID_FORMAT, "Error validating JSON clip based metadata: " << e.what());
    }
}

} // namespace

std::vector<std::string> validate(std::string_view jsonText)
{
    std::vector<std::string> errors;
    JsonValidation::validate(jsonText, MetadataSets::UlvoJsonHeader::name(), SchemaType::Static, errors);

    guarded([&] {
        const json document = parseJson(jsonText);
        const json& clipSets = document.at("clipBasedMetadataSets");
        if (clipSets.is_null() || ((clipSets.is_array() || clipSets.is_object()) && clipSets.empty()))
            DALV_THROW(JSON_ERROR, "No clip based metadata sets in JSON string.");
        for (const json& entry : clipSets) {
            const std::string name = entry.at("metadataSetName").get<std::string>();
            const json& payload = entry.at("metadataSetPayload");
            requireObject(payload);
            (void)entry.at("metadataSetSchemaUri").get<std::string>();
            if (name == MetadataSets::MxfGenericData::name())
                continue;
            JsonValidation::validate(compact(payload), name, SchemaType::Static, errors);
        }
        for (const json& entry : document.at("descriptiveMetadataSets")) {
            const std::string name = entry.at("metadataSetName").get<std::string>();
            (void)entry.at("metadataSetSchemaUri").get<std::string>();
            json payload;
            const auto it = entry.find("metadataSetPayload");
            if (it != entry.end() && !it->is_null()) {
                requireObject(*it);
                payload = *it;
            }
            JsonValidation::validate(compact(payload), name, SchemaType::Static, errors);
        }
    });

    guarded([&] {
        static constexpr const char* kFrameSets[] = {
            MetadataSets::ChecksumDynamic::name(),    MetadataSets::Filter::name(),
            MetadataSets::LensState::name(),          MetadataSets::Positional::name(),
            MetadataSets::SensorStateDynamic::name(), MetadataSets::WhiteBalanceDynamic::name(),
            MetadataSets::PtpTimestamp::name(),
        };
        const json document = parseJson(jsonText);
        for (const json& frame : document.at("frameBasedMetadata").at("frames")) {
            const json& sets = frame.at("frameBasedMetadataSets");
            if (!sets.is_object())
                continue;
            for (const char* name : kFrameSets) {
                const auto it = sets.find(name);
                if (it != sets.end())
                    JsonValidation::validate(compact(*it), name, SchemaType::Dynamic, errors);
            }
        }
    });
    return errors;
}

} // namespace JsonValidator

} // namespace DalvLib
