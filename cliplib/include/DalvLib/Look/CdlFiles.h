#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ASC CDL documents ("urn:ASC:CDL:v1.01"): the first ColorCorrection's slope, offset, power
// (red, green, blue) and saturation. Stateless; callable from any thread.
namespace DalvLib::Look {

// Throws ErrorValue INVALID_FORMAT ("CDL: ...") for text it cannot read.
Sdk::Cdl readCdl(const char* text, std::size_t length);

// The XML text without a terminating zero; empty texts leave out the comment, the input
// description, the description and the ColorCorrection's id (which readers such as OpenColorIO
// select the correction by).
std::vector<std::uint8_t> writeCdl(const Sdk::Cdl& cdl, const std::string& writerName,
                                   const std::string& inputDescription, const std::string& description,
                                   const std::string& id);

} // namespace DalvLib::Look
