/*
 * Recovers synthetic MXF recordings that were never finalised, using the real engine and caches,
 * and checks the files that result. The first suite compares the output with a finalised clip made
 * from the same options, through the clip library and then, where installed, through ffmpeg and
 * mediainfo. The second replaces the clip's file between two recoveries that share one engine and
 * cache, so anything stale would show as old frames or an old time code. In both, the event loop
 * must run until the engine no longer lists the job before the output is read.
 */
#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryTestSupport.h"
#include "Core/Rendering/RenderEngine.h"
#include "DalvLib/Input/MxfSource.h"
#include "Input/MxfClipSupport.h"
#include "ulvomxf_support/ExternalTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using BoundaryTesting::ScratchFolder;

// An empty result means the file could not be opened; a real digest has 32 bytes.
QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Single quotes keep a path with spaces together as one shell argument; the path itself must not
// contain a single quote.
std::string quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

// The hashes of ffmpeg's framemd5 of one kind of stream, stream copy.
std::string streamMd5(const QString& path, const char* map)
{
    std::string lines = extool::run("ffmpeg -nostdin -v error -i " + quoted(path) + " -map " + map +
                                    " -c copy -f framemd5 -");
    std::string out;
    std::size_t from = 0;
    while (from < lines.size()) {
        const std::size_t end = lines.find('\n', from);
        const std::string line = lines.substr(from, end == std::string::npos ? std::string::npos : end - from);
        // A last line without a newline is still taken; moving to the end of the text then ends
        // the loop.
        from = end == std::string::npos ? lines.size() : end + 1;
        // Header lines start with '#'. Dropping them leaves an empty result for a clip without
        // packets, which the callers check for, as two empty results would compare equal.
        if (line.empty() || line[0] == '#')
            continue;
        // Stream, size and hash: the time columns depend on the container's start, not on the bytes.
        std::size_t c1 = line.find(','), c4 = c1;
        // Moves from the first comma to the fourth: "0, 5, 5, 1, 4096, ab12" is kept as "0, 4096,
        // ab12".
        for (int i = 0; i < 3 && c4 != std::string::npos; ++i)
            c4 = line.find(',', c4 + 1);
        // A line with fewer than four commas makes substr throw std::out_of_range instead of being
        // compared in part.
        out += line.substr(0, c1) + line.substr(c4) + "\n";
    }
    return out;
}

struct Kind {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    DalvTools::SynthPicture picture;
    // With 0 the ffmpeg comparison of the sound is left out, as there is no sound stream to map.
    std::uint32_t streams;
    std::uint32_t layout;
};

class RecoveryEndToEndTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { BoundaryTesting::ensureCoreApplication(); }

    ScratchFolder dir{"recovery-e2e"};
    const DalvLib::MxfInitializer library;
};

