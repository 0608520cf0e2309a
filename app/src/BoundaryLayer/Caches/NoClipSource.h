#pragma once

#include "DalvLib/Input/IClipSource.h"

namespace DalvQt {

// Stands in for the clip of an ExtendedClipSource that has none: every operation throws
// DalvQtErrorValue INVALID_STATE naming the operation.
class NoClipSource : public DalvLib::Input::IClipSource {
public:
    DalvLib::StaticMetadata getStaticMetadata() override;
    std::vector<DalvLib::DynamicMetadata> getAllDynamicMetadata(const DalvLib::Input::CancellationToken& token) override;
    DalvLib::DynamicMetadata getDynamicMetadata(std::uint64_t frame) override;
    std::uint64_t getMetadataFrameCount() override;
    bool hasStaticMetadata() override;
    void readFrame(std::uint64_t frame, DalvLib::span<std::uint8_t> image,
                   DalvLib::span<DalvLib::span<std::uint8_t>> audio, DalvLib::DynamicMetadata& metadata) override;
    std::string_view getPath() const override;
    std::uint16_t getAudioChannelCount() override;
    void readAudio(std::uint64_t frame, DalvLib::span<DalvLib::span<std::uint8_t>> buffers) override;
    void readAudioChannel(std::uint64_t frame, std::uint16_t channel, DalvLib::span<std::uint8_t> buffer) override;
    std::size_t getAudioDataSize(std::uint64_t frame, std::uint16_t channel) override;
    DalvLib::Input::AudioType getAudioType() override;
    void readImage(std::uint64_t frame, DalvLib::span<std::uint8_t> buffer) override;
    std::size_t getImageSize(std::uint64_t frame) override;
    std::uint64_t getFrameCount() override;
    DalvLib::CodecFamily getCodecFamily() override;
};

} // namespace DalvQt
