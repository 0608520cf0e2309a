// The WAV writer, read back byte for byte and with soxi.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/WavWriter.h"
#include "Input/InputTestSupport.h"
#include "Output/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace DalvLib;
using namespace DalvLib::Output;
using DalvLib::Testing::commandOutput;
using DalvLib::Testing::expectError;
using DalvLib::Testing::filesIn;
using DalvLib::Testing::readFile;
using DalvLib::Testing::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

// The channel count comes first here because it varies most between the tests, while
// Metadata::Audio takes the bit depth first. Both are integers, so swapped arguments would compile
// without complaint.
StaticMetadata audioClip(std::int64_t channels, std::int64_t bits = 24, std::int64_t rate = 48000)
{
    StaticMetadata sm;
    sm.audio = Metadata::Audio{bits, channels, "AES3", std::nullopt, rate};
    return sm;
}

// Pushes one frame whose channel c holds bytes of value seed + c.
void pushFrame(IClipSink& sink, std::uint64_t frame, std::size_t channels, std::size_t bytes, std::uint8_t seed,
               std::vector<Bytes>* kept = nullptr)
{
    // All channels are sized before spans are taken, and data is not resized afterwards, so the
    // spans stay valid until push returns.
    std::vector<Bytes> data(channels);
    std::vector<span<const std::uint8_t>> spans;
    for (std::size_t c = 0; c < channels; ++c) {
        data[c].resize(bytes);
        // Byte i gets seed + c + 7 * i, cut to eight bits: with seed 1, channel 1 starts 2, 9, 16.
        // Neighbouring bytes and channels differ, so swapped channels or shifted data show up in a
        // comparison.
        for (std::size_t i = 0; i < bytes; ++i)
            data[c][i] = static_cast<std::uint8_t>(seed + c + i * 7);
        spans.emplace_back(data[c].data(), data[c].size());
        // Appends across calls, so kept ends up with the full expected data of each channel. It
        // needs at least as many entries as there are channels, as at() throws otherwise.
        if (kept)
            kept->at(c).insert(kept->at(c).end(), data[c].begin(), data[c].end());
    }
    DynamicMetadata dm;
    const StaticMetadata sm;
    // No picture and empty static metadata: the writer has to work from the audio format it was
    // given at open.
    sink.push(frame, nullptr, span<const span<const std::uint8_t>>(spans.data(), spans.size()), dm, sm);
}

