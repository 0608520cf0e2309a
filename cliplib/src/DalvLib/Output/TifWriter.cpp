#include "DalvLib/Output/TifWriter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/ToString.h"

#include <tiffio.h>

#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

namespace DalvLib::Output {

namespace {

// How one pixel format is laid out in memory and in the file.
struct TifLayout {
    PixelFormat format;
    std::uint32_t bytesPerSample;
    std::uint32_t imageChannels;
    std::uint32_t fileSamples;
    std::uint16_t sampleFormat;
    std::uint16_t photometric;
};

constexpr std::array<TifLayout, 11> kLayouts{{
    {PixelFormat::MonochromeUShort, 2, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
    {PixelFormat::MonochromeFloat, 4, 1, 1, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK},
    {PixelFormat::BayerGrbgUShort, 2, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
    {PixelFormat::BayerGbrgUShort, 2, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
    {PixelFormat::BayerBggrUShort, 2, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
    {PixelFormat::BayerRggbUShort, 2, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK},
    {PixelFormat::RgbaUShortInterleaved, 2, 4, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB},
    {PixelFormat::RgbaFloatInterleaved, 4, 4, 3, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB},
    {PixelFormat::RgbUShortInterleaved, 2, 3, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB},
    {PixelFormat::RgbFloatInterleaved, 4, 3, 3, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB},
    {PixelFormat::AYCbCrUShortInterleaved, 2, 4, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_YCBCR},
}};

const TifLayout* findLayout(PixelFormat format)
{
    for (const TifLayout& layout : kLayouts)
        if (layout.format == format)
            return &layout;
    return nullptr;
}

struct TiffCloser {
    void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

template <typename... Values> void setTag(TIFF* tif, ttag_t tag, const char* failure, Values... values)
{
    if (TIFFSetField(tif, tag, values...) != 1)
        throw ErrorValue(ResultCode::UNKNOWN_ERROR, failure, __FILE__, __LINE__);
}

} // namespace

struct TifWriter::Impl {
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const TifLayout* layout = nullptr;
    PixelFormat pixelFormat = PixelFormat::None;
    bool open = false;
    mutable std::mutex mutex;

    void writeFile(std::uint64_t frameNumber, ByteView<const std::uint8_t> data, std::uint64_t framePitch) const;
};

TifWriter::TifWriter(std::string_view path)
    : mImpl(std::make_unique<Impl>())
{
    mImpl->path = std::string(path);
}

TifWriter::~TifWriter() = default;

void TifWriter::open(const StaticMetadata& clipMetadata)
{
    const std::lock_guard lock(mImpl->mutex);
    if (mImpl->open)
        DALV_THROW(INVALID_STATE, "TifWriter: already open");
    if (!clipMetadata.application.pixelFormat)
        DALV_THROW(INVALID_VALUE, "TifWriter: missing pixel format");
    const PixelFormat format = *clipMetadata.application.pixelFormat;
    const Metadata::Dimensions& size = clipMetadata.imageSize.storedSize;
    const TifLayout* layout = findLayout(format);
    if (!layout)
        DALV_THROW(INVALID_VALUE, "TifWriter: Invalid pixel format: " << ToString(format));
    // TIFF sizes are 32-bit and an empty image has no scan line to write.
    constexpr std::int64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxSide || size.height > kMaxSide)
        DALV_THROW(INVALID_VALUE, "TifWriter: invalid image size: " << size.width << " x " << size.height);
    mImpl->pixelFormat = format;
    mImpl->width = static_cast<std::uint32_t>(size.width);
    mImpl->height = static_cast<std::uint32_t>(size.height);
    mImpl->layout = layout;
    mImpl->open = true;
}

bool TifWriter::isOpen() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->open;
}

void TifWriter::push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image, span<const span<const std::uint8_t>>,
    DynamicMetadata& frameMetadata, const StaticMetadata& clipMetadata)
{
    const std::lock_guard lock(mImpl->mutex);
    const Metadata::Dimensions& size = clipMetadata.imageSize.storedSize;
    if (size.width != mImpl->width || size.height != mImpl->height)
        DALV_THROW(INVALID_STATE, "Metadata (image dimensions) changed during clip!");
    if (!clipMetadata.application.pixelFormat || *clipMetadata.application.pixelFormat != mImpl->pixelFormat)
        DALV_THROW(INVALID_STATE, "Metadata (image pixel format) changed during clip!");
    const ByteView<const std::uint8_t> data = image ? image->constData() : ByteView<const std::uint8_t>{};
    mImpl->writeFile(frameNumber, data, frameMetadata.pitch);
}

void TifWriter::Impl::writeFile(
    std::uint64_t frameNumber, ByteView<const std::uint8_t> data, std::uint64_t framePitch) const
{
    if (!open)
        DALV_THROW(INVALID_STATE, "TifWriter push: file is closed");
    // Width, channels and sample bytes are at most 2^32, 4 and 4: the row sizes fit 64 bits.
    const std::uint64_t rowBytes = std::uint64_t{width} * layout->imageChannels * layout->bytesPerSample;
    const std::uint64_t fileRowBytes = std::uint64_t{width} * layout->fileSamples * layout->bytesPerSample;
    const std::uint64_t pitch = framePitch != 0 ? framePitch : rowBytes;
    std::uint64_t expected = 0;
    if (__builtin_mul_overflow(pitch, std::uint64_t{height}, &expected))
        DALV_THROW(INVALID_VALUE, "TifWriter push: pitch " << pitch << " x height " << height << " overflows");
    if (data.size != expected)
        DALV_THROW(INVALID_VALUE, "TifWriter push: imageData size invalid: " << data.size << ", expected " << expected);
    // A shorter pitch would let the last rows run past the data.
    if (pitch < rowBytes)
        DALV_THROW(INVALID_VALUE, "TifWriter push: pitch " << pitch << " is below the row size " << rowBytes);

    const std::string fileName = IoUtils::expandFilePattern(path.c_str(), static_cast<std::int64_t>(frameNumber));
    TiffHandle tif(TIFFOpen(fileName.c_str(), "w"));
    if (!tif)
        DALV_THROW(FILE_IO_ERROR, "Failed to open output TIFF file: " << fileName << ".");
    TIFF* t = tif.get();
    setTag(t, TIFFTAG_IMAGEWIDTH, "Failed to set TIFFTAG_IMAGEWIDTH.", width);
    setTag(t, TIFFTAG_IMAGELENGTH, "Failed to set TIFFTAG_IMAGELENGTH.", height);
    setTag(t, TIFFTAG_PLANARCONFIG, "Failed to set TIFFTAG_PLANARCONFIG.", PLANARCONFIG_CONTIG);
    setTag(t, TIFFTAG_COMPRESSION, "Failed to set TIFFTAG_COMPRESSION.", COMPRESSION_NONE);
    setTag(t, TIFFTAG_ORIENTATION, "Failed to set TIFFTAG_ORIENTATION.", ORIENTATION_TOPLEFT);
    setTag(t, TIFFTAG_BITSPERSAMPLE, "Failed to set TIFFTAG_BITSPERSAMPLE.", layout->bytesPerSample * 8);
    setTag(t, TIFFTAG_SAMPLEFORMAT, "Failed to set TIFFTAG_SAMPLEFORMAT.", unsigned{layout->sampleFormat});
    setTag(t, TIFFTAG_SAMPLESPERPIXEL, "Failed to set TIFFTAG_SAMPLESPERPIXEL.", layout->fileSamples);
    setTag(t, TIFFTAG_PHOTOMETRIC, "Failed to set TIFFTAG_PHOTOMETRIC.", unsigned{layout->photometric});
    if (layout->photometric == PHOTOMETRIC_YCBCR)
        setTag(t, TIFFTAG_YCBCRSUBSAMPLING, "Failed to set TIFFTAG_PHOTOMETRIC.", 1, 1);
    setTag(t, TIFFTAG_ROWSPERSTRIP, "Failed to set TIFFTAG_ROWSPERSTRIP.",
        TIFFDefaultStripSize(t, static_cast<std::uint32_t>(-1)));

    // The alpha sample goes: the last of rgba, the first (one ushort) of aycbcr.
    const bool repack = layout->imageChannels != layout->fileSamples;
    const std::size_t skip = layout->photometric == PHOTOMETRIC_YCBCR ? 2 : 0;
    const std::size_t pixelIn = std::size_t{layout->imageChannels} * layout->bytesPerSample;
    const std::size_t pixelOut = std::size_t{layout->fileSamples} * layout->bytesPerSample;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fileRowBytes), 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* source = data.ptr + std::uint64_t{y} * pitch;
        if (repack) {
            for (std::uint32_t x = 0; x < width; ++x)
                std::memcpy(row.data() + std::size_t{x} * pixelOut, source + skip + std::size_t{x} * pixelIn, pixelOut);
        } else {
            std::memcpy(row.data(), source, row.size());
        }
        if (TIFFWriteScanline(t, row.data(), y, 0) != 1)
            DALV_THROW(UNKNOWN_ERROR, "Failed to write scan line.");
    }
    // The directory is written here, so that a failure is reported rather than lost in the close.
    if (TIFFFlush(t) != 1)
        DALV_THROW(FILE_IO_ERROR, "Failed to write output TIFF file: " << fileName << ".");
}

std::vector<PixelFormat> TifWriter::supportedPixelFormats() const
{
    using F = PixelFormat;
    return {F::RgbUShortInterleaved, F::RgbaUShortInterleaved, F::RgbFloatInterleaved, F::RgbaFloatInterleaved,
        F::MonochromeFloat, F::BayerRggbUShort, F::BayerBggrUShort, F::BayerGbrgUShort, F::BayerGrbgUShort,
        F::MonochromeUShort, F::AYCbCrUShortInterleaved};
}

Platform TifWriter::platform() const
{
    return Platform::CPU;
}

bool TifWriter::isUnboxedOutput() const
{
    return false;
}

void TifWriter::close()
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->open = false;
}

void TifWriter::setPath(std::string_view path)
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->path = std::string(path);
}

std::string_view TifWriter::path() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->path;
}

} // namespace DalvLib::Output
