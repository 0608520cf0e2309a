#pragma once

#include "DalvLib/Input/IAudioSource.h"
#include "DalvLib/Input/IImageSource.h"
#include "DalvLib/Input/IMetadataSource.h"

#include <string_view>

namespace DalvLib::Input {

// A readable clip: metadata, audio and image by frame number. Sources check frame numbers against their
// frame count and never resize a caller's buffer. Failures throw ErrorValue.
class IClipSource : public IMetadataSource, public IAudioSource, public IImageSource {
public:
    // Everything of one frame: the image, the audio of every channel (an empty list asks for none) and the
    // frame's metadata, which overwrites the record.
    virtual void readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                           DynamicMetadata& metadata) = 0;
    // The path the source was opened with, valid while the source lives.
    virtual std::string_view getPath() const = 0;
};

} // namespace DalvLib::Input

// The declarations of every IClipSource operation, for the body of a source that implements them.
#define DALV_CLIP_SOURCE_OPERATIONS                                                                          \
    ::DalvLib::StaticMetadata getStaticMetadata() override;                                                  \
    std::vector<::DalvLib::DynamicMetadata> getAllDynamicMetadata(const ::DalvLib::Input::CancellationToken& token) \
        override;                                                                                            \
    ::DalvLib::DynamicMetadata getDynamicMetadata(std::uint64_t frame) override;                             \
    std::uint64_t getMetadataFrameCount() override;                                                          \
    bool hasStaticMetadata() override;                                                                       \
    void readFrame(std::uint64_t frame, ::DalvLib::span<std::uint8_t> image,                                 \
                   ::DalvLib::span<::DalvLib::span<std::uint8_t>> audio, ::DalvLib::DynamicMetadata& metadata) \
        override;                                                                                            \
    std::string_view getPath() const override;                                                               \
    std::uint16_t getAudioChannelCount() override;                                                           \
    void readAudio(std::uint64_t frame, ::DalvLib::span<::DalvLib::span<std::uint8_t>> buffers) override;    \
    void readAudioChannel(std::uint64_t frame, std::uint16_t channel, ::DalvLib::span<std::uint8_t> buffer)  \
        override;                                                                                            \
    std::size_t getAudioDataSize(std::uint64_t frame, std::uint16_t channel) override;                      \
    ::DalvLib::Input::AudioType getAudioType() override;                                                            \
    void readImage(std::uint64_t frame, ::DalvLib::span<std::uint8_t> buffer) override;                      \
    std::size_t getImageSize(std::uint64_t frame) override;                                                  \
    std::uint64_t getFrameCount() override;                                                                  \
    ::DalvLib::CodecFamily getCodecFamily() override