// Reads n bytes, at most four, as a little-endian number by starting at the highest byte: 80 BB 00
// 00 gives 0x0000BB80, which is 48000. A file that is too short makes at() throw.
std::uint32_t le(const Bytes& b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

TEST(WavWriter, OneFilePerChannelNamedByThePathOrItsPattern)
{
    struct Case {
        const char* path;
        std::int64_t channels;
        std::vector<std::string> files;
    };
    // A plain path gets a two-digit channel number before its extension, but only with several
    // channels. A printf pattern is filled in with the channel number, counted from 0. The lists
    // are in name order, as they are compared whole.
    const std::vector<Case> cases{
        {"take.wav", 2, {"take00.wav", "take01.wav"}},
        {"take.wav", 1, {"take.wav"}},
        {"take_%03d.wav", 3, {"take_000.wav", "take_001.wav", "take_002.wav"}},
        {"mono.wave", 1, {"mono.wave"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScratchDir dir("wavwriter");
        WavWriter writer(dir / c.path, 255);
        writer.open(audioClip(c.channels));
        // Nothing under a final name until the headers are written.
        for (const std::string& name : filesIn(dir.path()))
            EXPECT_EQ(name[0], '.') << name;
        // Six bytes per channel are two samples at 24 bits.
        pushFrame(writer, 0, static_cast<std::size_t>(c.channels), 6, 1);
        writer.close();
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(filesIn(dir.path()), c.files);
    }
}

TEST(WavWriter, HeadersDescribeTheDataThatFollowsThem)
{
    ScratchDir dir("wavwriter");
    std::vector<Bytes> pushed(2);
    {
        const std::unique_ptr<IClipSink> sink = ClipSinkFactory::instance().create(dir / "take.wav", "");
        ASSERT_NE(dynamic_cast<WavWriter*>(sink.get()), nullptr);
        sink->open(audioClip(2));
        // Frame numbers run from 5 to 14, so a clip need not start at frame 0. The 2000 bytes of a
        // push are no whole number of 3-byte samples, yet the data must come out joined without
        // gaps.
        for (std::uint64_t f = 0; f < 10; ++f)
            pushFrame(*sink, f + 5, 2, 2000, static_cast<std::uint8_t>(f), &pushed);
        sink->close();
    }
    for (int c = 0; c < 2; ++c) {
        const Bytes file = readFile(dir / ("take0" + std::to_string(c) + ".wav"));
        // 44 header bytes plus 10 pushes of 2000 bytes. The RIFF size leaves out its own first 8
        // bytes, hence 20036, and the data size is the bare 20000.
        ASSERT_EQ(file.size(), 20044u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(le(file, 4, 4), 20036u);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le(file, 16, 4), 16u);
        EXPECT_EQ(le(file, 20, 2), 1u);
        // One channel per file, although the clip has two. The rates below follow from that: a
        // block is 3 bytes, and 48000 * 3 gives 144000 bytes per second.
        EXPECT_EQ(le(file, 22, 2), 1u);
        EXPECT_EQ(le(file, 24, 4), 48000u);
        EXPECT_EQ(le(file, 28, 4), 144000u);
        EXPECT_EQ(le(file, 32, 2), 3u);
        EXPECT_EQ(le(file, 34, 2), 24u);
        EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
        EXPECT_EQ(le(file, 40, 4), 20000u);
        EXPECT_EQ(Bytes(file.begin() + 44, file.end()), pushed[static_cast<std::size_t>(c)]);
    }
}

// soxi, an outside reader: mono files of the clip's rate and depth with data / block align samples.
TEST(WavWriter, SoxiReadsTheFiles)
{
    // An absent tool makes the shell command return non-zero, and the test is then skipped instead
    // of failed.
    if (std::system("command -v soxi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soxi not installed (sox)";
    ScratchDir dir("wavwriter");
    WavWriter writer(dir / "a.wav", 255);
    writer.open(audioClip(2, 16, 44100));
    for (std::uint64_t f = 0; f < 3; ++f)
        pushFrame(writer, f, 2, 3000, 9);
    writer.close();
    const std::string file = dir / "a01.wav";
    EXPECT_EQ(commandOutput("soxi -c '" + file + "'"), "1\n");
    EXPECT_EQ(commandOutput("soxi -r '" + file + "'"), "44100\n");
    EXPECT_EQ(commandOutput("soxi -b '" + file + "'"), "16\n");
    // Three pushes of 3000 bytes are 9000 bytes, or 4500 samples of 2 bytes.
    EXPECT_EQ(commandOutput("soxi -s '" + file + "'"), "4500\n");
    // tail -c +45: the bytes after the header are the pushed ones.
    std::vector<Bytes> kept(2);
    // A second clip in its own directory, this time with the pushed bytes kept for the comparison.
    ScratchDir again("wavwriter");
    WavWriter second(again / "b.wav", 255);
    second.open(audioClip(2, 16, 44100));
    pushFrame(second, 0, 2, 3000, 9, &kept);
    second.close();
    const std::string tail = commandOutput("tail -c +45 '" + (again / "b01.wav") + "'");
    EXPECT_EQ(Bytes(tail.begin(), tail.end()), kept[1]);
}

// The order matters: the first writer is refused several times while closed, then opened, and its
// accepted pushes are counted at the end to show that no refused one left a trace.
TEST(WavWriter, RefusalsNameTheirCause)
{
    ScratchDir dir("wavwriter");
    WavWriter writer(dir / "x.wav", 255);
    expectError([&] { writer.open(StaticMetadata{}); }, ResultCode::INVALID_VALUE, "WavWriter: missing audio metadata");
    expectError([&] { writer.open(audioClip(0)); }, ResultCode::INVALID_VALUE,
                "WavWriter: zero audio channels in clip metadata");
    expectError([&] { writer.open(audioClip(1, 12)); }, ResultCode::INVALID_VALUE, "WavWriter: unsupported audio bit depth 12");
    // The failed opens above must not have left the writer half open.
    expectError([&] { pushFrame(writer, 0, 1, 4, 0); }, ResultCode::INVALID_STATE, "WavWriter push: file is closed");
    WavWriter upper(dir / "X.WAV", 255);
    expectError([&] { upper.open(audioClip(1)); }, ResultCode::INVALID_ARGUMENT,
                "WavWriter: expecting path or pattern to .wav/.wave file(s).");
    // In a printf pattern %% is a literal percent sign, so both channels would get the name
    // same%.wav. With one channel there would be no such clash.
    WavWriter fixed(dir / "same%%.wav", 255);
    expectError([&] { fixed.open(audioClip(2)); }, ResultCode::INVALID_ARGUMENT,
                "WavWriter: the pattern " + (dir / "same%%.wav") + " names one file for several channels");
    EXPECT_TRUE(filesIn(dir.path()).empty());

    writer.open(audioClip(2));
    // The refused second open must leave the first one intact, as the pushes below rely on it.
    expectError([&] { writer.open(audioClip(2)); }, ResultCode::INVALID_STATE, "WavWriter: already open");
    expectError([&] { pushFrame(writer, 0, 3, 4, 0); }, ResultCode::INVALID_STATE,
                "WavWriter push: amount of channels of audio data doesn't match number of channels from metadata");
    // The first accepted push fixes the start of the sequence. After 5 and 6 the writer expects 7,
    // so 8 is refused.
    pushFrame(writer, 5, 2, 6, 0);
    pushFrame(writer, 6, 2, 6, 0);
    expectError([&] { pushFrame(writer, 8, 2, 6, 0); }, ResultCode::INVALID_STATE,
                "WavWriter: audio data to be pushed in sequence");
    // A frame that would take a file past what the 32-bit sizes describe is refused before anything is read.
    const std::uint8_t one = 0;
    // One byte too many: the RIFF size would be 36 for the header, 12 for the two frames already
    // written and 4294967248 for this one, which makes 2^32.
    const std::size_t tooMuch = std::size_t{0xFFFFFFFFu} - 36 - 12 + 1;
    // The spans claim almost 4 GiB but point at a single byte, so the size check has to come
    // before any access to the data.
    const std::vector<span<const std::uint8_t>> huge{{&one, tooMuch}, {&one, tooMuch}};
    DynamicMetadata dm;
    try {
        writer.push(7, nullptr, span<const span<const std::uint8_t>>(huge.data(), huge.size()), dm, StaticMetadata{});
        ADD_FAILURE() << "a push past 4 GiB was accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
    }
    // Frame 7 is still the expected one, since neither the skipped frame nor the oversized one
    // moved the sequence on.
    pushFrame(writer, 7, 2, 6, 0);
    writer.close();
    // Closing a closed writer is allowed and must not throw.
    writer.close();
    // Three accepted pushes of 6 bytes after the 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(dir / "x00.wav"), 44u + 18);

    expectError([&] { ClipSinkFactory::instance().create(dir / "x.wav", "pcm"); }, ResultCode::TYPE_NOT_SUPPORTED,
                "Failed to create a clip sink for " + (dir / "x.wav") + ": file type not supported");
    EXPECT_NE(dynamic_cast<WavWriter*>(ClipSinkFactory::instance().create(dir / "X.WAV", "").get()), nullptr);
}

TEST(WavWriter, FailingWritesLeaveNoFileBehind)
{
    ScratchDir dir("wavwriter");
    {
        WavWriter writer(dir / "closing.wav", 255);
        writer.open(audioClip(2));
        pushFrame(writer, 0, 2, 300, 1);
        // Set only after the push has succeeded, so that the failure falls into close, where the
        // 44-byte header exceeds a limit of 10. The limit is declared after the writer and so ends
        // before the writer is destroyed.
        const DalvLib::Testing::FileSizeLimit limit(10);
        try {
            writer.close();
            ADD_FAILURE() << "headers written past the file size limit";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::FILE_IO_ERROR) << e.message();
        }
        EXPECT_FALSE(writer.isOpen());
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
    {
        WavWriter writer(dir / "pushing.wav", 255);
        writer.open(audioClip(1));
        pushFrame(writer, 0, 1, 300, 1);
        // The first 300 bytes fit under 400, but a second 300 do not. This time the failure has to
        // surface in push, which also closes the writer.
        const DalvLib::Testing::FileSizeLimit limit(400);
        try {
            pushFrame(writer, 1, 1, 300, 1);
            ADD_FAILURE() << "a push past the file size limit was accepted";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::FILE_IO_ERROR) << e.message();
        }
        EXPECT_FALSE(writer.isOpen());
    }
    // A failed push drops the frames already accepted as well: no partial file stays behind.
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(WavWriter, ASecondClipStartsAfresh)
{
    ScratchDir dir("wavwriter");
    WavWriter writer(dir / "a.wav", 255);
    writer.open(audioClip(2));
    pushFrame(writer, 10, 2, 6, 1);
    pushFrame(writer, 11, 2, 6, 1);
    writer.close();
    // The path is changed between close and the next open. The new clip also has another channel
    // count and bit depth, and its frames start at 0 after 11, so no state of the first clip may
    // survive.
    writer.setPath(dir / "b.wav");
    writer.open(audioClip(1, 16));
    pushFrame(writer, 0, 1, 8, 2);
    writer.close();
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a00.wav", "a01.wav", "b.wav"}));
    const Bytes b = readFile(dir / "b.wav");
    // 44 header bytes plus 8 pushed ones. The first clip's file checked below has 44 + 2 * 6 = 56
    // bytes and must not have been touched by the second.
    EXPECT_EQ(b.size(), 52u);
    EXPECT_EQ(le(b, 34, 2), 16u);
    EXPECT_EQ(std::filesystem::file_size(dir / "a01.wav"), 56u);
}

} // namespace
