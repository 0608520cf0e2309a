#pragma once

#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/FrameCaptureSet.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/PictureTrackDescriptor.h"
#include "DalvLib/Sdk/PixelFormatConverterParameters.h"

#include <string>
#include <string_view>

// XML forms of the records, written and parsed by the image SDK from the records' metadata elements.
// Instances: the raw, core and uncompressed picture track descriptors, both decoder parameters, the
// look, the pixel format converter parameters and the raw, core and uncompressed frame capture sets.
// Any thread; no state survives a call.
namespace DalvLib::Sdk {

// UNKNOWN_ERROR "to_xml failed" when the SDK writes no text; the element conversion's errors pass.
template <typename T>
std::string toXml(const T& record);

// The bytes go to the SDK unchanged (no terminator needed). UNKNOWN_ERROR with the SDK's message
// when it cannot parse them; the element conversion's errors pass through unchanged.
template <typename T>
T fromXml(std::string_view xml);

} // namespace DalvLib::Sdk
