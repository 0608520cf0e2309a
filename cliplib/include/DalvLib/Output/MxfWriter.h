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

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
