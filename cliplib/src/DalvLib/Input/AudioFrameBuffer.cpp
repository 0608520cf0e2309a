/*
 * Sizes one zero-filled block for all audio of a frame, then cuts it into consecutive parts, one
 * per channel.
 */
#include "DalvLib/Input/AudioFrameBuffer.h"

#include "DalvLib/ErrorValue.h"


namespace DalvLib::Input {

AudioFrameBuffer::AudioFrameBuffer(IAudioSource& source, std::uint64_t frame)
{
    const std::uint16_t count = source.getAudioChannelCount();
    if (count == 0)
        return;
    std::vector<std::size_t> sizes(count);
    std::size_t total = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        sizes[i] = source.getAudioDataSize(frame, i);
        if (__builtin_add_overflow(total, sizes[i], &total))
            DALV_THROW(INVALID_VALUE, "Audio of frame " << frame << " is too large");
    }
    // The total is known before allocating because the channel entries point into this block,
    // which must not move afterwards. Sizes 4, 0 and 6 give 10 bytes with channels at offsets 0, 4
    // and 4.
    storage = std::make_unique<std::uint8_t[]>(total); // value-initialised: zero-filled
    channels.reserve(count);
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        channels.emplace_back(storage.get() + at, size);
        at += size;
    }
}

AudioFrameBuffer::~AudioFrameBuffer() = default;

} // namespace DalvLib::Input
