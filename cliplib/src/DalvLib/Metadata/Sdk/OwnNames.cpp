/*
 * Returns the names of two metadata elements and two properties as string literals, which live for
 * the whole program, so callers may keep the pointers.
 */
#include "DalvLib/Sdk/OwnNames.h"

namespace DalvLib::Sdk {

namespace Elements {
const char* videoPictureTrackDescriptor() noexcept { return "videoPictureTrackDescriptor"; }
const char* videoFrameCaptureSet() noexcept { return "videoFrameCaptureSet"; }
} // namespace Elements

namespace Properties {
const char* videoCodec() noexcept { return "videoCodec"; }
const char* pixelAspectRatio() noexcept { return "pixelAspectRatio"; }
} // namespace Properties

} // namespace DalvLib::Sdk