TEST_P(RecoveryEndToEndTest, ACutCopyIsRecoveredIntoACompleteClipBesideIt)
{
    const Kind kind = GetParam();
    constexpr std::uint32_t kFrames = 7;
    DalvTools::SynthOptions options = DalvLib::Testing::smallClip(kind.picture, kind.streams, kind.layout, kFrames);
    // Both clips are written with this seed and differ only in finalise, which makes the complete
    // one a byte-for-byte reference for the recovered one.
    options.seed = 42;
    const QString complete = dir.file(QStringLiteral("complete.mxf"));
    DalvLib::Testing::writeMxfClip(complete.toStdString(), options);
    options.finalise = false;
    const QString original = dir.file(QStringLiteral("original.mxf"));
    DalvLib::Testing::writeMxfClip(original.toStdString(), options);
    // The recovery works on a copy; the original recording is only compared with it afterwards.
    const QString source = dir.file(QStringLiteral("A001 ö.mxf"));
    ASSERT_TRUE(QFile::copy(original, source));
    const QByteArray before = sha256(source);

    // The space and the ö take the names through every path conversion and command line below.
    const QString output = dir.file(QStringLiteral("A001 ö_recovered.mxf"));
    {
        // This scope destroys the engine and the caches before the files are hashed and reopened.
        // The clip cache holds a plain pointer to the source cache, so the latter is declared
        // first and destroyed last.
        DalvQt::ClipSourceCache sources;
        auto cache = std::make_shared<DalvQt::ClipCache>(&sources);
        RenderEngine engine(cache, nullptr);
        std::vector<int> statuses;
        // As the connection's context object it has the lambda run on this thread, and being
        // declared after the vector it disconnects before the vector is gone.
        QObject receiver;
        QObject::connect(&engine, &RenderEngine::renderJobUpdated, &receiver,
                         [&](RenderEngine::RenderJob job) { statuses.push_back(job.status); });
        engine.onClipToRecoverRequested(source, output);
        // A job missing from the engine could also be one not yet listed, so at least one update
        // must have come as well.
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(output) && !statuses.empty(); }));
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.front(), 0);
        // Status 4 ends a recovery that wrote the whole clip. With 7 frames, 10 updates are
        // expected in all.
        EXPECT_EQ(statuses.back(), 4);
        // Its announcement, its start, one update per frame and its end.
        EXPECT_EQ(statuses.size(), kFrames + 3u);
        // The start repeats the status of the announcement, so the first two entries are both 0.
        EXPECT_EQ(statuses.at(1), 0);
    }

    EXPECT_EQ(sha256(source), before);
    EXPECT_EQ(sha256(original), before);
    {
        // The source must still be unfinalised: the recovery writes a new file and does not repair
        // the old one in place.
        DalvLib::Input::MxfSource reopened(source.toStdString());
        EXPECT_TRUE(reopened.needsRecovery());
    }
    // Every picture and sound byte as the clip library reads them back equals the complete clip's.
    DalvLib::Input::MxfSource recovered(output.toStdString());
    DalvLib::Input::MxfSource reference(complete.toStdString());
    // These are assertions because the loops below index both clips by the same frame and channel
    // numbers.
    ASSERT_FALSE(recovered.needsRecovery());
    ASSERT_EQ(recovered.getFrameCount(), kFrames);
    ASSERT_EQ(recovered.getAudioChannelCount(), reference.getAudioChannelCount());
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        // Each buffer takes the size its own clip reports, so a difference in size shows up as
        // unequal vectors.
        std::vector<std::uint8_t> a(recovered.getImageSize(f)), b(reference.getImageSize(f));
        recovered.readImage(f, DalvLib::span<std::uint8_t>(a.data(), a.size()));
        reference.readImage(f, DalvLib::span<std::uint8_t>(b.data(), b.size()));
        EXPECT_EQ(a, b) << "picture " << f;
        for (std::uint16_t c = 0; c < reference.getAudioChannelCount(); ++c) {
            std::vector<std::uint8_t> x(recovered.getAudioDataSize(f, c)), y(reference.getAudioDataSize(f, c));
            recovered.readAudioChannel(f, c, DalvLib::span<std::uint8_t>(x.data(), x.size()));
            reference.readAudioChannel(f, c, DalvLib::span<std::uint8_t>(y.data(), y.size()));
            EXPECT_EQ(x, y) << "sound " << f << " channel " << c;
        }
    }
    // The complete clip, the original, the source and the output. Hidden files are counted too, so
    // a leftover temporary file fails the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);

    // The skip leaves the test here, after the checks that need no outside tool; the mediainfo
    // checks are then not run either.
    if (!extool::haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
    }
    // ffmpeg reads the ProRes pictures; it skips ULVORAW and Vrx essence, whose sound it still reads.
    if (kind.picture == DalvTools::SynthPicture::ProRes) {
        // csv=p=0 prints the bare count without a section name, so 7 packets give "7" and a
        // newline.
        const std::string packets = extool::run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                                "stream=nb_read_packets -of csv=p=0 " + quoted(output));
        EXPECT_EQ(packets, std::to_string(kFrames) + "\n");
        const std::string pictures = streamMd5(output, "0:v");
        EXPECT_FALSE(pictures.empty());
        EXPECT_EQ(pictures, streamMd5(complete, "0:v"));
    }
    if (kind.streams > 0) {
        const std::string sound = streamMd5(output, "0:a");
        EXPECT_FALSE(sound.empty());
        EXPECT_EQ(sound, streamMd5(complete, "0:a"));
    }
    if (extool::haveMediainfo()) {
        // Error output is merged in, so a message from the tool appears in the text of a failed
        // check.
        const std::string info = extool::run("mediainfo " + quoted(output) + " 2>&1");
        EXPECT_NE(info.find("ULVO"), std::string::npos) << info;
        EXPECT_NE(info.find("DalvLib"), std::string::npos) << info;
        EXPECT_NE(info.find("0.8.6-hotfix2"), std::string::npos) << info;
    }
}

