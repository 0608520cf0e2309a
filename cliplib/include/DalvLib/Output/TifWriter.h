#pragma once

#include "DalvLib/Output/IClipFileWriter.h"

#include <memory>
#include <string_view>

namespace DalvLib::Output {

// Writes every pushed frame as one uncompressed single-image TIFF file: 16-bit unsigned or 32-bit float
// samples, alpha dropped, Bayer mosaics as grey. The path may hold a frame-number pattern ("%07d"); a
// path without one is replaced by every push. Each push writes and closes its file before it returns.
// Every operation but the constant ones holds the writer's lock; failures throw ErrorValue.
class TifWriter : public IClipFileWriter {
public:
    explicit TifWriter(std::string_view path);
    ~TifWriter() override;
    TifWriter(const TifWriter&) = delete;
    TifWriter& operator=(const TifWriter&) = delete;

    // push: the audio is ignored; a frame pitch of 0 means rows without gaps.
    DALV_CLIP_FILE_WRITER_OPERATIONS;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
