/*
 * Writes each pushed frame as its own OpenEXR file. open checks the clip's pixel format and size
 * and fixes the channel layout; push then builds the header, converts the samples if needed,
 * encodes into a memory image and writes that image to disk. The image and the conversion buffer
 * are reused between frames, and one mutex guards all state, so frames are handled one at a time.
 * setOutputFormat and setPath may be called between frames and apply from the next push.
 */
#include "DalvLib/Output/ExrWriter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/FileWriter.h"
#include "DalvLib/PoolStl.h"
#include "Metadata/Converter/ExrMetadataConverter.h"
#include "Output/ExrFileOstream.h"
#include "Output/PendingFile.h"

#include <DalvCpus/AvailableCpus.h>
#include <Imath/half.h>
#include <OpenEXR/Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>

#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace DalvLib::Output {

namespace {

constexpr std::size_t kInitialImageBytes = 0x3000000; // 48 MiB

// Maps a pixel format to its OpenEXR channels. names[c] belongs to the c-th sample within a pixel,
// and only the first channels entries are set; the rest are null and must not be read.
struct ExrLayout {
    PixelFormat format;
    std::uint32_t channels;
    std::array<const char*, 4> names;
};

constexpr std::array<ExrLayout, 3> kLayouts{{
    {PixelFormat::MonochromeFloat, 1, {"Y", nullptr, nullptr, nullptr}},
    {PixelFormat::RgbFloatInterleaved, 3, {"R", "G", "B", nullptr}},
    {PixelFormat::RgbaFloatInterleaved, 4, {"R", "G", "B", "A"}},
}};

// Returns a pointer into the constant table, so it stays valid for the whole run, or null for a
// format that cannot be written.
const ExrLayout* findLayout(PixelFormat format)
{
    for (const ExrLayout& layout : kLayouts)
        if (layout.format == format)
            return &layout;
    return nullptr;
}

int availableThreads() { return static_cast<int>(DalvCpus::availableCpus()); }

// OpenEXR compresses line blocks on its global pool; sized once per process.
void setUpExrThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int wanted = availableThreads();
        // The global thread count is shared by all OpenEXR users in the process. A different count
        // afterwards is only logged, since encoding works with fewer threads too.
        Imf::setGlobalThreadCount(wanted);
        if (Imf::globalThreadCount() != wanted)
            DALV_LOG(Warning, "OpenEXR runs " << Imf::globalThreadCount() << " threads, not " << wanted);
    });
}

} // namespace

// State behind the writer. The public methods take the mutex and the Impl methods expect it to be
// held; std::mutex is not recursive, so Impl code must not call back into a locking method of
// ExrWriter.
struct ExrWriter::Impl {
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Points into kLayouts; it is set before open becomes true, so push can use it without a null
    // check.
    const ExrLayout* layout = nullptr;
    // Must stay in step with dataType: 2 for F16 and 4 for F32. Strides and channel offsets are
    // computed from it.
    std::uint32_t outputBytesPerSample = 2;
    PixelFormat pixelFormat = PixelFormat::None;
    DataType dataType = DataType::F16;
    ExrCompression compression = ExrCompression::Uncompressed;
    bool open = false;
    mutable std::mutex mutex;
    StaticMetadata metadata;
    ExrMemoryImage image;
    FileWriter fileWriter;
    // Half samples or realigned floats, rows without gaps; grows only.
    std::vector<std::uint8_t> conversion;

    // Left untouched until a frame is encoded into it.
    Impl()
    {
        image.buffer = std::make_unique_for_overwrite<char[]>(kInitialImageBytes);
        image.capacity = kInitialImageBytes;
    }

    void push(std::uint64_t frameNumber, ByteView<const std::uint8_t> data, const DynamicMetadata& dm,
              const StaticMetadata& sm);
    void encode(const std::string& fileName, const Imf::Header& header, const Imf::FrameBuffer& frameBuffer);
    void writeFile(const std::string& fileName);
};

