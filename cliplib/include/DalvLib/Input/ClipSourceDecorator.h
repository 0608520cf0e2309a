#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <memory>

namespace DalvLib::Input {

// Forwards every operation unchanged to the wrapped source (shared with its other owners); derived
// decorators override what they change. A new interface operation needs a forwarding override here.
class ClipSourceDecorator : public IClipSource {
public:
    explicit ClipSourceDecorator(std::shared_ptr<IClipSource> source);
    ~ClipSourceDecorator() override;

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
    AudioType getAudioType() override;
    void readImage(std::uint64_t frame, span<std::uint8_t> buffer) override;
    std::size_t getImageSize(std::uint64_t frame) override;
    std::uint64_t getFrameCount() override;
    CodecFamily getCodecFamily() override;

protected:
    const std::shared_ptr<IClipSource>& source() const { return mSource; }

private:
    std::shared_ptr<IClipSource> mSource;
};

} // namespace DalvLib::Input
