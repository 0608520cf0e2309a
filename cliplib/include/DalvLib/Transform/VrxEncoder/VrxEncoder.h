#pragma once

#include "DalvLib/Sdk/JsonEnums.h"
#include "DalvLib/Span.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>
#include <memory>

namespace DalvLib::Sdk {

// The Vrx coding of a raw coding: 12bit and 12bit Vrx give 12bit Vrx, and so on. Throws ErrorValue
// INVALID_VALUE for the uncompressed coding and values above 6.
UlvorawPictureEssenceCoding toVrxEssenceCoding(UlvorawPictureEssenceCoding coding);

// Compresses the packed raw frames of one clip into Vrx frames, one frame per call on the caller's
// thread. One thread at a time; a failed encode leaves the encoder usable.
class VrxEncoder {
public:
    // Checks that the source clip can be encoded and sizes the output buffer for the worst case.
    // Throws ErrorValue.
    explicit VrxEncoder(const StaticMetadata& source);
    ~VrxEncoder();
    VrxEncoder(const VrxEncoder&) = delete;
    VrxEncoder& operator=(const VrxEncoder&) = delete;

    // The encoded frame inside the encoder's buffer, valid until the next encode or the encoder's
    // end. Throws ErrorValue for a frame of another size or a codec failure.
    span<const std::uint8_t> encode(span<const std::uint8_t> frame);

    // The metadata of the encoded clip: the source's with the Vrx video codec and coding.
    const StaticMetadata& outputMetadata() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk
