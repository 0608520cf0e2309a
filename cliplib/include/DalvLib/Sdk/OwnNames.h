#pragma once

// The library's own element and property names used beside the image SDK's name functions. Each
// returns a zero-terminated text that lives for the whole process; any thread.
namespace DalvLib::Sdk {

namespace Elements {
const char* videoPictureTrackDescriptor() noexcept;
const char* videoFrameCaptureSet() noexcept;
} // namespace Elements

namespace Properties {
const char* videoCodec() noexcept;
const char* pixelAspectRatio() noexcept;
} // namespace Properties

} // namespace DalvLib::Sdk
