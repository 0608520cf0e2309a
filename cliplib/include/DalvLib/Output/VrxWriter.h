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

    void open(const StaticMetadata& clipMetadata) override;
    bool isOpen() const override;
    // An encoded frame of a clip with CRC-32C checksums gets those of its source and of its Vrx bytes.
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
