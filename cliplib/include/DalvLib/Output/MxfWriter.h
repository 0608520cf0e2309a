#pragma once

#include "DalvLib/Output/IClipFileWriter.h"

#include <memory>
#include <string_view>

namespace DalvLib::Output {

// Writes one clip as one MXF file: the header from the static metadata, one content package per pushed
// coded frame (no decoding or encoding). Frame numbers run 0, 1, 2, ...; the static metadata object given
// to open must be passed to every push. Every operation holds the writer's mutex. Destroying an open
// writer finalises the file.
class MxfWriter : public IClipFileWriter {
public:
    explicit MxfWriter(std::string_view path);
    ~MxfWriter() override;
    MxfWriter(const MxfWriter&) = delete;
    MxfWriter& operator=(const MxfWriter&) = delete;

    DALV_CLIP_FILE_WRITER_OPERATIONS;

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
