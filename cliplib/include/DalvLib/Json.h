#pragma once

#include <nlohmann/json.hpp>

namespace DalvLib {

// Objects keep their members in ascending byte order of the keys.
using json = nlohmann::json;

} // namespace DalvLib
