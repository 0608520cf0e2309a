/*
 * Presents a sequence of single-frame files as one clip. The constructor turns a folder, file or
 * pattern into a file pattern, gets the range of counters from it, and probes the first frames for
 * one with a valid header. Probing fixes the state the other calls share: the header, the Vrx data
 * type, the first counter and the frame count. Later calls map a frame number to a file, open it
 * afresh and read its own header before its image or metadata. Static metadata is cached on first
 * use, per-frame metadata by getAllDynamicMetadata.
 */
#include "DalvLib/Input/QrvSource.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/FileReader.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Metadata/V3Converters.h"
#include "Input/ClipSourceChecks.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace DalvLib::Input {

using namespace V3HeaderField;

namespace {

constexpr std::uint64_t kHeaderSize = UlvoFileHeaderV3::kSize;
constexpr std::uint64_t kCodecHeaderSize = 24;
// Upper limit on how many leading frames probe tries before it gives the clip up.
constexpr std::uint64_t kProbedFrames = 5;
constexpr std::uint32_t kByteOrderMarker = 0x78563412;
constexpr std::uint32_t kLookLutSizeInvalid = 0xFFFFFFFF;

bool hasMagic(const UlvoFileHeaderV3& h, const char* magic)
{
    return std::memcmp(h.bytes.data() + kMagic, magic, 4) == 0;
}

// Expects lower case; folderPattern lowers the extension first, so "A.QRV" is found as well.
bool isFrameFileExtension(const std::string& extension)
{
    return extension == ".qrv" || extension == ".qrx";
}

// The first frame file the folder lists, as the pattern of its sequence; the folder itself when none.
std::string folderPattern(const std::string& folder)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(folder), ec);
    if (ec)
        DALV_THROW(FILE_IO_ERROR, "QrvSource: cannot resolve folder " << folder << ": " << ec.message());
    // The error_code overloads keep filesystem exceptions out, so each failure can be reported
    // with the folder's name.
    fs::directory_iterator it(absolute, ec);
    if (ec)
        DALV_THROW(FILE_IO_ERROR, "QrvSource: cannot list folder " << folder << ": " << ec.message());
    // The listing order is up to the file system. In a folder with several sequences, whichever
    // file is listed first decides which one is opened.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string entry = it->path().string();
        if (isFrameFileExtension(IoUtils::lowerCaseExtension(entry))) {
            const auto [prefix, rest] = IoUtils::toFilePattern(entry);
            return prefix + rest;
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // listing were complete; only ec tells the two apart.
    if (ec)
        DALV_THROW(FILE_IO_ERROR, "QrvSource: cannot list folder " << folder << ": " << ec.message());
    // Percent signs are escaped so that a folder name containing one is not taken for a counter
    // placeholder.
    return IoUtils::escapePercent(folder);
}

} // namespace

struct QrvSource::Impl {
    std::string path; // as given
    // The header of the frame probing settled on, with a Vrx magic already rewritten;
    // getStaticMetadata works from it.
    UlvoFileHeaderV3 header;
    std::unique_ptr<StaticMetadata> staticCache;
    std::vector<DynamicMetadata> dynamicCache;
    std::string pattern;
    // File counter of clip frame 0, after unreadable leading frames were skipped.
    std::uint64_t firstFrameCounter = 0;
    std::uint64_t frameCount = 0;
    // Zero for uncompressed frames. Any other value means that a codec header of 24 bytes precedes
    // the image data.
    std::uint8_t vrxDataType = 0;

    // Frame numbers start at 0 while file counters start anywhere: with a first counter of 1000,
    // frame 5 is the file with counter 1005. The sum must also fit a signed 64-bit value, the type
    // expandFilePattern is given.
    std::string frameFile(std::uint64_t frame) const
    {
        std::uint64_t counter = 0;
        if (__builtin_add_overflow(firstFrameCounter, frame, &counter) || counter > INT64_MAX)
            DALV_THROW(INVALID_ARGUMENT, "QrvSource: frame " << frame << " has no file counter");
        return IoUtils::expandFilePattern(pattern.c_str(), static_cast<std::int64_t>(counter));
    }

    void requireFrame(std::uint64_t frame) const
    {
        requireFrameInClip("QrvSource", frame, frameCount);
    }

