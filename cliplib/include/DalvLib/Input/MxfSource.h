#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib::Input {

// The clip source of MXF clips, over an MxfReader. Frame numbers are checked against the clip; the
// per-frame metadata of every frame is cached by the first complete getAllDynamicMetadata. The metadata
// operations of one source run on one thread at a time; frame, picture and audio reads may run on
// several. cancelRecovery may be called while another thread runs recover. Failures throw ErrorValue.
class MxfSource : public IClipSource {
public:
    explicit MxfSource(std::string_view path);
    ~MxfSource() override;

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

    std::vector<std::string> getUnknownPrimerPackEntries();
    bool needsRecovery();
    void recover();
    void recover(std::function<void(std::string_view, float)> progress);
    void cancelRecovery();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// The MXF library's version, "major.minor.patch.build".
std::string getMxfLibraryVersion();

} // namespace DalvLib::Input
