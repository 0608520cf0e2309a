#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>
#include <string_view>

namespace DalvLib::Input {

// A clip opened for reading. This is the part of the clip source interface that the file helpers use;
// the clip input adds the frame, image and audio operations. Failures throw ErrorValue.
class IClipSource {
public:
    virtual ~IClipSource();
    virtual StaticMetadata getStaticMetadata() = 0;
    virtual DynamicMetadata getDynamicMetadata(std::uint64_t frame) = 0;
    virtual CodecFamily getCodecFamily() = 0;
    // The path the source was opened with, valid while the source lives.
    virtual std::string_view getPath() const = 0;
};

} // namespace DalvLib::Input
