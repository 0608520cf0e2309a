#pragma once

#include "DalvLib/SchemaStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace DalvLib {

// Checks JSON texts against the embedded schemas. Any thread; no state between calls.
namespace JsonValidation {

// Appends one "Node '<path>': <description>" per violation of the schema named schemaName.
// INVALID_VALUE for an unknown schema, JSON_ERROR when the schema or the text cannot be read.
void validate(std::string_view json, std::string_view schemaName, SchemaType type, std::vector<std::string>& errors);

} // namespace JsonValidation

// Checks a whole metadata JSON document: the document schema, then every clip-based and descriptive
// set, then every frame's sets. INVALID_FORMAT when the document's structure cannot be walked.
namespace JsonValidator {

std::vector<std::string> validate(std::string_view json);

} // namespace JsonValidator

} // namespace DalvLib