    // A failed opening is returned only when allowed; a file shorter than the header always fails.
    FileReader openFrame(std::uint64_t frame, bool allowFailure, std::string& file) const
    {
        file = frameFile(frame);
        FileReader reader(file);
        if (!reader) {
            if (allowFailure)
                return reader;
            DALV_THROW(FILE_IO_ERROR, "QrvSource: failed to open " << file << " for reading: " << reader.lastError().what());
        }
        if (static_cast<std::uint64_t>(reader.size()) < kHeaderSize)
            DALV_THROW(INVALID_FORMAT, "QrvSource: file " << file << " too small. Has " << reader.size()
                                                          << " bytes, but needs at least 4K.");
        return reader;
    }

    static void readHeader(FileReader& reader, const std::string& file, UlvoFileHeaderV3& h)
    {
        reader.read(h.bytes.data(), kHeaderSize);
        // Both tests are needed to rule out a short read, which would leave part of the header
        // unset.
        if (!reader.good() || static_cast<std::uint64_t>(reader.gcount()) != kHeaderSize)
            DALV_THROW(FILE_IO_ERROR, "QrvSource: failed to read v3 header from " << file << ": "
                                                                                   << reader.lastError().what());
    }

    static void requireFrameMagic(const UlvoFileHeaderV3& h, const std::string& file)
    {
        // Accepts both magics because it sees headers as they are in the file; the rewriting in
        // tryFrame touches only the stored one.
        if (!hasMagic(h, "ULVO") && !hasMagic(h, "TRSU"))
            DALV_THROW(INVALID_FORMAT, "Invalid Header: missing ULVO_MAGIC or TARSEL_VRX_MAGIC marker from " << file);
    }

    // The byte count of the image handed out: the stored size less the codec header of a Vrx frame. The
    // image must lie inside the file.
    std::uint64_t imageSize(const UlvoFileHeaderV3& h, const FileReader& reader, const std::string& file) const
    {
        // With a stored size of 1024, a Vrx frame yields 1024 - 24 = 1000 bytes and an
        // uncompressed one 1024; either way the file must hold at least 4096 + 1024 = 5120 bytes.
        const std::uint64_t stored = h.u32(kImageDataSize);
        // Keeps the subtraction at the end from wrapping round to a huge size.
        if (vrxDataType != 0 && stored < kCodecHeaderSize)
            DALV_THROW(INVALID_FORMAT, "QrvSource: image data size " << stored << " of " << file
                                                                     << " is smaller than the 24-byte VRX header");
        if (kHeaderSize + stored > static_cast<std::uint64_t>(reader.size()))
            DALV_THROW(INVALID_FORMAT, "QrvSource: image data of " << file << " (" << stored
                                                                    << " bytes from byte 4096) run past the end of the file ("
                                                                    << reader.size() << " bytes)");
        return vrxDataType != 0 ? stored - kCodecHeaderSize : stored;
    }

    void readImageData(const UlvoFileHeaderV3& h, FileReader& reader, const std::string& file,
                       span<std::uint8_t> buffer) const
    {
        const std::uint32_t offset = h.u32(kImageDataOffset);
        // Image data is accepted only directly behind the header, which lets the seek below use
        // constants.
        if (offset != kHeaderSize)
            DALV_THROW(INVALID_VALUE, "QrvSource: read image offset too small: " << offset << " < 4096");
        const std::uint64_t expected = imageSize(h, reader, file);
        if (buffer.size() < expected)
            DALV_THROW(INVALID_ARGUMENT, "QrvSource: data.size too small for image data: " << buffer.size() << " < "
                                                                                           << expected);
        // A buffer sized for another version of the file: the bytes past the image would keep an earlier
        // frame's.
        if (buffer.size() != expected)
            DALV_THROW(FILE_IO_ERROR, "QrvSource: error reading image data from " << file << " with expected size "
                                                                                  << expected << ": the buffer holds "
                                                                                  << buffer.size() << " bytes");
        // Vrx data starts at 4096 + 24 = 4120, past the codec header; uncompressed data starts at
        // 4096.
        reader.seekg(static_cast<std::int64_t>(vrxDataType != 0 ? kHeaderSize + kCodecHeaderSize : kHeaderSize));
        if (reader)
            reader.read(buffer.data(), expected);
        if (!reader.good() || static_cast<std::uint64_t>(reader.gcount()) != expected)
            DALV_THROW(FILE_IO_ERROR, "QrvSource: error reading image data from " << file << " with expected size "
                                                                                  << expected);
    }

