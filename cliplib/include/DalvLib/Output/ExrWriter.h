#pragma once

#include "DalvLib/Output/IClipFileWriter.h"
#include "DalvLib/ToString.h"

#include <memory>
#include <string_view>

namespace DalvLib::Output {

// Writes every pushed frame as one single-part scan-line OpenEXR file carrying the clip's and the frame's
// metadata as attributes. Takes 32-bit float Y, RGB or RGBA pixels at their processed size (unboxed) and
// stores half (default) or float channels. The path may hold a frame-number pattern ("%07d"); a path
// without one is replaced by every push. A file is encoded in memory and appears under its name only
// when complete: nothing is left behind by a failed push. Every operation but the constant ones holds
// the writer's lock; failures throw ErrorValue.
class ExrWriter : public IClipFileWriter {
public:
    explicit ExrWriter(std::string_view path);
    ~ExrWriter() override;
    ExrWriter(const ExrWriter&) = delete;
    ExrWriter& operator=(const ExrWriter&) = delete;

    // Stores the compression, then the data type (f16 or f32; INVALID_FORMAT for u16). Used from the next push.
    void setOutputFormat(ExrCompression compression, DataType dataType);
    ExrCompression compression() const;

    // push: the audio is ignored; a frame pitch of 0 means rows without gaps.
    DALV_CLIP_FILE_WRITER_OPERATIONS;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
