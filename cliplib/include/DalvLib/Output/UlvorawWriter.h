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

    void open(const StaticMetadata& clipMetadata) override;
    bool isOpen() const override;
    void push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image, span<const span<const std::uint8_t>> audio,
              DynamicMetadata& frameMetadata, const StaticMetadata& clipMetadata) override;
    std::vector<PixelFormat> supportedPixelFormats() const override;
    Platform platform() const override;
    bool isUnboxedOutput() const override;
    void close() override;
    void setPath(std::string_view path) override;
    std::string_view path() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
