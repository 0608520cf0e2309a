#pragma once

#include "DalvLib/Output/IClipSink.h"

#include <string_view>

namespace DalvLib::Output {

// A sink that writes files: an output path, or for frame and channel writers a frame-number pattern.
class IClipFileWriter : public IClipSink {
public:
    ~IClipFileWriter() override;
    virtual void setPath(std::string_view path) = 0;
    virtual std::string_view path() const = 0;
};

} // namespace DalvLib::Output

// The declarations of every IClipFileWriter operation, for the body of a writer that implements them.
#define DALV_CLIP_FILE_WRITER_OPERATIONS                                                                    \
    void open(const ::DalvLib::StaticMetadata& clipMetadata) override;                                      \
    bool isOpen() const override;                                                                           \
    void push(std::uint64_t frameNumber, std::shared_ptr<::DalvLib::IMemBlock> image,                       \
              ::DalvLib::span<const ::DalvLib::span<const std::uint8_t>> audio,                             \
              ::DalvLib::DynamicMetadata& frameMetadata, const ::DalvLib::StaticMetadata& clipMetadata) override; \
    std::vector<::DalvLib::PixelFormat> supportedPixelFormats() const override;                             \
    ::DalvLib::Platform platform() const override;                                                          \
    bool isUnboxedOutput() const override;                                                                  \
    void close() override;                                                                                  \
    void setPath(std::string_view path) override;                                                           \
    std::string_view path() const override
