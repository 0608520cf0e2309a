#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Input/IAudioSource.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Span.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Timecode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib::Input {

// One MXF clip read through the MXF library: static and per-frame metadata, coded pictures, audio, and
// the recovery of a recording that was cut short. Every read is positional, so frame, picture and audio
// reads may run on several threads; the first getStaticMetadata (or readFrame) must complete before the
// reader is shared. cancelRecovery may be called from any thread while recover runs. A clip that needs
// recovery refuses everything but needsRecovery, recover, cancelRecovery and getPath. Failures throw
// ErrorValue; buffers are never resized (size them with getImageSize and getAudioDataSize).
class MxfReader {
public:
    using ProgressFunction = std::function<void(std::string_view message, float progress)>;

    explicit MxfReader(std::string_view path);
    MxfReader(MxfReader&& other) noexcept;
    MxfReader& operator=(MxfReader&& other) noexcept;
    MxfReader(const MxfReader&) = delete;
    MxfReader& operator=(const MxfReader&) = delete;
    ~MxfReader();

    bool needsRecovery() const;
    void recover();
    // The function receives the library's messages and its progress fraction (1.0 at the end).
    void recover(ProgressFunction progress);
    void cancelRecovery();

    // Built on the first call, then the same record while the reader lives.
    const StaticMetadata& getStaticMetadata();
    std::uint64_t getFrameCount();
    // Overwrites out with the frame's metadata, PTP timestamp and timecode; reads no essence.
    void getDynamicMetadata(std::uint64_t frame, DynamicMetadata& out);
    // Picture, the audio of every stream (an empty list asks for none) and metadata from one read.
    void readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                   DynamicMetadata& out);
    std::size_t getImageSize(std::uint64_t frame);
    void readImage(std::uint64_t frame, span<std::uint8_t> buffer);
    // buffer.size() bytes of the frame's picture from `offset` on; the range must lie within the picture.
    void readImagePart(std::uint64_t frame, std::uint64_t offset, span<std::uint8_t> buffer);
    std::uint16_t getAudioChannelCount();
    // A name per sound stream from its channel label (the tag name, else the tag symbol), UTF-8; empty for a
    // stream without a label or with a malformed one (the library logs it), an empty list without names.
    std::vector<std::string> getAudioChannelNames();
    std::size_t getAudioDataSize(std::uint64_t frame, std::uint16_t channel);
    std::vector<std::size_t> getAudioDataSizes(std::uint64_t frame);
    void readAudio(std::uint64_t frame, span<span<std::uint8_t>> buffers);
    void readAudioChannel(std::uint64_t frame, std::uint16_t channel, span<std::uint8_t> buffer);
    CodecFamily getCodecFamily();
    AudioType getAudioType();
    Timecode getTimecode(std::uint64_t frame);
    // Primer-pack labels the library does not know, at most 100.
    std::vector<std::string> getUnknownPrimerPackEntries();
    std::string_view getPath() const;

private:
    struct Impl;
    // The first guard: a moved-from reader is not open.
    Impl& impl() const;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Input