ExrWriter::ExrWriter(std::string_view path) : mImpl(std::make_unique<Impl>())
{
    mImpl->path = std::string(path);
}

ExrWriter::~ExrWriter() = default;

// Only the two floating-point types pass; U16 throws INVALID_FORMAT.
void ExrWriter::setOutputFormat(ExrCompression compression, DataType dataType)
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->compression = compression;
    if (dataType != DataType::F16 && dataType != DataType::F32)
        DALV_THROW(INVALID_FORMAT, "Unsupported data type " << ToString(dataType) << " for writing exr.");
    mImpl->dataType = dataType;
    mImpl->outputBytesPerSample = dataType == DataType::F16 ? 2 : 4;
}

ExrCompression ExrWriter::compression() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->compression;
}

// Creates no file yet, as each push makes its own. A second open without close throws
// INVALID_STATE. The open flag is set only after all checks have passed, so a rejected clip leaves
// the writer closed.
void ExrWriter::open(const StaticMetadata& sm)
{
    const std::lock_guard lock(mImpl->mutex);
    Impl& w = *mImpl;
    if (w.open)
        DALV_THROW(INVALID_STATE, "ExrWriter: already open");
    if (!sm.application.pixelFormat)
        DALV_THROW(INVALID_VALUE, "ExrWriter: missing pixel format");
    const PixelFormat format = *sm.application.pixelFormat;
    const Metadata::Dimensions& size = sm.imageSize.storedSize;
    w.pixelFormat = format;
    w.metadata = sm;
    const ExrLayout* layout = findLayout(format);
    if (!layout)
        DALV_THROW(INVALID_VALUE, "ExrWriter: Unsupported pixel format: " << ToString(format));
    // OpenEXR windows are 32-bit signed boxes, and an empty picture has no scan line.
    constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();
    // Checked before the casts to 32 bits below, which would otherwise hide a negative or too
    // large value.
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxSide || size.height > kMaxSide)
        DALV_THROW(INVALID_VALUE, "ExrWriter: invalid image size: " << size.width << " x " << size.height);
    w.width = static_cast<std::uint32_t>(size.width);
    w.height = static_cast<std::uint32_t>(size.height);
    w.layout = layout;
    w.open = true;
    setUpExrThreads();
}

bool ExrWriter::isOpen() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->open;
}

// Holds the lock for the whole frame, including the disk write, because the encoding buffers are
// shared. A null image is replaced by a default view and not dereferenced.
void ExrWriter::push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image, span<const span<const std::uint8_t>>,
                     DynamicMetadata& frameMetadata, const StaticMetadata& clipMetadata)
{
    const std::lock_guard lock(mImpl->mutex);
    const ByteView<const std::uint8_t> data = image ? image->constData() : ByteView<const std::uint8_t>{};
    mImpl->push(frameNumber, data, frameMetadata, clipMetadata);
}