    // Judges the stored header after any Vrx adjustment, which is why only the ULVO magic passes.
    // The byte order comes before the other numeric fields because their values mean nothing if it
    // is wrong.
    void checkHeader(const std::string& file) const
    {
        const UlvoFileHeaderV3& h = header;
        if (!hasMagic(h, "ULVO"))
            DALV_THROW(INVALID_FORMAT, "Invalid Header: missing ULVO_MAGIC marker from " << file);
        if (h.u32(kByteOrder) != kByteOrderMarker)
            DALV_THROW(INVALID_FORMAT, "Invalid Header: unsupported ByteOrder from " << file);
        if (h.u32(V3HeaderField::kHeaderSize) != kHeaderSize)
            DALV_THROW(INVALID_FORMAT, "Invalid Header: unexpected HeaderSize: " << h.u32(V3HeaderField::kHeaderSize)
                                                                                 << " from " << file);
        if (h.u32(kVersion) != 3)
            DALV_THROW(INVALID_FORMAT, "Invalid Header: unsupported VersionNumber " << h.u32(kVersion)
                                                                                    << ", must be 3. From " << file);
        const std::uint32_t camera = h.u32(kCameraType);
        if (camera < 2 || camera > 9)
            DALV_THROW(INVALID_FORMAT, "Invalid Header: invalid CameraTypeID " << camera
                                                                               << ", must be between 2 and 9. From " << file);
        if (h.u32(kContentVersion) <= 3)
            DALV_THROW(UNKNOWN_ERROR, "Unsupported imageContentInfo.Version '" << h.u32(kContentVersion) << "'. From "
                                                                               << file);
    }

    // One probe of frame i: its header (with the Vrx adjustment) into `header`, then the checks.
    void tryFrame(std::uint64_t i)
    {
        // An earlier probe may have set this before it failed; without the reset, an uncompressed
        // frame after it would be treated as Vrx.
        vrxDataType = 0;
        std::string file;
        FileReader reader = openFrame(i, false, file);
        readHeader(reader, file, header);
        if (hasMagic(header, "TRSU")) {
            std::uint8_t codec[kCodecHeaderSize];
            // The reader stands right behind the header just read, so no seek is needed to reach
            // the codec header.
            reader.read(codec, sizeof codec);
            if (!reader.good() || static_cast<std::uint64_t>(reader.gcount()) != kCodecHeaderSize)
                DALV_THROW(FILE_IO_ERROR, "QrvSource: failed to read VRX header from " << file << ": "
                                                                                       << reader.lastError().what());
            if (std::memcmp(codec, "VRUL", 4) != 0) {
                std::uint32_t value = 0;
                std::memcpy(&value, codec, 4);
                DALV_THROW(INVALID_VALUE, "QrvSource: invalid VRX header from " << file << ": " << value);
            }
            vrxDataType = codec[15];
            // From here on the stored header looks like that of an uncompressed file, so
            // checkHeader handles both kinds; vrxDataType keeps the difference.
            std::memcpy(header.bytes.data() + kMagic, "ULVO", 4);
            header.setU32(kDataType, 1);
        }
        checkHeader(file);
    }

    // Moves the start of the clip to the first frame that passes. With 100 frames from counter
    // 1000 and the first two unreadable, i is 2, leaving 98 frames from counter 1002. quiet
    // silences the warning about skipped frames, but not the error logged when every try fails.
    void probe(bool quiet)
    {
        const std::uint64_t tries = std::min(frameCount, kProbedFrames);
        for (std::uint64_t i = 0; i < tries; ++i) {
            try {
                tryFrame(i);
            } catch (...) {
                // Errors of earlier frames are swallowed; only the last try's exception reaches
                // the caller. A clip of one frame fails on its first error.
                if (i + 1 < tries)
                    continue;
                DALV_LOG(Error, "First few frames of QRV/QRX clip '" << path << "' could not be read.");
                throw;
            }
            // Adjusted only after success, so every try counts i from the original first counter.
            frameCount -= i;
            firstFrameCounter += i;
            if (i != 0 && !quiet)
                DALV_LOG(Warning, "First " << i << " frames of QRV/QRX clip '" << path
                                           << "' not readable. Starting clip from frame with counter "
                                           << firstFrameCounter << ".");
            return;
        }
    }
};

