#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib {

// Kind of a schema: clip-based and descriptive sets and documents, or per-frame sets.
enum class SchemaType : std::uint8_t { Static = 0, Dynamic = 1 };

// The process-wide registry of the embedded JSON schemas. Built once on first use (thread-safe),
// read-only afterwards; lookups take no lock.
class SchemaStore {
public:
    struct Entry {
        std::string title;
        std::string url;
        std::string_view schema; // view of the embedded text, never copied
        SchemaType type;
    };

    static const SchemaStore& instance();

    // INVALID_VALUE when no schema has this title and kind (titles compared exactly).
    std::string_view getSchema(std::string_view title, SchemaType type) const;
    // INVALID_VALUE when no schema has this $id (compared byte for byte).
    std::string_view getSchemaByUrl(std::string_view url) const;

    const std::vector<Entry>& entries() const noexcept { return mEntries; }

private:
    SchemaStore();
    void addSchema(std::string_view text, SchemaType type);

    std::vector<Entry> mEntries;
};

} // namespace DalvLib
