#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <optional>

// What the colour panel asks of a look's operators. Pure functions; any thread.
namespace LookOperatorQueries {

std::optional<DalvLib::Sdk::Cdl> firstCdl(const DalvLib::Sdk::LookDescriptor& look);
// The look's first 3D LUT in place; null when it has none.
const DalvLib::Sdk::Lut3d* firstLut3d(const DalvLib::Sdk::LookDescriptor& look);
bool hasCustomDrt(const DalvLib::Sdk::LookDescriptor& look);

} // namespace LookOperatorQueries
