#pragma once

#include "DalvLib/Json.h"

#include <functional>
#include <string>

namespace DalvLib::JsonUtils {

// Visits every string value (not object keys); where rule returns true the value becomes replacement.
void replaceStringValues(json& value, const std::function<bool(const std::string& text, std::string& replacement)>& rule);

// Every string value longer than maxLength bytes becomes its head, "[...]" and its tail, head and tail
// at most four bytes each and cut at UTF-8 character boundaries.
void shortenStringValues(json& value, unsigned int maxLength);

} // namespace DalvLib::JsonUtils
