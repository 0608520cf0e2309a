#pragma once

#include "DalvLib/Output/IClipFileWriter.h"

#include <memory>

namespace DalvLib::Output {

// An MXF clip of Vrx-coded ULVORAW pictures: Vrx sources pass through unchanged, packed uncompressed
// sources are encoded on the calling thread. Writes through an MXF writer it owns. No lock of its own.
class VrxWriter : public IClipFileWriter {
public:
    explicit VrxWriter(std::unique_ptr<IClipFileWriter> fileWriter);
    ~VrxWriter() override;
    VrxWriter(const VrxWriter&) = delete;
    VrxWriter& operator=(const VrxWriter&) = delete;

    // push: an encoded frame of a clip with CRC-32C checksums gets those of its source and of its Vrx
    // bytes.
    DALV_CLIP_FILE_WRITER_OPERATIONS;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
