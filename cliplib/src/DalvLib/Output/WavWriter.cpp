/*
 * Writes a clip's audio as mono PCM WAV files, one per channel with kAllChannels and a single one
 * otherwise. open() checks the metadata, settles the names and leaves room for a header; push()
 * appends samples and counts bytes; close() writes the headers, whose sizes are known only then,
 * and gives the files their final names. A failed write discards the whole set. One mutex
 * serialises the public calls, and Impl's own methods expect it to be held already.
 */
#include "DalvLib/Output/WavWriter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/FileWriter.h"
#include "Output/PendingFile.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace DalvLib::Output {

namespace {

constexpr std::uint8_t kAllChannels = 255;
// The RIFF/WAVE part takes 12 bytes, the format chunk 24 and the data chunk's own header 8, which
// makes 44.
constexpr std::uint64_t kHeaderBytes = 44;
// The RIFF size (file size - 8) is the largest 32-bit field.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 8;

// Stores the lowest byte first whatever the host's byte order: 44100 is 0xAC44 and becomes 44 AC
// 00 00 in four bytes. Higher bytes that don't fit are cut off, so callers must keep the value
// within the field.
void putLe(std::uint8_t* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// fileBytes counts the header too and must be at least 44. For 1044 bytes of 24-bit sound at 48000
// Hz, the RIFF size is 1036, the data size 1000, the byte rate 144000 and the block align 3.
std::array<std::uint8_t, kHeaderBytes> header(std::uint64_t fileBytes, std::uint64_t bitDepth, std::uint64_t sampleRate)
{
    std::array<std::uint8_t, kHeaderBytes> h{};
    std::memcpy(h.data(), "RIFF", 4);
    putLe(h.data() + 4, fileBytes - 8, 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    putLe(h.data() + 16, 16, 4);
    putLe(h.data() + 20, 1, 2); // PCM
    putLe(h.data() + 22, 1, 2); // mono
    putLe(h.data() + 24, sampleRate, 4);
    putLe(h.data() + 28, bitDepth * sampleRate / 8, 4);
    putLe(h.data() + 32, bitDepth / 8, 2);
    putLe(h.data() + 34, bitDepth, 2);
    std::memcpy(h.data() + 36, "data", 4);
    putLe(h.data() + 40, fileBytes - kHeaderBytes, 4);
    return h;
}

// One channel's file: written under a hidden name until the clip is closed.
struct ChannelFile {
    // Declared before the writer and so destroyed after it: the file is closed before its hidden
    // name is cleaned up.
    PendingFile pending;
    FileWriter writer;
    // Starts at the header's size, so it is the full file size that both the limit check and the
    // header need.
    std::uint64_t bytes = kHeaderBytes;

    explicit ChannelFile(const std::string& name) : pending(name) {}
};

} // namespace

struct WavWriter::Impl {
    std::string path;
    std::uint8_t channel = kAllChannels;
    std::uint8_t fileCount = 0;
    // -1 means that no frame has been pushed since open().
    std::int64_t lastFrameNumber = -1;
    std::int64_t bitDepth = -1;
    std::int64_t sampleRate = -1;
    bool open = false;
    std::vector<std::unique_ptr<ChannelFile>> files;
    mutable std::mutex mutex;

    // Ends the current clip but keeps path and channel, so the writer can be opened again.
    void reset()
    {
        files.clear(); // removes the hidden files not renamed
        open = false;
        lastFrameNumber = -1;
    }

    // Clears files, so the message must not live inside one of them; callers pass a string of
    // their own. Since it throws, close() may call it while looping over files.
    [[noreturn]] void abandon(const std::string& message)
    {
        reset();
        DALV_THROW(FILE_IO_ERROR, message);
    }

    void close();
};

WavWriter::WavWriter(std::string_view path, std::uint8_t channel) : mImpl(std::make_unique<Impl>())
{
    mImpl->path = std::string(path);
    mImpl->channel = channel;
}

// A writer still open is finished here as by close(). Exceptions are logged and stopped, because
// one leaving a destructor would end the program.
WavWriter::~WavWriter()
{
    try {
        const std::lock_guard lock(mImpl->mutex);
        mImpl->close();
    } catch (const std::exception& e) {
        DALV_LOG(Warning, "WavWriter: closing failed, no file written: " << e.what());
    } catch (...) {
        DALV_LOG(Warning, "WavWriter: closing failed, no file written");
    }
}

void WavWriter::open(const StaticMetadata& sm)
{
    const std::lock_guard lock(mImpl->mutex);
    Impl& w = *mImpl;
    if (w.open)
        DALV_THROW(INVALID_STATE, "WavWriter: already open");
    if (!sm.audio)
        DALV_THROW(INVALID_VALUE, "WavWriter: missing audio metadata");
    const Metadata::Audio& audio = *sm.audio;
    if (audio.audioChannels < 1)
        DALV_THROW(INVALID_VALUE, "WavWriter: zero audio channels in clip metadata");
    // The channel count and the loop counter below are 8 bits wide, so 255 files is the limit. A
    // single-file writer doesn't depend on the clip's channel count.
    if (w.channel == kAllChannels && audio.audioChannels > 255)
        DALV_THROW(INVALID_VALUE, "WavWriter: " << audio.audioChannels << " audio channels are too many");
    // The header holds the block align and bits in 16 bits, the rates in 32.
    if (audio.audioBitDepth < 8 || audio.audioBitDepth > 32 || audio.audioBitDepth % 8 != 0)
        DALV_THROW(INVALID_VALUE, "WavWriter: unsupported audio bit depth " << audio.audioBitDepth);
    // At 32 bits a sample takes 4 bytes. Dividing the limit by 4 keeps the byte rate within 32
    // bits: 536870911 * 4 = 2147483644.
    if (audio.audioSampleRate < 1 || audio.audioSampleRate > std::numeric_limits<std::int32_t>::max() / 4)
        DALV_THROW(INVALID_VALUE, "WavWriter: unsupported audio sample rate " << audio.audioSampleRate);
    const auto count = static_cast<std::uint8_t>(w.channel == kAllChannels ? audio.audioChannels : 1);

    const std::filesystem::path p(w.path);
    const std::string extension = p.extension().string();
    if (extension != ".wav" && extension != ".wave")
        DALV_THROW(INVALID_ARGUMENT, "WavWriter: expecting path or pattern to .wav/.wave file(s).");
    std::string pattern = w.path;
    // Several channels need a number in the name: "take.wav" becomes "take%02d.wav". A path that
    // already has a '%' is used as it is.
    if (count > 1 && pattern.find('%') == std::string::npos)
        pattern = (p.parent_path() / (p.stem().string() + "%02d" + extension)).string();
    std::vector<std::string> names;
    // A pattern can contain '%' and still give the same name for each index. Comparing the names
    // before any file is created keeps channels from overwriting each other.
    std::set<std::string> distinct;
    for (std::uint8_t i = 0; i < count; ++i) {
        names.push_back(IoUtils::expandFilePattern(pattern.c_str(), i));
        distinct.insert(names.back());
    }
    if (distinct.size() != names.size())
        DALV_THROW(INVALID_ARGUMENT, "WavWriter: the pattern " << pattern << " names one file for several channels");

    w.reset();
    // If a later channel can't be opened, the files of the earlier ones are dropped too, and the
    // writer stays closed.
    try {
        for (const std::string& name : names) {
            auto file = std::make_unique<ChannelFile>(name);
            file->writer.open(file->pending.path());
            if (!file->writer.good())
                DALV_THROW(FILE_IO_ERROR, "WavWriter: " << file->writer.status().what());
            // Samples start after the space kept for the header, which close() fills in.
            file->writer.seekp(kHeaderBytes);
            if (!file->writer.good())
                DALV_THROW(FILE_IO_ERROR, "WavWriter: " << file->writer.status().what());
            w.files.push_back(std::move(file));
        }
    } catch (...) {
        w.reset();
        throw;
    }
    // path() reports the pattern in use from now on, with any number placeholder added above.
    w.path = pattern;
    w.fileCount = count;
    w.bitDepth = audio.audioBitDepth;
    w.sampleRate = audio.audioSampleRate;
    // Set last, so push() accepts data only once each file is ready.
    w.open = true;
}

bool WavWriter::isOpen() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->open;
}

void WavWriter::push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock>, span<const span<const std::uint8_t>> audio,
                     DynamicMetadata&, const StaticMetadata&)
{
    const std::lock_guard lock(mImpl->mutex);
    Impl& w = *mImpl;
    if (!w.open)
        DALV_THROW(INVALID_STATE, "WavWriter push: file is closed");
    // The first frame may have any number, and each later one must follow directly: after 100 and
    // 101, 103 is refused.
    if (w.lastFrameNumber >= 0 && frameNumber != static_cast<std::uint64_t>(w.lastFrameNumber) + 1)
        DALV_THROW(INVALID_STATE, "WavWriter: audio data to be pushed in sequence");
    if (w.channel == kAllChannels && audio.size() != w.fileCount)
        DALV_THROW(INVALID_STATE,
                   "WavWriter push: amount of channels of audio data doesn't match number of channels from metadata");
    if (w.channel != kAllChannels && audio.empty())
        DALV_THROW(INVALID_STATE, "WavWriter push: no audio data");
    // A larger number would turn negative in lastFrameNumber and look as if nothing had been
    // pushed.
    if (frameNumber > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        DALV_THROW(INVALID_ARGUMENT, "WavWriter push: frame number " << frameNumber << " out of range");
    // All channels are checked before any is written, so a refused push leaves the files as they
    // were and the clip open. Subtracting from the limit avoids the overflow that adding the sizes
    // could cause; bytes never exceeds the limit.
    for (std::size_t i = 0; i < w.files.size(); ++i)
        if (audio[i].size() > kMaxFileBytes - w.files[i]->bytes)
            DALV_THROW(INVALID_VALUE, "WavWriter push: " << audio[i].size() << " more bytes would take "
                                                         << w.files[i]->pending.finalPath()
                                                         << " past the 4 GiB a WAV file can describe");
    // A failure here may leave some channels longer than others. That can't be undone, so the
    // whole clip is given up.
    for (std::size_t i = 0; i < w.files.size(); ++i) {
        ChannelFile& file = *w.files[i];
        file.writer.write(audio[i].data(), audio[i].size());
        if (!file.writer.good())
            w.abandon("WavWriter push: " + std::string(file.writer.status().what()));
        file.bytes += audio[i].size();
    }
    w.lastFrameNumber = static_cast<std::int64_t>(frameNumber);
}

// Headers in place and every file closed before any is renamed; any failure removes them all.
void WavWriter::Impl::close()
{
    // Makes a second close(), or the destructor after close(), do nothing.
    if (!open)
        return;
    for (const auto& file : files) {
        const auto h = header(file->bytes, static_cast<std::uint64_t>(bitDepth), static_cast<std::uint64_t>(sampleRate));
        file->writer.seekp(0);
        if (file->writer.good())
            file->writer.write(h.data(), h.size());
        if (!file->writer.good())
            abandon("WavWriter close: " + std::string(file->writer.status().what()));
        file->writer.close();
        if (!file->writer.good())
            abandon("WavWriter close: " + std::string(file->writer.status().what()));
    }
    // The file writers report trouble through good(), but commit() throws, so its error is caught
    // and sent through abandon() as well.
    try {
        for (const auto& file : files)
            file->pending.commit();
    } catch (const ErrorValue& e) {
        abandon(e.message());
    }
    reset();
}

// push() ignores the image, so the pixel format has no effect on what is written.
std::vector<PixelFormat> WavWriter::supportedPixelFormats() const
{
    using F = PixelFormat;
    return {F::RgbUShortInterleaved, F::RgbaUShortInterleaved, F::RgbFloatInterleaved, F::RgbaFloatInterleaved,
            F::MonochromeFloat, F::BayerRggbUShort, F::BayerBggrUShort, F::BayerGbrgUShort, F::BayerGrbgUShort,
            F::MonochromeUShort, F::AYCbCrUShortInterleaved, F::None};
}

Platform WavWriter::platform() const
{
    return Platform::CPU;
}

bool WavWriter::isUnboxedOutput() const
{
    return false;
}

void WavWriter::close()
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->close();
}

// Takes effect at the next open(); files already being written keep the names worked out from the
// earlier path.
void WavWriter::setPath(std::string_view path)
{
    const std::lock_guard lock(mImpl->mutex);
    mImpl->path = std::string(path);
}

std::string_view WavWriter::path() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->path;
}

} // namespace DalvLib::Output
