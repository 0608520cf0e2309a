#pragma once

#include "DalvLib/Span.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DalvLib::Input {

enum class AudioType : std::uint8_t {
    None = 0,    // no audio channels
    Unknown = 1, // sound essence not recognised as PCM
    Pcm = 2,
};

// Audio per frame and channel. The caller sizes every buffer with getAudioDataSize; a buffer of another
// size, or a list whose length is not the channel count, is refused. Failures throw ErrorValue.
class IAudioSource {
public:
    virtual ~IAudioSource() = default;

    // 0 when the clip has no audio.
    virtual std::uint16_t getAudioChannelCount() = 0;
    // One buffer per channel, in channel order.
    virtual void readAudio(std::uint64_t frame, span<span<std::uint8_t>> buffers) = 0;
    virtual void readAudioChannel(std::uint64_t frame, std::uint16_t channel, span<std::uint8_t> buffer) = 0;
    // Bytes of that channel's audio in that frame; may change from frame to frame.
    virtual std::size_t getAudioDataSize(std::uint64_t frame, std::uint16_t channel) = 0;
    virtual AudioType getAudioType() = 0;
    // A name per channel, in channel order, where the clip's metadata names it (UTF-8); empty where it does
    // not, and an empty list for a source that names none.
    virtual std::vector<std::string> getAudioChannelNames() { return {}; }
};

} // namespace DalvLib::Input