void ExrWriter::Impl::push(std::uint64_t frameNumber, ByteView<const std::uint8_t> data, const DynamicMetadata& dm,
                           const StaticMetadata& sm)
{
    if (!open)
        DALV_THROW(INVALID_STATE, "ExrWriter push: file is closed");
    if (path.empty())
        DALV_THROW(INVALID_STATE, "ExrWriter push: no file path defined");
    // The frame's clip metadata serves only this size check; the header below is filled from the
    // metadata stored by open.
    if (sm.imageSize.storedSize.width != width || sm.imageSize.storedSize.height != height)
        DALV_THROW(INVALID_STATE, "Metadata (image dimensions) changed during clip!");

    Imf::Header header(static_cast<int>(width), static_cast<int>(height), 1.0f, Imath::V2f(0, 0), 1.0f,
                       Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
    ExrMetadataConverter::toExrHeader(header, metadata, dm, frameNumber);
    // The number is used directly as OpenEXR's own, so the values of ExrCompression must keep
    // matching Imf::Compression from 0 to 9. Setting it after toExrHeader makes it replace the ZIP
    // default given to the constructor.
    if (static_cast<unsigned>(compression) > 9)
        DALV_THROW(INVALID_VALUE, "Unknown compression type." << static_cast<unsigned>(compression));
    header.compression() = static_cast<Imf::Compression>(compression);

    // Width is below 2^31 and at most 4 samples of 4 bytes: the row fits 64 bits.
    const std::uint64_t rowBytes = std::uint64_t{width} * layout->channels * 4;
    // A pitch of 0 means rows without gaps. For 1920 x 1080 RGB floats a row is 1920 * 3 * 4 =
    // 23040 bytes, and the frame needs 23040 * 1080 = 24883200 bytes.
    const std::uint64_t pitch = dm.pitch != 0 ? dm.pitch : rowBytes;
    if (pitch < rowBytes)
        DALV_THROW(INVALID_VALUE, "ExrWriter push: pitch " << pitch << " is below the row size " << rowBytes);
    std::uint64_t needed = 0;
    // The pitch comes with the frame and can be any size; a wrapped product would let a short
    // buffer pass the next check. The last row must have its full pitch as well.
    if (__builtin_mul_overflow(pitch, std::uint64_t{height}, &needed))
        DALV_THROW(INVALID_VALUE, "ExrWriter push: pitch " << pitch << " x height " << height << " overflows");
    if (data.size < needed)
        DALV_THROW(INVALID_VALUE, "ExrWriter push: imageData size too small: " << data.size << ", expected " << needed);
    const std::string fileName = IoUtils::expandFilePattern(path.c_str(), static_cast<std::int64_t>(frameNumber));

    const std::size_t channels = layout->channels;
    const Imf::PixelType type = dataType == DataType::F16 ? Imf::HALF : Imf::FLOAT;
    for (std::size_t c = 0; c < channels; ++c)
        header.channels().insert(layout->names[c], Imf::Channel(type));

    // Floats go to OpenEXR straight from the caller's rows when they are aligned; anything else is
    // first converted (half) or copied (float) into gapless rows.
    const bool direct = type == Imf::FLOAT && pitch % alignof(float) == 0 &&
                        reinterpret_cast<std::uintptr_t>(data.ptr) % alignof(float) == 0;
    const char* base = reinterpret_cast<const char*>(data.ptr);
    // Strides for the direct case, where the samples are 4-byte floats and the rows keep the
    // caller's pitch. The branch below replaces them when the conversion buffer is used.
    std::size_t xStride = channels * 4;
    std::size_t yStride = static_cast<std::size_t>(pitch);
    if (!direct) {
        // Converted rows are packed: 1920 RGB pixels as halves take 1920 * 3 * 2 = 11520 bytes.
        const std::size_t outRow = static_cast<std::size_t>(width) * channels * outputBytesPerSample;
        if (conversion.size() < outRow * height)
            conversion.assign(outRow * height, 0);
        std::uint8_t* out = conversion.data();
        const std::uint8_t* in = data.ptr;
        const std::size_t samples = static_cast<std::size_t>(width) * channels;
        const bool toHalf = type == Imf::HALF;
        // Each call reads and writes only its own row, so the rows can run in parallel without
        // locking. The pointers and sizes are captured by value.
        const auto convertRow = [=](std::uint32_t y) {
            const std::uint8_t* src = in + std::uint64_t{y} * pitch;
            std::uint8_t* dst = out + std::size_t{y} * outRow;
            if (!toHalf) {
                std::memcpy(dst, src, outRow);
                return;
            }
            for (std::size_t k = 0; k < samples; ++k) {
                float f;
                // Copied with memcpy because the source may not be aligned for float.
                std::memcpy(&f, src + 4 * k, 4);
                const std::uint16_t bits = Imath::half(f).bits();
                std::memcpy(dst + 2 * k, &bits, 2);
            }
        };
        std::for_each(poolstl::execution::par, poolstl::iota_iter<std::uint32_t>(0),
                      poolstl::iota_iter<std::uint32_t>(height), convertRow);
        base = reinterpret_cast<const char*>(out);
        xStride = channels * outputBytesPerSample;
        yStride = outRow;
    }
    Imf::FrameBuffer frameBuffer;
    // Channel c starts c samples into the first pixel: for RGB halves the offsets are 0, 2 and 4
    // with an xStride of 6. OpenEXR matches slices to channels by name, so the names must be those
    // put in the header. The const_cast is needed because Slice takes a char pointer, though an
    // output file only reads through it.
    for (std::size_t c = 0; c < channels; ++c)
        frameBuffer.insert(layout->names[c], Imf::Slice(type, const_cast<char*>(base) + c * outputBytesPerSample,
                                                        xStride, yStride, 1, 1, 0.0));
    encode(fileName, header, frameBuffer);
    writeFile(fileName);
}

void ExrWriter::Impl::encode(const std::string& fileName, const Imf::Header& header, const Imf::FrameBuffer& frameBuffer)
{
    // Only position and size are reset; the buffer and its capacity stay for reuse. Old bytes
    // beyond size are not part of the new file.
    image.position = 0;
    image.size = 0;
    try {
        // The stream is declared before the file so that it is destroyed after it, since closing
        // the file still writes through the stream. Both are gone when encode returns, so
        // writeFile sees the complete image.
        ExrFileOstream stream(fileName.c_str(), image);
        // Destroying the output file writes the line offset table.
        Imf::OutputFile file(stream, header, availableThreads());
        file.setFrameBuffer(frameBuffer);
        file.writePixels(static_cast<int>(height));
    } catch (const Iex::BaseExc& e) {
        DALV_THROW(EXR_ERROR, "ExrWriter: OpenEXR could not encode " << fileName << ": " << e.what());
    }
}

// Into a hidden file beside the target, renamed onto it once written and closed.
void ExrWriter::Impl::writeFile(const std::string& fileName)
{
    PendingFile pending(fileName);
    fileWriter.open(pending.path());
    if (!fileWriter.good()) {
        // The status is copied before close, so that the message reports the failed open whatever
        // close does to the writer's state.
        const Result status = fileWriter.status();
        fileWriter.close();
        DALV_THROW(FILE_IO_ERROR, "Failed to open file: " << status.what());
    }
    fileWriter.write(image.buffer.get(), static_cast<std::size_t>(image.size));
    if (!fileWriter.good()) {
        const Result status = fileWriter.status();
        fileWriter.close();
        DALV_THROW(FILE_IO_ERROR, "Failed to write file " << fileName << ": " << status.what());
    }
    // Checked once more after closing, because buffered data may fail to reach the disk only then.
    // commit is reached only if every step succeeded; otherwise the exception leaves before the
    // target name is touched.
    fileWriter.close();
    if (!fileWriter.good())
        DALV_THROW(FILE_IO_ERROR, "Failed to write file " << fileName << ": " << fileWriter.status().what());
    pending.commit();
}

// Must list the same formats as kLayouts, as open accepts only those.
std::vector<PixelFormat> ExrWriter::supportedPixelFormats() const
{
    return {PixelFormat::RgbFloatInterleaved, PixelFormat::MonochromeFloat, PixelFormat::RgbaFloatInterleaved};
}

Platform ExrWriter::platform() const
{
    return Platform::CPU;
}

bool ExrWriter::isUnboxedOutput() const
{
    return true;
}

// Only stops further pushes, since the file of each frame is complete when its push returns.
// Closing twice does no harm, and open can be called again afterwards.
void ExrWriter::close()
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->open = false;
}

void ExrWriter::setPath(std::string_view path)
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->path = std::string(path);
}

std::string_view ExrWriter::path() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->path;
}

} // namespace DalvLib::Output
