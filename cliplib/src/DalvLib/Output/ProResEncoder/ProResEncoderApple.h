#pragma once

#include "DalvLib/IMemBlock.h"
#include "DalvLib/Metadata/VideoCodec.h"
#include "DalvLib/Sdk/ColorSpace.h"

#include <cstdint>
#include <memory>

namespace DalvLib::Output {

// Encodes 'y416' images (per pixel A, Y', Cb, Cr, 16 bits each) into ProRes frames of one video codec
// through the platform's compression session, in software, every frame a key frame with opaque
// alpha. The session is kept while the frame size stays the same. One thread at a time.
class ProResEncoderApple {
public:
    // Throws ErrorValue INVALID_VALUE "Unexpected video codec value" for a codec that is not ProRes.
    explicit ProResEncoderApple(Metadata::VideoCodec codec);
    ~ProResEncoderApple();
    ProResEncoderApple(const ProResEncoderApple&) = delete;
    ProResEncoderApple& operator=(const ProResEncoderApple&) = delete;

    // Rec.2020 primaries select the BT.2020 Y'CbCr matrix, anything else BT.709; used from the next
    // session on (the first frame or a change of frame size).
    void setColorSpace(const Sdk::ColorSpace& colorSpace);

    // The encoded frame, valid until the next encode. The image holds height rows of bytesPerRow bytes
    // (at least width x 8). Throws ErrorValue: INVALID_VALUE "Image data too small", INVALID_STATE
    // for a failure of the platform codec (the session stays as it was).
    ByteView<const std::uint8_t> encode(std::int32_t width, std::int32_t height, std::uint32_t bytesPerRow,
                                        const IMemBlock& image);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
