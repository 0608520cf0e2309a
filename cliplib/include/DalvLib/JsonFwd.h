#pragma once

#include <nlohmann/json_fwd.hpp>

namespace DalvLib {

// The JSON value type for declarations; code that builds or reads values includes DalvLib/Json.h.
using json = nlohmann::json;

} // namespace DalvLib
