#pragma once

#include "DalvLib/Output/IClipFileWriter.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace DalvLib::Output {

// Writes a clip's audio as mono PCM WAV files, one per channel, each filled with the raw (little-endian)
// sample bytes of every pushed frame in order; images are ignored. A path without a channel pattern gets
// "%02d" before its extension when the clip has several channels. The files are written beside their
// names and appear under them at close, once their headers are in place; a failed write or close
// removes them all. Every operation but the constant ones holds the writer's lock; failures throw
// ErrorValue.
class WavWriter : public IClipFileWriter {
public:
    // Channel 255: one file per channel of the clip; any other value: one file of the first channel.
    WavWriter(std::string_view path, std::uint8_t channel);
    // Closes an open writer; a failure is logged and leaves no file.
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // push: frames must follow each other; one byte span per file, in channel order.
    DALV_CLIP_FILE_WRITER_OPERATIONS;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
