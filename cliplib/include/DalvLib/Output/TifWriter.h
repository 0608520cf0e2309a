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

    void open(const StaticMetadata& clipMetadata) override;
    bool isOpen() const override;
    // The audio is ignored; a frame pitch of 0 means rows without gaps.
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