// Each picture kind runs with layouts 3 and 5. Two cases have no sound streams: vrx_layout3 and
// prores_layout5.
INSTANTIATE_TEST_SUITE_P(Kinds, RecoveryEndToEndTest,
                         ::testing::Values(Kind{"ulvoraw_two_streams_layout3", DalvTools::SynthPicture::UlvoRaw, 2, 3},
                                           Kind{"ulvoraw_two_streams_layout5", DalvTools::SynthPicture::UlvoRaw, 2, 5},
                                           Kind{"vrx_layout3", DalvTools::SynthPicture::Vrx, 0, 3},
                                           Kind{"vrx_layout5", DalvTools::SynthPicture::Vrx, 1, 5},
                                           Kind{"prores_layout3", DalvTools::SynthPicture::ProRes, 2, 3},
                                           Kind{"prores_layout5", DalvTools::SynthPicture::ProRes, 0, 5}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// How a card's clip comes to be replaced by another recording under its name.
struct Reshoot {
    const char* name;
    bool renamedOver; // else deleted and made again
};

class RecoveryOfAReplacedClipTest : public ::testing::TestWithParam<Reshoot> {
protected:
    void SetUp() override { BoundaryTesting::ensureCoreApplication(); }

    // A cut ProRes recording of the frames from the start time code (a frame count at 25 fps).
    void writeCut(const QString& path, std::uint32_t frames, std::uint64_t startTimecode, std::uint64_t seed)
    {
        // ProRes is used because ffprobe has to count the picture packets of the result.
        DalvTools::SynthOptions options = DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes, 0, 3, frames);
        options.finalise = false;
        options.startTimecode = startTimecode;
        options.seed = seed;
        DalvLib::Testing::writeMxfClip(path.toStdString(), options);
    }

    // Recovers the clip with the application's engine and caches; the last status.
    int recover(const QString& clip, const QString& output)
    {
        std::vector<int> statuses;
        // Local to the call, so the connection ends with it and a second recovery does not reach
        // the first call's vector.
        QObject receiver;
        QObject::connect(&engine, &RenderEngine::renderJobUpdated, &receiver,
            [&](RenderEngine::RenderJob job) { statuses.push_back(job.status); });
        engine.onClipToRecoverRequested(clip, output);
        EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(output) && !statuses.empty(); }));
        // -1 stands for no update at all and cannot be mistaken for the 4 the callers expect.
        return statuses.empty() ? -1 : statuses.back();
    }

    static std::string probe(const QString& path, const char* entries)
    {
        // Prints bare values, one to a line, without section wrappers or keys.
        return extool::run("ffprobe -v error " + std::string(entries) + " -of default=nw=1:nk=1 " + quoted(path));
    }

    // Members are destroyed in reverse order: the engine, its cache, the sources that cache points
    // to, the library, and the folder last, once its files are no longer in use.
    ScratchFolder dir{"recovery-replaced"};
    const DalvLib::MxfInitializer library;
    DalvQt::ClipSourceCache sources;
    std::shared_ptr<DalvQt::ClipCache> cache = std::make_shared<DalvQt::ClipCache>(&sources);
    RenderEngine engine{cache, nullptr};
};

// The card was reformatted and reshot with the clip names reused: recovering the clip again writes the
// new recording, its frames and its time code, and no replaced file is kept open.
TEST_P(RecoveryOfAReplacedClipTest, RecoveringAgainWritesTheRecordingNowUnderTheName)
{
    if (!extool::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
    const QString clip = dir.file(QStringLiteral("X.mxf"));
    // 25 * 3600 = 90000 frames, which is one hour at 25 fps and so reads as 01:00:00:00.
    writeCut(clip, 5, 25 * 3600, 1);
    const QString first = dir.file(QStringLiteral("X_recovered.mxf"));
    // This run also leaves the engine and caches having seen the clip under its name, which is
    // what the second recovery has to cope with.
    ASSERT_EQ(recover(clip, first), 4);
    EXPECT_EQ(probe(first, "-select_streams v:0 -count_packets -show_entries stream=nb_read_packets"), "5\n");
    EXPECT_EQ(probe(first, "-show_entries format_tags=timecode"), "01:00:00:00\n");

    if (GetParam().renamedOver) {
        // Length, time code and seed all differ from the first recording, so a stale source would
        // show as 5 frames or as 01:00:00:00.
        writeCut(dir.file(QStringLiteral("X.tmp")), 3, 2 * 25 * 3600, 2);
        // The rename swaps the file in one step, so the name is never absent, unlike in the other
        // branch.
        std::filesystem::rename(dir.file(QStringLiteral("X.tmp")).toStdString(), clip.toStdString());
    } else {
        // A file made after a deletion may be given the same inode number again, so this way is
        // tested separately.
        ASSERT_TRUE(QFile::remove(clip));
        writeCut(clip, 3, 2 * 25 * 3600, 2);
    }
    const QString second = dir.file(QStringLiteral("X_recovered_2.mxf"));
    ASSERT_EQ(recover(clip, second), 4);
    EXPECT_EQ(probe(second, "-select_streams v:0 -count_packets -show_entries stream=nb_read_packets"), "3\n");
    EXPECT_EQ(probe(second, "-show_entries format_tags=timecode"), "02:00:00:00\n");
    // Linux marks the descriptor of an unlinked or renamed-over file with "(deleted)". The check
    // is repeated because such a file may be closed a little after the job ends.
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return !BoundaryTesting::openFilesUnder(dir.path()).join('\n').contains(QLatin1String("(deleted)"));
    })) << BoundaryTesting::openFilesUnder(dir.path()).join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, RecoveryOfAReplacedClipTest,
    ::testing::Values(Reshoot{"RenamedOver", true}, Reshoot{"DeletedAndMadeAgain", false}),
    [](const ::testing::TestParamInfo<Reshoot>& info) { return std::string(info.param.name); });

} // namespace
