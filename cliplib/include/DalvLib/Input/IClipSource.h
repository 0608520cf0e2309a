#pragma once

#include "DalvLib/Input/IAudioSource.h"
#include "DalvLib/Input/IImageSource.h"
#include "DalvLib/Input/IMetadataSource.h"

#include <string_view>

namespace DalvLib::Input {

// A readable clip: metadata, audio and image by frame number. Sources check frame numbers against their
// frame count and never resize a caller's buffer. Failures throw ErrorValue.
class IClipSource : public IMetadataSource, public IAudioSource, public IImageSource {
public:
    // Everything of one frame: the image, the audio of every channel (an empty list asks for none) and the
    // frame's metadata, which overwrites the record.
    virtual void readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                           DynamicMetadata& metadata) = 0;
    // The path the source was opened with, valid while the source lives.
    virtual std::string_view getPath() const = 0;
};

} // namespace DalvLib::Input
