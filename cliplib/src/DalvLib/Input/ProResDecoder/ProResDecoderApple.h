#pragma once

#include "DalvLib/IMemBlock.h"
#include "DalvLib/Metadata/VideoCodec.h"

#include <cstdint>
#include <memory>

namespace DalvLib::Input {

// Decodes ProRes frames of one video codec through the platform's decompression session into
// 'y416' pixels (per pixel A, Y', Cb, Cr, 16 bits each), keeping the session and the output buffer
// while the frame size stays the same. One thread at a time.
class ProResDecoderApple {
public:
    // Throws ErrorValue INVALID_VALUE "Unexpected video codec value" for a codec that is not ProRes.
    explicit ProResDecoderApple(Metadata::VideoCodec codec);
    ~ProResDecoderApple();
    ProResDecoderApple(const ProResDecoderApple&) = delete;
    ProResDecoderApple& operator=(const ProResDecoderApple&) = delete;

    // The decoded image of the coded frame: height rows of the platform's row length (at least
    // width x 8 bytes). Valid until the next decode or the decoder's destruction. Only the frame's
    // bytes are read, not copied. Throws ErrorValue INVALID_STATE, leaving the session as it was.
    ByteView<const std::uint8_t> decode(std::int32_t width, std::int32_t height, const IMemBlock& frame);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Input
