#pragma once

#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/StaticMetadata.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace DalvQt {

// A one-frame clip without audio of a built-in example picture: RGB floats in the camera's log
// encoding, served from the embedded resources (":/images/<name>.rgbf") in place. Any thread.
class LookExampleClipSource : public DalvLib::Input::IClipSource {
public:
    enum class Example : std::uint8_t {
        Tonra3, // "LookExampleTonra3", 384 x 267, for zorv looks
        Tonra4, // "LookExampleTonra4", 384 x 264, for qvk4 and qvk4c looks
    };

    // NOT_FOUND when the embedded picture is missing or not of the example's size.
    explicit LookExampleClipSource(Example example);

    DalvLib::StaticMetadata getStaticMetadata() override;
    std::vector<DalvLib::DynamicMetadata> getAllDynamicMetadata(
        const DalvLib::Input::CancellationToken& token) override;
    // The one record whatever the frame.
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

    // Copies the picture when the buffer holds it; a smaller buffer gets nothing.
    void readImage(std::uint64_t frame, DalvLib::span<std::uint8_t> buffer) override;
    std::size_t getImageSize(std::uint64_t frame) override;
    std::uint64_t getFrameCount() override;
    // PixelImages: the render chain's own input path for decoded pictures.
    DalvLib::CodecFamily getCodecFamily() override;

private:
    const std::uint8_t* mPixels;
    std::size_t mImageSize;
    std::uint32_t mWidth;
    std::string mName;
    DalvLib::StaticMetadata mStaticMetadata;
};

} // namespace DalvQt
