#pragma once

#include "DalvLib/Metadata/VideoCodec.h"
#include "DalvLib/Output/IClipFileWriter.h"

#include <memory>

namespace DalvLib::Output {

// An MXF clip of ProRes pictures encoded from rendered 16-bit AYCbCr images (letterboxed to the output
// size); the clip's metadata is rewritten to describe coded ProRes essence. Writes through an MXF writer
// it owns. No lock of its own; encoding runs on the calling thread.
class ProResWriter : public IClipFileWriter {
public:
    // INVALID_VALUE "Unexpected video codec value" for a codec that is not ProRes, INVALID_ARGUMENT for
    // a null writer.
    ProResWriter(std::unique_ptr<IClipFileWriter> fileWriter, Metadata::VideoCodec videoCodec);
    ~ProResWriter() override;
    ProResWriter(const ProResWriter&) = delete;
    ProResWriter& operator=(const ProResWriter&) = delete;

    // push: a frame pitch of 0 means rows of width x 8 bytes. In a clip with CRC-32C checksums every
    // frame gets the checksum of its ProRes bytes.
    DALV_CLIP_FILE_WRITER_OPERATIONS;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
