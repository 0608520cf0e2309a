/*
 * Tests what surrounds a clip source rather than one file format: an audio buffer sized from a
 * source, a wrapper that passes calls on, and the registry that turns a path into a source. The
 * buffer and wrapper tests run on a FakeClipSource built from frames the test makes, so the
 * expected bytes are known beforehand. The registry tests share one process-wide instance, so the
 * test that registers a factory of its own replaces it with null at the end. The last suite
 * compares the registry with direct construction by counting file openings through inotify, which
 * requires the clip to be written before counting starts.
 */
#include "DalvLib/Input/AudioFrameBuffer.h"
#include "DalvLib/Input/ClipSourceDecorator.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/Input/QrvSource.h"
#include "DalvLib/Input/QuicktimeSource.h"
#include "FakeClipSource.h"
#include "Input/MxfClipSupport.h"
#include "Input/QuicktimeMovieWriter.h"
#include "InputTestSupport.h"
#include "Metadata/Sdk/LogCapture.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;

namespace {

// One fill value marks the image, the audio and the frame number, so whatever a read returns tells
// which frame it came from. Sizes {4, 6} with fill 2 give 32 image bytes of 2, channels of 4 and 6
// bytes of 2, and frameNo 2. An empty size list makes a frame without audio.
FakeClipSource::Frame frameWithAudio(std::vector<std::size_t> channelSizes, std::uint8_t fill)
{
    FakeClipSource::Frame f;
    f.image.assign(32, fill);
    for (std::size_t size : channelSizes)
        f.audio.emplace_back(size, fill);
    f.metadata.frameNo = fill;
    return f;
}

TEST(AudioFrameBuffer, ASourceWithoutAudioGivesNoChannelsAndNoStorage)
{
    FakeClipSource source("/a", StaticMetadata{}, {frameWithAudio({}, 3)});
    AudioFrameBuffer audio(source, 0);
    EXPECT_TRUE(audio.channels.empty());
    EXPECT_EQ(audio.storage, nullptr);
    std::vector<std::uint8_t> image(source.getImageSize(0));
    DynamicMetadata m;
    // The empty channel list must still be accepted by a full frame read: image and metadata
    // arrive as usual.
    source.readFrame(0, image, audio.channels, m);
    EXPECT_EQ(image, std::vector<std::uint8_t>(32, 3));
    EXPECT_EQ(m.frameNo, 3u);
}

TEST(AudioFrameBuffer, TwoChannelsShareOneZeroedBlock)
{
    FakeClipSource source("/a", StaticMetadata{}, {frameWithAudio({3840, 3840}, 9)});
    AudioFrameBuffer audio(source, 0);
    ASSERT_EQ(audio.channels.size(), 2u);
    EXPECT_EQ(audio.channels[0].data(), audio.storage.get());
    // The channels lie back to back: the second starts at byte 3840, right where the first one
    // ends.
    EXPECT_EQ(audio.channels[1].data(), audio.storage.get() + 3840);
    EXPECT_EQ(audio.channels[1].size(), 3840u);
    // The sum covers both channels, 2 * 3840 = 7680 bytes, before any read has filled them.
    EXPECT_EQ(std::accumulate(audio.storage.get(), audio.storage.get() + 7680, 0), 0);
    // The channels point into the storage block, so a move has to keep that block at its address.
    // Reading through the moved object and finding 9 in byte 7679, the last of the second channel,
    // shows that the views still fit the storage.
    AudioFrameBuffer moved(std::move(audio));
    source.readAudio(0, moved.channels);
    EXPECT_EQ(moved.storage[7679], 9);
}

TEST(AudioFrameBuffer, SourceErrorsPassThrough)
{
    FakeClipSource source("/a", StaticMetadata{}, {frameWithAudio({4}, 1)});
    // The fake has frame 0 alone. Its own error text must come out of the buffer's constructor
    // unchanged.
    EXPECT_DALV_ERROR(AudioFrameBuffer(source, 5), INVALID_ARGUMENT, "FakeClipSource: no frame 5");
}

TEST(ClipSourceDecorator, ForwardsEveryOperation)
{
    StaticMetadata m;
    m.clipInfo.clipDuration = 2;
    // The two frames differ in fill and the two channels in size, so a wrapper that dropped or
    // swapped a frame or channel index would give a wrong answer below.
    auto inner = std::make_shared<FakeClipSource>("/in/a.fake", m,
                                                  std::vector{frameWithAudio({4, 6}, 1), frameWithAudio({4, 6}, 2)},
                                                  CodecFamily::ProRes);
    ClipSourceDecorator decorator(inner);
    // The calls go through the interface, as from a caller that knows nothing of the wrapper.
    IClipSource& source = decorator;
    EXPECT_EQ(source.getPath(), "/in/a.fake");
    EXPECT_EQ(source.getStaticMetadata().clipInfo.clipDuration, 2);
    EXPECT_EQ(source.getFrameCount(), 2u);
    EXPECT_EQ(source.getMetadataFrameCount(), 2u);
    EXPECT_EQ(source.getCodecFamily(), CodecFamily::ProRes);
    EXPECT_EQ(source.getAudioType(), AudioType::Pcm);
    EXPECT_EQ(source.getAudioChannelCount(), 2u);
    EXPECT_EQ(source.getAudioDataSize(1, 1), 6u);
    EXPECT_EQ(source.getDynamicMetadata(1).frameNo, 2u);
    EXPECT_EQ(source.getAllDynamicMetadata(CancellationToken{}).size(), 2u);
    AudioFrameBuffer audio(source, 1);
    std::vector<std::uint8_t> image(source.getImageSize(1));
    DynamicMetadata frame;
    source.readFrame(1, image, audio.channels, frame);
    // Channel 1 has 6 bytes, so index 5 is its last one; the value 2 belongs to frame 1.
    EXPECT_EQ(audio.channels[1][5], 2);
    // Failures are forwarded too: the inner source's error arrives with its own code and text.
    EXPECT_DALV_ERROR(source.readImage(2, image), INVALID_ARGUMENT, "FakeClipSource: no frame 2");
}

// Takes ".fake" paths; counts its trial openings.
class CountingFactory : public IClipSourceFactory {
public:
    explicit CountingFactory(CodecFamily family) : mFamily(family) {}
    std::unique_ptr<IClipSource> create(std::string_view path) override
    {
        // The path is not opened and the source has no frames. The codec family is the mark by
        // which a test tells which factory instance made the source.
        return std::make_unique<FakeClipSource>(std::string(path), StaticMetadata{}, std::vector<FakeClipSource::Frame>{},
                                                mFamily);
    }
    bool canHandle(std::string_view path) override
    {
        ++trials;
        return IoUtils::lowerCaseExtension(path) == ".fake";
    }
    static inline int trials = 0;

private:
    CodecFamily mFamily;
};

TEST(ClipSourceFactory, ASecondRegistrationReplacesTheFirst)
{
    auto& registry = ClipSourceFactory::instance();
    registry.registerFactory("ZzTestFactory", std::make_unique<CountingFactory>(CodecFamily::ProRes));
    // Same name as before but another family, so the family of the created source shows which
    // registration is in force.
    registry.registerFactory("ZzTestFactory", std::make_unique<CountingFactory>(CodecFamily::UlvocoreCbe));
    // The upper-case suffix matches because canHandle compares the lower-cased extension.
    EXPECT_EQ(registry.create("/x/A.FAKE")->getCodecFamily(), CodecFamily::UlvocoreCbe);
    // The registry outlives this test. Putting null in place of the counting factory keeps later
    // tests from getting fake sources for ".fake" paths.
    registry.registerFactory("ZzTestFactory", nullptr);
}

TEST(ClipSourceFactory, PathsNoFactoryTakes)
{
    ScratchDir dir;
    std::ofstream(dir / "noextension") << "text";
    std::ofstream(dir / "A.qrv") << "not a frame file";
    // Capturing starts before the first create and goes on through the second. The check for an
    // empty log between them is what assigns the two entries counted further down to A.qrv.
    DalvLibTest::LogCapture log;
    EXPECT_DALV_ERROR(ClipSourceFactory::instance().create(dir / "noextension"), TYPE_NOT_SUPPORTED,
                      "Failed to create a clip source for " + (dir / "noextension") + ": file type not supported");
    EXPECT_TRUE(log.entries().empty()); // no trial opening
    EXPECT_DALV_ERROR(ClipSourceFactory::instance().create(dir / "A.qrv"), TYPE_NOT_SUPPORTED,
                      "Failed to create a clip source for " + (dir / "A.qrv") + ": file type not supported");
    // The trial logs its failed probe, then the factory declines.
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, LogLevel::Error);
    EXPECT_EQ(entries[1].level, LogLevel::Debug);
    // rfind with position 0 is a prefix test; the rest of the message is left open and printed on
    // failure.
    EXPECT_EQ(entries[1].message.rfind("[DalvLib] QRV Source could not be created: Error INVALID_FORMAT", 0), 0u)
        << entries[1].message;
}

