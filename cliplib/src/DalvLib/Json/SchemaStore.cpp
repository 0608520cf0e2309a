#include "DalvLib/SchemaStore.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Json.h"
#include "Json/EmbeddedSchemas.h"

namespace DalvLib {

namespace {

std::string stringMember(const json& document, const char* key)
{
    const auto it = document.find(key);
    return it == document.end() ? std::string() : it->get<std::string>();
}

} // namespace

const SchemaStore& SchemaStore::instance()
{
    // A failed construction is retried by the next call (the static stays uninitialised).
    static const SchemaStore store;
    return store;
}

SchemaStore::SchemaStore()
{
    mEntries.reserve(kEmbeddedSchemaCount);
    for (const EmbeddedSchema& embedded : kEmbeddedSchemas)
        addSchema(embedded.text, embedded.type);
}

void SchemaStore::addSchema(std::string_view text, SchemaType type)
{
    const json document = json::parse(text, nullptr, true, false);
    std::string title = stringMember(document, "title");
    if (title.empty())
        DALV_THROW(JSON_ERROR, "Error loading schema: title of schema is empty");
    std::string url = stringMember(document, "$id");
    if (url.empty())
        DALV_THROW(JSON_ERROR, "Error loading schema: URL ($id) of schema is empty for schema: " << title);
    for (const Entry& entry : mEntries)
        if (entry.title == title && entry.url == url)
            DALV_THROW(JSON_ERROR, "Error loading schema: URL or name already used: " << title << " | " << url);
    mEntries.push_back(Entry{std::move(title), std::move(url), text, type});
}

std::string_view SchemaStore::getSchema(std::string_view title, SchemaType type) const
{
    for (const Entry& entry : mEntries)
        if (entry.title == title && entry.type == type)
            return entry.schema;
    DALV_THROW(INVALID_VALUE, "Error getting JSON schema: no " << (type == SchemaType::Static ? "static" : "dynamic")
                                                               << " schema with name " << title << " available.");
}

std::string_view SchemaStore::getSchemaByUrl(std::string_view url) const
{
    for (const Entry& entry : mEntries)
        if (entry.url == url)
            return entry.schema;
    DALV_THROW(INVALID_VALUE, "Error getting JSON schema: no schema with url " << url << " available.");
}

} // namespace DalvLib