QrvSource::QrvSource(std::string_view path, bool quiet) : mImpl(std::make_unique<Impl>())
{
    Impl& d = *mImpl;
    if (path.empty())
        DALV_THROW(FILE_IO_ERROR, "QrvSource: file path is empty");
    d.path = std::string(path);
    // Errors from the two tests are not reported: both then answer false and the path is used as a
    // pattern, which is how "name.%07d.qrv" gets through.
    std::error_code ec;
    if (fs::is_directory(fs::path(d.path), ec))
        d.pattern = folderPattern(d.path);
    else if (fs::is_regular_file(fs::path(d.path), ec))
        d.pattern = IoUtils::escapePercent(d.path); // one frame, named literally
    else
        d.pattern = d.path;
    std::tie(d.firstFrameCounter, d.frameCount) = IoUtils::getSequenceFrameRange(d.pattern);
    if (d.frameCount == 0)
        DALV_THROW(INVALID_FORMAT, "QrvSource cannot be created for " << d.path);
    // Comes last because it opens files through the pattern and range set above.
    d.probe(quiet);
}

QrvSource::~QrvSource() = default;

StaticMetadata QrvSource::getStaticMetadata()
{
    Impl& d = *mImpl;
    if (d.staticCache)
        return *d.staticCache;
    std::vector<std::uint8_t> lut;
    // Summed in 64 bits, since two 32-bit fields could wrap and match the LUT offset by accident.
    const std::uint64_t imageEnd = std::uint64_t{d.header.u32(kImageDataOffset)} + d.header.u32(kImageDataSize);
    const std::uint32_t lutOffset = d.header.u32(kLookLutOffset);
    // A LUT is read only if it starts exactly where the image ends: with an image of 1000 bytes at
    // 4096, that is offset 5096. Any other offset leaves lut empty, and the conversion runs
    // without one.
    if (lutOffset == imageEnd) {
        const std::uint32_t lutSize = d.header.u32(kLookLutSize);
        if (lutSize == kLookLutSizeInvalid)
            DALV_THROW(INVALID_VALUE, "invalid LookLutSize");
        std::string file;
        // Frame 0 is the file the stored header came from, because probe moved the first counter
        // to it.
        FileReader reader = d.openFrame(0, false, file);
        // The block must lie inside the file before anything is allocated for it.
        if (std::uint64_t{lutOffset} + lutSize > static_cast<std::uint64_t>(reader.size()))
            DALV_THROW(FILE_IO_ERROR, "Failed to read LookLutData from file '" << file << "'.");
        lut.assign(lutSize, 0);
        reader.seekg(lutOffset);
        if (reader)
            reader.read(lut.data(), lut.size());
        if (!reader.good() || static_cast<std::uint64_t>(reader.gcount()) != lutSize)
            DALV_THROW(FILE_IO_ERROR, "Failed to read LookLutData from file '" << file << "'.");
    }
    auto converted = std::make_unique<StaticMetadata>();
    StaticV3Converter::convert(d.header, d.vrxDataType, lut, d.frameCount, *converted);
    // Stored only after the conversion succeeded, so a call that throws leaves nothing half filled
    // and the next one starts again.
    d.staticCache = std::move(converted);
    return *d.staticCache;
}

std::vector<DynamicMetadata> QrvSource::getAllDynamicMetadata(const CancellationToken& token)
{
    Impl& d = *mImpl;
    // Comes before the token check: a loaded list is returned even to a caller that has cancelled.
    if (!d.dynamicCache.empty())
        return d.dynamicCache;
    if (token.isCancelled())
        return {};
    std::vector<DynamicMetadata> frames;
    for (std::uint64_t i = 0; i < d.frameCount; ++i) {
        std::string file;
        FileReader reader = d.openFrame(i, true, file);
        // A file that cannot be opened ends the list quietly, so it may be shorter than the clip;
        // a file that opens but is too short or has a wrong magic throws instead.
        if (!reader)
            break;
        UlvoFileHeaderV3 h;
        Impl::readHeader(reader, file, h);
        Impl::requireFrameMagic(h, file);
        DynamicMetadata m;
        DynamicV3Converter::convert(i, h, m);
        frames.push_back(std::move(m));
        // Cancelling discards the frames read so far. The cache is filled only by a complete pass,
        // so a later call starts over.
        if (token.isCancelled())
            return {};
    }
    d.dynamicCache = std::move(frames);
    return d.dynamicCache;
}