struct RefusalCase {
    // Becomes part of the test's name, so it has to be unique within the suite and free of spaces
    // and punctuation.
    const char* name;
    const char* file;
    // Written with the stream operator as a C string, so the content ends at the first null byte;
    // an empty string makes an empty file.
    const char* bytes;
    std::optional<ResultCode> code; // the trial's; empty: no factory tried the path
    const char* message;
};

class ClipSourceFactoryRefusal : public testing::TestWithParam<RefusalCase> { };

// The refusal says why the path's own kind of source declined it; the registry's error stays the same.
TEST_P(ClipSourceFactoryRefusal, TellsWhyTheTrialDeclined)
{
    const RefusalCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir / c.file;
    std::ofstream(path, std::ios::binary) << c.bytes;
    // Starts with a stale value on purpose: for a path that no factory tried, create has to clear
    // it, not merely leave it alone.
    std::optional<Result> refusal = Result(ResultCode::UNKNOWN_ERROR, "stale", "", 0);
    EXPECT_DALV_ERROR(ClipSourceFactory::instance().create(path, refusal), TYPE_NOT_SUPPORTED,
                      "Failed to create a clip source for " + path + ": file type not supported");
    // Has to be an ASSERT, because the lines below dereference the optional.
    ASSERT_EQ(refusal.has_value(), c.code.has_value());
    if (!c.code)
        return;
    EXPECT_EQ(refusal->code(), *c.code);
    EXPECT_EQ(std::string(refusal->message()), c.message);
}

