#pragma once

#include "DalvLib/Json.h"

#include <string>
#include <vector>

namespace DalvLib {

// The validation library's callbacks for documents named by "$ref": loaded only from the schema store
// (never from the network or the file system); a URI it does not hold throws INVALID_VALUE.
const json* fetchSchemaDocument(const std::string& uri);
void freeSchemaDocument(const json* document);

// "<root>" then ["member"] or [index] per step, from the library's context and the checked instance.
std::string validationPath(const json& instance, const std::vector<std::string>& context);

} // namespace DalvLib
