#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Input/IAudioSource.h"
#include "DalvLib/Rational.h"
#include "DalvLib/Span.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Timecode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib::Input {

// A camera QuickTime clip: ProRes frames, a timecode track, PCM audio tracks, keys/ilst metadata and a
// per-frame metadata atom after every frame. The atom tree and sample tables are read once, at
// construction; the file stays open for the reader's life. Images and audio are copied as stored, except
// that big-endian PCM is swapped to little-endian while it is split into channels. One thread at a time.
// Failures throw ErrorValue (QUICKTIME_ERROR unless said otherwise).
class QuicktimeReader {
public:
    explicit QuicktimeReader(std::string_view path);
    ~QuicktimeReader();
    QuicktimeReader(const QuicktimeReader&) = delete;
    QuicktimeReader& operator=(const QuicktimeReader&) = delete;

    std::string_view getPath() const;
    const StaticMetadata& getStaticMetadata() const;
    std::uint64_t getFrameCount() const;
    Rational getFrameRate() const;

    std::uint32_t getImageSize(std::uint32_t frame);
    // The frame as stored, its size field and identifier included; the buffer must be getImageSize long.
    void readImage(std::uint32_t frame, span<std::uint8_t> buffer);
    void getDynamicMetadata(std::uint32_t frame, DynamicMetadata& out);
    // Audio, then image, then metadata.
    void readFrame(std::uint32_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                   DynamicMetadata& out);
    Timecode getTimecode(std::uint32_t frame) const;

    // Channels are numbered over all audio tracks, those of the first track first.
    std::uint32_t getAudioChannelCount() const;
    // A name per channel where a track's channel layout names it, empty where not; empty without any.
    std::vector<std::string> getAudioChannelNames() const;
    std::uint64_t getAudioDataSize(std::uint32_t frame, std::uint32_t channel) const;
    std::vector<std::uint64_t> getAudioDataSizes(std::uint32_t frame) const;
    // One buffer per channel, each getAudioDataSize long; samples come out little-endian.
    void readAudio(std::uint32_t frame, span<span<std::uint8_t>> buffers);
    void readAudioChannel(std::uint32_t frame, std::uint32_t channel, span<std::uint8_t> buffer);
    AudioType getAudioType() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Input
