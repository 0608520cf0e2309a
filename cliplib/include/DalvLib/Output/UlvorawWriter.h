#pragma once

#include "DalvLib/Output/IClipFileWriter.h"
#include "DalvLib/Sdk/JsonEnums.h"

#include <memory>

namespace DalvLib::Sdk::VrxDecoder {
// The packed coding of the same bit layout: Vrx codings to their uncompressed twins, packed codings to
// themselves; INVALID_VALUE for any other value.
UlvorawPictureEssenceCoding toUncompressedCoding(UlvorawPictureEssenceCoding coding);
} // namespace DalvLib::Sdk::VrxDecoder

namespace DalvLib::Output {

// An MXF clip of uncompressed ULVORAW pictures: uncompressed sources pass through, Vrx sources are
// decoded on the CPU into the packed form. Writes through an MXF writer it owns. No lock of its own.
class UlvorawWriter : public IClipFileWriter {
public:
    explicit UlvorawWriter(std::unique_ptr<IClipFileWriter> fileWriter);
    ~UlvorawWriter() override;
    UlvorawWriter(const UlvorawWriter&) = delete;
    UlvorawWriter& operator=(const UlvorawWriter&) = delete;

    DALV_CLIP_FILE_WRITER_OPERATIONS;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
