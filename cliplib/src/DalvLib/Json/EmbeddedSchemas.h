#pragma once

#include "DalvLib/SchemaStore.h"

#include <cstddef>
#include <string_view>

namespace DalvLib {

struct EmbeddedSchema {
    const char* fileStem;
    SchemaType type;
    std::string_view text;
};

inline constexpr std::size_t kEmbeddedSchemaCount = 30;

// The schema texts in registration order; constant for the whole run.
extern const EmbeddedSchema kEmbeddedSchemas[kEmbeddedSchemaCount];

} // namespace DalvLib
