#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <memory>
#include <string_view>
#include <vector>

namespace DalvLib::Input {

// The clip source of QuickTime clips with ProRes video, over a QuicktimeReader. Frame numbers are
// checked against the clip; the per-frame metadata of every frame is cached by the first complete
// getAllDynamicMetadata. One thread at a time (the reader has one file position). Failures throw
// ErrorValue.
class QuicktimeSource : public IClipSource {
public:
    explicit QuicktimeSource(std::string_view path);
    ~QuicktimeSource() override;
    QuicktimeSource(const QuicktimeSource&) = delete;
    QuicktimeSource& operator=(const QuicktimeSource&) = delete;

    StaticMetadata getStaticMetadata() override;
    std::vector<DynamicMetadata> getAllDynamicMetadata(const CancellationToken& token) override;
    DynamicMetadata getDynamicMetadata(std::uint64_t frame) override;
    std::uint64_t getMetadataFrameCount() override;
    bool hasStaticMetadata() override;
    void readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                   DynamicMetadata& metadata) override;
    std::string_view getPath() const override;
    std::uint16_t getAudioChannelCount() override;
    void readAudio(std::uint64_t frame, span<span<std::uint8_t>> buffers) override;
    void readAudioChannel(std::uint64_t frame, std::uint16_t channel, span<std::uint8_t> buffer) override;
    std::size_t getAudioDataSize(std::uint64_t frame, std::uint16_t channel) override;
    void readImage(std::uint64_t frame, span<std::uint8_t> buffer) override;
    std::size_t getImageSize(std::uint64_t frame) override;
    std::uint64_t getFrameCount() override;
    CodecFamily getCodecFamily() override;
    AudioType getAudioType() override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Input