// The text file and the empty file end in the same error, as neither holds a 'trak' atom. The
// unknown suffix leads to no trial and therefore to no refusal.
INSTANTIATE_TEST_SUITE_P(Files, ClipSourceFactoryRefusal,
    testing::Values(RefusalCase{"TextNamedMov", "notes.mov", "just some text, not a movie\n",
                        ResultCode::QUICKTIME_ERROR, "Quicktime reader error: no 'trak' atoms found."},
        RefusalCase{"EmptyMov", "empty.mov", "", ResultCode::QUICKTIME_ERROR,
            "Quicktime reader error: no 'trak' atoms found."},
        RefusalCase{"UnknownSuffix", "notes.txt", "text", std::nullopt, ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(ClipSourceFactory, FolderNamedLikeAnMxfFileOpensAsFrameFolder)
{
    ScratchDir dir;
    DalvTools::QrvFrameDescription d;
    d.width = 16;
    d.height = 8;
    const std::string folder = dir / "x.mxf";
    DalvTools::writeClip(folder, d, 2);
    const auto source = ClipSourceFactory::instance().create(folder);
    EXPECT_EQ(source->getFrameCount(), 2u);
    // The frame count and the uncompressed family are those of the frame folder written above, so
    // the ".mxf" suffix did not decide the kind of source.
    EXPECT_EQ(source->getCodecFamily(), CodecFamily::UlvorawUncompressed);
}

// Counts the openings of the files in a folder as the kernel sees them (inotify). An open is queued before
// the call returns, so reading the queue then finds every open made so far. Reads and closes are watched
// too: the kernel merges an event with an identical one just before it, so an open followed by another
// with nothing between would count once.
class OpenCounter {
public:
    // The descriptor must not block: take() reads until nothing is queued, and a blocking read
    // would wait there for an event that may not come.
    explicit OpenCounter(const std::filesystem::path& folder) : mFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Openings are seen from here on, so a clip written earlier does not add to the count.
        if (mFd < 0 || ::inotify_add_watch(mFd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE) < 0)
            throw std::runtime_error("inotify is not available");
    }
    ~OpenCounter() { ::close(mFd); }
    // The object owns its descriptor; a copy would close the same number a second time.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // The openings of the named file since the last call.
    int take(const std::string& name)
    {
        int opens = 0;
        // The bytes are read as inotify_event records below, so the buffer needs their alignment.
        // One read may return several records.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(mFd, buffer, sizeof buffer);
            // With the queue empty the non-blocking read returns -1, which ends the count.
            if (n <= 0)
                return opens;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event on the watched folder itself has no name and a len of 0, so len is
                // checked before the name is compared.
                if ((event->mask & IN_OPEN) != 0 && event->len > 0 && name == event->name)
                    ++opens;
                // Records vary in size: len counts the name together with its padding nulls. With
                // a 16-byte header and a len of 16, the next record starts 32 bytes further on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int mFd;
};

struct SingleOpeningCase {
    const char* name;
    // Writes the clip into the folder; returns the path to open and the file whose openings count.
    std::function<std::pair<std::string, std::string>(const ScratchDir&)> write;
    std::function<std::unique_ptr<IClipSource>(const std::string&)> construct; // the source built directly
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SingleOpeningCase. It prints the case's name in place of the struct's raw bytes.
void PrintTo(const SingleOpeningCase& c, std::ostream* os) { *os << c.name; }

class ClipSourceFactorySingleOpening : public testing::TestWithParam<SingleOpeningCase> { };

// The factory's trial opening is the source it returns: the clip's file is opened as often as by the
// source built directly, not once more for a trial.
TEST_P(ClipSourceFactorySingleOpening, OpensTheFileAsOftenAsTheSourceAlone)
{
    const SingleOpeningCase& c = GetParam();
    ScratchDir dir;
    const auto [path, counted] = c.write(dir);
    // Created after the clip is written and before either source is built, so writing is left out
    // and both openings are counted.
    OpenCounter opens(std::filesystem::path(counted).parent_path());
    // inotify reports names relative to the watched folder, hence the bare file name.
    const std::string name = std::filesystem::path(counted).filename().string();
    // The directly built source is a temporary: it is opened, asked and destroyed within this
    // statement, before its openings are counted.
    const std::uint64_t frames = c.construct(path)->getFrameCount();
    // take() also empties the queue, so the count for the factory starts again from zero.
    const int alone = opens.take(name);
    // Without this guard, a watch that saw nothing would make the comparison below pass as 0
    // equals 0.
    ASSERT_GE(alone, 1);
    const auto source = ClipSourceFactory::instance().create(path);
    EXPECT_EQ(opens.take(name), alone);
    EXPECT_EQ(source->getFrameCount(), frames);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClipSourceFactorySingleOpening,
    testing::Values(
        SingleOpeningCase{"Mxf",
            [](const ScratchDir& dir) {
                const std::string path = dir / "A001C001.mxf";
                writeMxfClip(path, smallClip(DalvTools::SynthPicture::UlvoRaw, 1));
                return std::make_pair(path, path);
            },
            [](const std::string& path) { return std::make_unique<MxfSource>(path); }},
        SingleOpeningCase{"QuickTime",
            [](const ScratchDir& dir) {
                MovieOptions o;
                for (std::uint8_t i = 0; i < 3; ++i)
                    o.frames.push_back(movieFrame(16u + i, i));
                const std::string path = dir / "clip.mov";
                writeFile(path, writeMovie(o));
                return std::make_pair(path, path);
            },
            [](const std::string& path) { return std::make_unique<QuicktimeSource>(path); }},
        SingleOpeningCase{"FrameFolder",
            [](const ScratchDir& dir) {
                DalvTools::QrvFrameDescription d;
                d.width = 16;
                d.height = 8;
                const std::string folder = dir / "frames";
                DalvTools::writeClip(folder, d, 3);
                // The folder is the path to open, but the openings counted are those of the first
                // frame's file. That file's parent is the same folder, which is what gets watched.
                return std::make_pair(folder, folder + "/" + DalvTools::frameFileName(d, d.startFrame));
            },
            [](const std::string& path) { return std::make_unique<QrvSource>(path, false); }}),
    [](const testing::TestParamInfo<SingleOpeningCase>& info) { return std::string(info.param.name); });

} // namespace
