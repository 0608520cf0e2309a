#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <memory>
#include <string_view>

namespace DalvLib::Input {

// A clip stored as one file per frame: raw frames (".qrv") or Vrx frames (".qrx"), numbered in their
// names. The path is a folder (its first frame file is the model of the pattern), a file pattern with one
// "%0Nd" conversion, or one existing frame file. Images are handed out as stored; static metadata come
// from the header of the first readable frame, per-frame metadata from each frame's header. No audio.
// Frame reads may run on several threads; the first getStaticMetadata call and a getAllDynamicMetadata
// call that fills the list must not overlap with other calls. Failures throw ErrorValue.
class QrvSource : public IClipSource {
public:
    // quiet suppresses the warning about skipped unreadable first frames.
    QrvSource(std::string_view path, bool quiet);
    ~QrvSource() override;

    StaticMetadata getStaticMetadata() override;
    std::vector<DynamicMetadata> getAllDynamicMetadata(const CancellationToken& token) override;
    DynamicMetadata getDynamicMetadata(std::uint64_t frame) override;
    std::uint64_t getMetadataFrameCount() override;
    bool hasStaticMetadata() override;
    void readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                   DynamicMetadata& metadata) override;
    // The file pattern (or the single file, with '%' written "%%").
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