DynamicMetadata QrvSource::getDynamicMetadata(std::uint64_t frame)
{
    Impl& d = *mImpl;
    d.requireFrame(frame);
    if (!d.dynamicCache.empty()) {
        // The cache may have ended at a missing file, so a frame inside the clip can still lie
        // beyond it.
        requireLoadedMetadata("QrvSource", frame, d.dynamicCache.size());
        return d.dynamicCache[frame];
    }
    // Without a loaded cache only this frame's file is read, and the result is not kept.
    std::string file;
    FileReader reader = d.openFrame(frame, false, file);
    UlvoFileHeaderV3 h;
    Impl::readHeader(reader, file, h);
    Impl::requireFrameMagic(h, file);
    DynamicMetadata m;
    DynamicV3Converter::convert(frame, h, m);
    return m;
}

std::uint64_t QrvSource::getMetadataFrameCount()
{
    // Taken from the counter range found at opening; no file is read.
    return mImpl->frameCount;
}

bool QrvSource::hasStaticMetadata()
{
    return true;
}

void QrvSource::readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                          DynamicMetadata& metadata)
{
    Impl& d = *mImpl;
    // Tested before any file is opened; an empty audio list is how a caller asks for image and
    // metadata alone.
    if (!audio.empty())
        DALV_THROW(OPERATION_NOT_SUPPORTED, "QrvSource doesn't provide audioData!");
    d.requireFrame(frame);
    std::string file;
    FileReader reader = d.openFrame(frame, false, file);
    UlvoFileHeaderV3 h;
    Impl::readHeader(reader, file, h);
    DynamicMetadata m;
    // The header is read in either case, as the image needs it; the cache only saves the
    // conversion.
    if (d.dynamicCache.empty()) {
        DynamicV3Converter::convert(frame, h, m);
    } else {
        requireLoadedMetadata("QrvSource", frame, d.dynamicCache.size());
        m = d.dynamicCache[frame];
    }
    d.readImageData(h, reader, file, image);
    // Assigned last, so the caller's metadata stays untouched if reading the image throws.
    metadata = std::move(m);
}

std::string_view QrvSource::getPath() const
{
    // The resolved pattern, not the path passed in. The view points into Impl and ends with this
    // object.
    return mImpl->pattern;
}

std::uint16_t QrvSource::getAudioChannelCount()
{
    return 0;
}

void QrvSource::readAudio(std::uint64_t, span<span<std::uint8_t>> buffers)
{
    // A call without buffers is accepted, in keeping with a channel count of 0; the frame number
    // is not looked at.
    if (!buffers.empty())
        DALV_THROW(OPERATION_NOT_SUPPORTED, "QrvSource: qrv/qrx clip don't carry audio data.");
}

void QrvSource::readAudioChannel(std::uint64_t, std::uint16_t, span<std::uint8_t> buffer)
{
    if (!buffer.empty())
        DALV_THROW(OPERATION_NOT_SUPPORTED, "QrvSource: qrv/qrx clip don't carry audio data.");
}

std::size_t QrvSource::getAudioDataSize(std::uint64_t, std::uint16_t)
{
    return 0;
}

void QrvSource::readImage(std::uint64_t frame, span<std::uint8_t> buffer)
{
    Impl& d = *mImpl;
    d.requireFrame(frame);
    std::string file;
    FileReader reader = d.openFrame(frame, false, file);
    UlvoFileHeaderV3 h;
    Impl::readHeader(reader, file, h);
    d.readImageData(h, reader, file, buffer);
}

// Opens the file on every call, because the size is stored per frame and may differ between
// frames. readImage demands a buffer of exactly this size.
std::size_t QrvSource::getImageSize(std::uint64_t frame)
{
    Impl& d = *mImpl;
    d.requireFrame(frame);
    std::string file;
    FileReader reader = d.openFrame(frame, false, file);
    UlvoFileHeaderV3 h;
    Impl::readHeader(reader, file, h);
    return static_cast<std::size_t>(d.imageSize(h, reader, file));
}

std::uint64_t QrvSource::getFrameCount()
{
    return mImpl->frameCount;
}

CodecFamily QrvSource::getCodecFamily()
{
    // Decided by the probed frame and applied to the whole clip.
    return mImpl->vrxDataType != 0 ? CodecFamily::UlvorawVrx : CodecFamily::UlvorawUncompressed;
}

AudioType QrvSource::getAudioType()
{
    return AudioType::None;
}

} // namespace DalvLib::Input
