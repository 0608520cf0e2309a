/*
 * Tests the comparison of two clips and the check of one clip's pictures against their stored
 * checksums. Most tests write real frame folders or MXF files, alter chosen bytes and open a new
 * source on the result; metadata and audio differences are set directly in FakeClipSource frames.
 * Findings come back as a list for static metadata and a map from frame number to messages, where
 * -1 stands for the clip as a whole, plus an optional JSON report. In the returned pair, the first
 * flag says whether everything matched and the second is false for clips that cannot be compared
 * or checked. One test starts itself again under strace to see the order of reads.
 */
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/QrvSource.h"
#include "DalvLib/Json.h"
#include "DalvLib/Metadata/UlvoFileHeaderV3.h"
#include "DalvLib/MetadataSets.h"
#include "FakeClipSource.h"
#include "InputTestSupport.h"
#include "Input/MxfClipSupport.h"
#include "DalvLib/Input/MxfSource.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <unistd.h>

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;
using namespace DalvLib::V3HeaderField;
namespace fs = std::filesystem;

namespace {

DalvTools::QrvFrameDescription description(std::uint32_t start, bool vrx = false)
{
    DalvTools::QrvFrameDescription d;
    d.width = 16;
    d.height = 8;
    d.clipName = "C";
    d.startFrame = start;
    d.vrx = vrx;
    return d;
}

// Frames first .. first + count - 1 of a clip as a clip of their own that starts at newStart.
std::string cutClip(const ScratchDir& dir, const std::string& from, const DalvTools::QrvFrameDescription& d,
                    std::uint64_t first, std::uint64_t count, std::uint32_t newStart)
{
    // The folder name comes from the range alone. A second cut of the same range in one scratch
    // folder would meet existing files, and copy_file would throw.
    const fs::path to = dir.path() / ("cut" + std::to_string(first) + "_" + std::to_string(count));
    fs::create_directories(to);
    for (std::uint64_t i = 0; i < count; ++i) {
        // With start 100, first 5 and count 10, the files of frames 105 to 114 are copied to names
        // numbered 5 to 14. The source name adds d.startFrame and the target name does not.
        const std::string target = (to / DalvTools::frameFileName(d, first + i)).string();
        fs::copy_file(fs::path(from) / DalvTools::frameFileName(d, d.startFrame + first + i), target);
        // Each frame file holds the clip's start frame in its own header, so each copy has to be
        // patched, not just the first.
        patchFile(target, [&](auto& b) { setLe32(b, kStartFrame, newStart); });
    }
    return to.string();
}

std::string writeClip(const ScratchDir& dir, const std::string& name, const DalvTools::QrvFrameDescription& d,
                      std::uint64_t count)
{
    const std::string folder = dir / name;
    DalvTools::writeClip(folder, d, count);
    return folder;
}

// The index counts from the clip's first frame: index 8 of a clip starting at 100 is the file of
// frame 108.
std::string frameFile(const std::string& folder, const DalvTools::QrvFrameDescription& d, std::uint64_t index)
{
    return (fs::path(folder) / DalvTools::frameFileName(d, d.startFrame + index)).string();
}

// A byte of the stored image (behind the codec header of a Vrx frame).
void alterImage(const std::string& file, bool vrx = false)
{
    // Byte 4106 of a raw file, 4130 of a Vrx one. XOR with a nonzero mask is certain to change the
    // byte, and a second call would restore it. The checksum stored in the file is left as it was,
    // so picture and checksum no longer agree.
    patchFile(file, [vrx](auto& b) { b[4096 + (vrx ? 24 : 0) + 10] ^= 0x5A; });
}

TEST(ComputeCrc32c, CheckValueSplitsAndPaths)
{
    const char* text = "123456789";
    // 0xE3069283 is the published check value of CRC-32C for these nine digits.
    EXPECT_EQ(computeCrc32c(text, 9, 0), 0xE3069283u);
    // No bytes leave the starting value unchanged, which is what lets a checksum be continued
    // across an empty part.
    EXPECT_EQ(computeCrc32c(text, 0, 0x1234u), 0x1234u);
    // 4099 is odd, so whole and split runs also end on lengths that are not a multiple of a
    // machine word. The fixed seed gives the same bytes on each run.
    std::vector<std::uint8_t> data(4099);
    std::mt19937 rng(11);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    const std::uint32_t whole = computeCrc32c(data.data(), data.size(), 0);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{2048}, data.size()}) {
        std::uint32_t crc = computeCrc32c(data.data(), cut, 0);
        // The first part's result is the starting value of the second, and the chain must equal
        // the checksum of the whole. The cuts at 0 and at the full size make one of the parts
        // empty.
        crc = computeCrc32c(data.data() + cut, data.size() - cut, crc);
        EXPECT_EQ(crc, whole) << cut;
    }
}

TEST(CompareClips, IdenticalFoldersAndALongerCopy)
{
    ScratchDir dir;
    const auto d = description(100);
    const std::string a = writeClip(dir, "a", d, 10);
    const std::string b = writeClip(dir, "b", d, 10);
    const std::string longer = writeClip(dir, "longer", d, 20);
    QrvSource s1(a, true), s2(b, true), s3(longer, true);
    std::vector<std::string> statics;
    FrameDifferences frames;
    // A marker text: after a comparison without differences it must still be there, as the report
    // is not written then.
    std::string report = "untouched";
    EXPECT_EQ(compareClips(s1, s2, statics, frames, &report, false, false, false), std::make_pair(true, true));
    EXPECT_TRUE(statics.empty());
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(report, "untouched");
    // Frames 100 to 109 are in both clips and match; the ten further frames of the longer one do
    // not count as a difference. The next call has the longer clip first.
    EXPECT_EQ(compareClips(s1, s3, statics, frames, &report, false, false, false), std::make_pair(true, true));
    EXPECT_TRUE(compareMetadata(s3, s1, statics, frames));
    EXPECT_TRUE(compareMetadata(s1, s1, statics, frames)); // a source met with itself
}

struct OffsetCase {
    const char* name;
    bool cutFirst; // source 1 is the cut (offset +5), else source 2 (offset -5)
};

class CompareOffsets : public testing::TestWithParam<OffsetCase> {};

TEST_P(CompareOffsets, FramesArePairedByTheStartFrameNumbers)
{
    ScratchDir dir;
    const auto d = description(100);
    const std::string full = writeClip(dir, "full", d, 20);
    // The cut holds frames 105 to 114 of the full clip and says so in its headers, so its frame 0
    // pairs with frame 5 of the full clip.
    const std::string cut = cutClip(dir, full, d, 5, 10, 105);
    QrvSource fullSource(full, true), cutSource(cut, true);
    // The parameter just swaps the two roles. The expectations below are the same for both orders.
    IClipSource& s1 = GetParam().cutFirst ? static_cast<IClipSource&>(cutSource) : fullSource;
    IClipSource& s2 = GetParam().cutFirst ? static_cast<IClipSource&>(fullSource) : cutSource;
    std::vector<std::string> statics;
    FrameDifferences frames;
    EXPECT_EQ(compareClips(s1, s2, statics, frames, nullptr, false, false, false), std::make_pair(true, true));
    EXPECT_TRUE(statics.empty()) << (statics.empty() ? "" : statics[0]);

    // Frame 8 of the full clip is common index 3.
    const std::string altered = frameFile(full, d, 8);
    alterImage(altered);
    patchFile(altered, [](auto& b) { setLe32(b, kColorTemperature, 3200); });
    // Opened anew after the patches, so nothing kept from the unaltered file can answer.
    QrvSource fullAgain(full, true);
    IClipSource& t1 = GetParam().cutFirst ? static_cast<IClipSource&>(cutSource) : fullAgain;
    IClipSource& t2 = GetParam().cutFirst ? static_cast<IClipSource&>(fullAgain) : cutSource;
    EXPECT_EQ(compareClips(t1, t2, statics, frames, nullptr, false, false, true), std::make_pair(false, true));
    // One altered frame appears under two keys. The picture difference is filed under the common
    // index, 8 - 5 = 3, and the metadata difference under 3 + 5 = 8.
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames.count(3), 1u);
    ASSERT_EQ(frames[3].size(), 1u);
    EXPECT_EQ(frames[3][0].rfind("Video frame checksums ", 0), 0u);
    ASSERT_EQ(frames.count(8), 1u); // the later clip's frame number raised by 5
    // The first record is the later-starting clip's, the cut's.
    EXPECT_EQ(frames[8][0], "Replaced value 5600 vs. 3200 at path /White Balance/colorTemperature.");

    FrameDifferences video;
    // Run on their own, the two halves of the comparison each file one entry, under the same keys
    // as in the combined call.
    EXPECT_FALSE(compareVideoFrameChecksums(t1, t2, video));
    EXPECT_EQ(video.size(), 1u);
    EXPECT_EQ(video.count(3), 1u);
    FrameDifferences metadata;
    EXPECT_FALSE(compareMetadata(t1, t2, statics, metadata));
    EXPECT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata.count(8), 1u);
}

INSTANTIATE_TEST_SUITE_P(Offsets, CompareOffsets,
                         testing::Values(OffsetCase{"PlusFive", true}, OffsetCase{"MinusFive", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompareClips, ClipsThatOnlyOverlapAreNotComparable)
{
    ScratchDir dir;
    // The clips cover 100 to 109 and 105 to 114. They share five frames, but neither contains the
    // other, and containment is what a comparison needs.
    const std::string a = writeClip(dir, "a", description(100), 10);
    const std::string b = writeClip(dir, "b", description(105), 10);
    QrvSource s1(a, true), s2(b, true);
    // Both outputs start filled to show how they are treated: the static list is left alone, while
    // the old frame entry is replaced by the one message under -1.
    std::vector<std::string> statics = {"kept"};
    FrameDifferences frames = {{4, {"old"}}};
    EXPECT_FALSE(compareMetadata(s1, s2, statics, frames));
    EXPECT_EQ(statics, std::vector<std::string>{"kept"});
    const FrameDifferences only = {{-1, {"Not all frames from source 1 are contained in source 2 or vice versa."}}};
    EXPECT_EQ(frames, only);
    EXPECT_FALSE(compareAudioFrameChecksums(s1, s2, frames));
    EXPECT_EQ(frames, only);
    statics.clear();
    std::string report;
    EXPECT_EQ(compareClips(s1, s2, statics, frames, &report, false, false, false), std::make_pair(false, false));
    const json r = json::parse(report);
    EXPECT_EQ(r["clipA"], std::string(s1.getPath()));
    EXPECT_EQ(r["dynamicMetadata"],
              json::parse(R"([{"diffs":["Not all frames from source 1 are contained in source 2 or vice versa."],"frame":-1}])"));
    // statics was cleared above and stayed empty, so the report has no member for it.
    EXPECT_FALSE(r.contains("staticMetadata"));
}

// The duration sets both the stated length and the number of frames, so the two agree. It must not
// be negative, as the cast to size_t would turn it into a huge count. The path doubles as the
// UMID, so clips with different paths differ there.
FakeClipSource fakeClip(const std::string& path, std::int64_t duration, std::uint8_t audioFill)
{
    StaticMetadata m;
    m.clipInfo.clipDuration = duration;
    m.clipInfo.clipStartFrameNumber = 0;
    m.clipInfo.clipUMID = path;
    std::vector<FakeClipSource::Frame> frames(static_cast<std::size_t>(duration));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].metadata.frameNo = i;
        frames[i].metadata.pitch = 1;
        frames[i].image.assign(8, static_cast<std::uint8_t>(i));
        frames[i].audio = {std::vector<std::uint8_t>(4, audioFill), std::vector<std::uint8_t>(6, 1)};
    }
    return FakeClipSource(path, m, frames, CodecFamily::ProRes);
}

TEST(CompareClips, MessagesFromMetadataAndAudio)
{
    FakeClipSource s1 = fakeClip("/a", 3, 0), s2 = fakeClip("/b", 3, 0); // UMIDs differ: not reported
    // Frame 0 stays equal, frame 1 differs in metadata, and frame 2 differs in both metadata and
    // audio. This shows that messages are filed by frame and that one frame can hold several.
    s2.mFrames[1].metadata.pitch = 2;
    s2.mFrames[2].metadata.sensorState.sensorSampleRate = std::string(300, 'y');
    s2.mFrames[2].audio[1][3] = 7;
    std::vector<std::string> statics;
    FrameDifferences frames;
    std::string report;
    EXPECT_EQ(compareClips(s1, s2, statics, frames, &report, false, false, false), std::make_pair(false, true));
    EXPECT_TRUE(statics.empty());
    EXPECT_EQ(frames[1], std::vector<std::string>{"Replaced value 1 vs. 2 at path /pitch."});
    ASSERT_EQ(frames[2].size(), 2u);
    // Long values are shortened in messages. Of the quoted 300 characters the opening quote and
    // 254 'y' remain, 255 characters in all, followed by three dots and a closing quote.
    const std::string cut = "\"" + std::string(254, 'y') + "...\"";
    EXPECT_NE(frames[2][0].find(" vs. " + cut + " at path /"), std::string::npos) << frames[2][0];
    // A frame's audio checksum runs over its channels in order: the result for the 4 bytes of
    // channel 0 is the starting value for the 6 bytes of channel 1. The temporary vectors live
    // until the end of the full statement, so their data pointers hold during the calls.
    const std::uint32_t c1 = computeCrc32c(std::vector<std::uint8_t>(6, 1).data(), 6,
                                           computeCrc32c(std::vector<std::uint8_t>(4, 0).data(), 4, 0));
    std::vector<std::uint8_t> altered(6, 1);
    altered[3] = 7;
    const std::uint32_t c2 = computeCrc32c(altered.data(), 6, computeCrc32c(std::vector<std::uint8_t>(4, 0).data(), 4, 0));
    char expected[128];
    std::snprintf(expected, sizeof expected, "Audio frame checksums %08x and %08x do not match.", c1, c2);
    // The audio message follows the metadata message of the same frame.
    EXPECT_EQ(frames[2][1], expected);
    const json r = json::parse(report);
    EXPECT_EQ(r["clipB"], "/b");
    // Frame 0 has no differences and gets no entry, so the report begins with frame 1.
    EXPECT_EQ(r["dynamicMetadata"][0]["frame"], 1);

    // Skipped metadata leaves the caller's static list, which then counts as a difference.
    statics = {"from the caller"};
    // A fresh equal clip takes the place of the altered one, leaving the caller's own list as the
    // sole cause of the mismatch.
    s2 = fakeClip("/b", 3, 0);
    EXPECT_EQ(compareClips(s1, s2, statics, frames, nullptr, true, false, false), std::make_pair(false, true));
    EXPECT_TRUE(frames.empty());
}

TEST(CompareClips, OnlyOneSideHasAMember)
{
    FakeClipSource s1 = fakeClip("/a", 1, 0), s2 = fakeClip("/b", 1, 0);
    s2.mFrames[0].metadata.timecode = Timecode{};
    std::vector<std::string> statics;
    FrameDifferences frames;
    EXPECT_FALSE(compareMetadata(s1, s2, statics, frames));
    ASSERT_EQ(frames[0].size(), 1u);
    // The wording depends on the argument order: a member that just source 2 has is called
    // removed, one that just source 1 has is called added. The swapped call below also shows that
    // the earlier message is dropped, since the new one is at index 0.
    EXPECT_EQ(frames[0][0].rfind("Removed \"", 0), 0u) << frames[0][0];
    EXPECT_NE(frames[0][0].find("at path /timecode."), std::string::npos);
    EXPECT_FALSE(compareMetadata(s2, s1, statics, frames));
    EXPECT_EQ(frames[0][0].rfind("Added value \"", 0), 0u) << frames[0][0];
}

TEST(VerifyVideoFrameChecksums, RawAndVrxFolders)
{
    for (const bool vrx : {false, true}) {
        ScratchDir dir;
        const auto d = description(0, vrx);
        const std::string folder = writeClip(dir, "clip", d, 5);
        // The old entry under 9 has to be gone after a check that passes.
        FrameDifferences frames = {{9, {"old"}}};
        std::string report = "untouched";
        {
            // This source is destroyed before the file is altered; a new one then reads the
            // altered frame.
            QrvSource clip(folder, true);
            EXPECT_EQ(verifyVideoFrameChecksums(clip, frames, &report), std::make_pair(true, true));
            EXPECT_TRUE(frames.empty());
            EXPECT_EQ(report, "untouched");
        }
        alterImage(frameFile(folder, d, 3), vrx);
        QrvSource clip(folder, true);
        EXPECT_EQ(verifyVideoFrameChecksums(clip, frames, &report), std::make_pair(false, true));
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames.count(3), 1u);
        // The checksum computed from the altered picture is set against the one in the frame's
        // metadata, which alterImage did not touch.
        EXPECT_EQ(frames[3][0].rfind("Actual video frame checksum ", 0), 0u);
        EXPECT_NE(frames[3][0].find(" from frame metadata."), std::string::npos);
        // A check involves one clip, so the report's second clip is null.
        EXPECT_TRUE(json::parse(report)["clipB"].is_null());
    }
}

// Frames are read ahead of their checksums: every altered frame is still named, progress comes frame by
// frame in order, and a progress receiver that throws stops the check with its exception.
TEST(VerifyVideoFrameChecksums, AlteredFramesAreNamedInOrderAndProgressCanStopTheCheck)
{
    ScratchDir dir;
    const auto d = description(0, true);
    const std::string folder = writeClip(dir, "clip", d, 7);
    // Frames 1 and 2 are neighbours and 6 is the last of the seven, so both a run of bad frames
    // and one at the very end are covered.
    for (const std::uint64_t f : {1u, 2u, 6u})
        alterImage(frameFile(folder, d, f), true);
    QrvSource clip(folder, true);
    FrameDifferences frames;
    std::vector<std::uint64_t> done;
    EXPECT_EQ(verifyVideoFrameChecksums(clip, frames, nullptr,
                  [&](std::uint64_t n, std::uint64_t total) {
                      EXPECT_EQ(total, 7u);
                      done.push_back(n);
                  }),
        std::make_pair(false, true));
    // Progress gives the number of frames finished, from 1 to 7, whereas the map's keys are frame
    // indices from 0. Bad frames are counted like good ones.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    std::vector<std::int64_t> named;
    for (const auto& [frame, messages] : frames)
        named.push_back(frame);
    EXPECT_EQ(named, (std::vector<std::int64_t>{1, 2, 6}));

    // Not derived from std::exception, so it reaches the test just if the check lets an arbitrary
    // exception through.
    struct Stop {};
    done.clear();
    QrvSource again(folder, true);
    EXPECT_THROW(verifyVideoFrameChecksums(again, frames, nullptr,
                     [&](std::uint64_t n, std::uint64_t) {
                         done.push_back(n);
                         if (n == 3)
                             throw Stop{};
                     }),
        Stop);
    // The throw at 3 ends the check: the receiver is not called again, even though frames may
    // already have been read ahead.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{1, 2, 3}));
}

// MXF pictures are read and checked in pieces: a byte flipped anywhere in a picture (in the middle of a
// piece, at the edges between pieces, in its last byte) is found at exactly its frame, for raw and Vrx
// pictures; the untouched clip passes.
TEST(VerifyVideoFrameChecksums, FlippedBytesAnywhereInAnMxfPictureNameTheirFrame)
{
    constexpr std::size_t kKiB = 1024;
    struct Flip {
        std::uint64_t frame;
        std::size_t at; // in the picture; clamped to its last byte for small coded pictures
    };
    // The offsets sit on and around the edges at 256 KiB and 512 KiB. Frame 0 is left out and so
    // must not be named.
    const std::vector<Flip> flips = {
        {1, 512 * kKiB + 256 * kKiB + 1}, // inside a later piece
        {2, SIZE_MAX},                    // the picture's last byte
        {4, 512 * kKiB},                  // the first byte of a piece
        {5, 512 * kKiB - 1},              // the last byte before it
        {6, 3},                           // the first piece
        {3, 256 * kKiB},                  // the first byte of a smaller piece
        {7, 256 * kKiB - 1},              // the last byte before it
    };
    for (const auto picture : {DalvTools::SynthPicture::UlvoRaw, DalvTools::SynthPicture::Vrx}) {
        SCOPED_TRACE(static_cast<int>(picture));
        ScratchDir dir;
        const std::string path = (dir.path() / "A001C001.mxf").string();
        DalvTools::SynthOptions options = smallClip(picture, 1, 3, 8);
        options.width = 1024; // raw: 1.6 MiB a picture, three pieces and a part
        options.height = 1100;
        const std::vector<WrittenFrame> frames = writeMxfClip(path, options);
        ASSERT_EQ(frames.size(), 8u);
        if (picture == DalvTools::SynthPicture::UlvoRaw) {
            // Confirms what the offsets rely on: with more than 1,572,864 bytes, a raw picture
            // reaches past each of them, and SIZE_MAX is the one that gets clamped.
            ASSERT_GT(frames[1].picture.size(), 3 * 512 * kKiB);
        }
        {
            MxfSource clip(path);
            FrameDifferences differences;
            // The clip has to pass before it is altered; otherwise the failures further down could
            // not be put down to the flipped bytes.
            EXPECT_EQ(verifyVideoFrameChecksums(clip, differences, nullptr), std::make_pair(true, true));
            EXPECT_TRUE(differences.empty());
        }
        const std::vector<std::uint8_t> read = readFile(path);
        ASSERT_FALSE(read.empty());
        std::vector<char> bytes(read.begin(), read.end());
        std::vector<std::int64_t> expected;
        // Each frame may occur once in the list. After a flip its picture no longer equals the
        // bytes as written, so a second search for it would find nothing.
        for (const Flip& flip : flips) {
            const WrittenFrame& w = frames[flip.frame];
            // The picture is found in the file by its bytes, after its content package's start.
            const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(w.packageOffset);
            // Starting at the frame's own package keeps an equal picture of an earlier frame from
            // being matched.
            const auto found = std::search(start, bytes.end(), w.picture.begin(), w.picture.end(),
                                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
            ASSERT_NE(found, bytes.end());
            // SIZE_MAX and offsets past the end of a small Vrx picture all become its last byte,
            // so the flip stays inside the picture.
            const std::size_t at = std::min(flip.at, w.picture.size() - 1);
            bytes[static_cast<std::size_t>(found - bytes.begin()) + at] ^= 0x01;
            expected.push_back(static_cast<std::int64_t>(flip.frame));
        }
        {
            // The whole file is rewritten at its old length. The stream is closed at the end of
            // this block, so the bytes are written out before the clip is opened again.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        MxfSource clip(path);
        FrameDifferences differences;
        std::vector<std::uint64_t> progress;
        EXPECT_EQ(verifyVideoFrameChecksums(clip, differences, nullptr,
                      [&](std::uint64_t done, std::uint64_t) { progress.push_back(done); }),
            std::make_pair(false, true));
        std::vector<std::int64_t> named;
        for (const auto& [frame, messages] : differences) {
            named.push_back(frame);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind("Actual video frame checksum ", 0), 0u) << messages[0];
        }
        // The flips are listed by kind of position, not by frame, while the map yields its keys in
        // ascending order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(named, expected);
        EXPECT_EQ(progress, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

// A verification reads an MXF clip once, front to back: each frame's system item, its picture in pieces and
// then its metadata item, no read going back beyond the page it is in (a coded picture's length is looked up
// in its key, just after the system item), as strace records a second run of this test that verifies the
// clip between two marks. The library learns the frames' layout from the first frame when first asked, as
// part of opening the clip, before the first mark.
TEST(VerifyVideoFrameChecksums, AnMxfClipIsReadFrontToBack)
{
    // The same test plays two parts. With this variable set it is the traced child, which verifies
    // the named clip and returns; without it, it is the parent that writes clips, starts the child
    // and reads the log.
    const char* const childClip = std::getenv("DALV_READ_ORDER_CLIP");
    if (childClip != nullptr) {
        MxfSource clip(childClip);
        (void)clip.getImageSize(0);
        FrameDifferences differences;
        (void)::access("/dalv-read-order-begin", F_OK);
        // The access calls before and after this line are marks for the trace: their paths show up
        // in the log, and their results do not matter.
        const bool passed = verifyVideoFrameChecksums(clip, differences, nullptr).first;
        (void)::access("/dalv-read-order-end", F_OK);
        // A failure here gives the child a nonzero exit status, which the parent's check of the
        // command picks up.
        ASSERT_TRUE(passed);
        return;
    }
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
    // A container without ptrace has strace but cannot trace.
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
    // The step back that is tolerated: after a read ending at 20000, the next may start at 11808
    // or later.
    constexpr std::uint64_t kPageStep = 8192;
    for (const auto picture : {DalvTools::SynthPicture::UlvoRaw, DalvTools::SynthPicture::Vrx}) {
        SCOPED_TRACE(static_cast<int>(picture));
        ScratchDir dir;
        const std::string path = (dir.path() / "A001C001.mxf").string();
        const std::string log = (dir.path() / "reads.txt").string();
        DalvTools::SynthOptions options = smallClip(picture, 2, 3, 30); // two partitions
        options.width = 1024; // raw: 1.6 MiB a picture, several pieces
        options.height = 1100;
        const std::vector<WrittenFrame> frames = writeMxfClip(path, options);
        ASSERT_EQ(frames.size(), 30u);
        // The leak check of a sanitizer build does not run under ptrace.
        const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" DALV_READ_ORDER_CLIP='" + path + "' strace -f -s 0 -o '" + log +
            "' -e trace=pread64,read,access,faccessat,faccessat2 /proc/" + std::to_string(::getpid()) +
            "/exe --gtest_filter=VerifyVideoFrameChecksums.AnMxfClipIsReadFrontToBack >/dev/null 2>&1";
        // The command runs this same binary through the parent's /proc entry, filtered to this
        // test, with the clip's path in the environment. Option -f follows the child's threads,
        // and -s 0 keeps the file's bytes out of the log so that the lines stay easy to match.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(log);
        // The groups are the descriptor, the length asked for, the offset and the length returned.
        // A failed read returns a negative number and does not match.
        const std::regex pread(R"(pread64\((\d+), .*, (\d+), (\d+)\)\s+= (\d+)$)");
        const std::regex plainRead(R"( read\((\d+),)");
        std::string line;
        bool inside = false;
        int marks = 0;
        std::uint64_t end = 0, bytes = 0, reads = 0;
        int fd = -1;
        while (std::getline(in, line)) {
            if (line.find("/dalv-read-order-") != std::string::npos) {
                // The first mark switches the checks on, and the second, which lacks the word
                // "begin", switches them off. Reads done while opening the clip are thus ignored.
                inside = line.find("begin") != std::string::npos;
                ++marks;
                continue;
            }
            std::smatch m;
            if (!inside)
                continue;
            // A plain read on the clip's descriptor has no offset in the log and would escape the
            // order check, so it counts as a failure once the descriptor is known.
            EXPECT_FALSE(std::regex_search(line, m, plainRead) && fd >= 0 && std::stoi(m[1]) == fd) << line;
            if (!std::regex_search(line, m, pread))
                continue;
            const int readFd = std::stoi(m[1]);
            // The first pread64 between the marks decides which descriptor is the clip's; each
            // later one has to use the same.
            if (fd < 0)
                fd = readFd;
            ASSERT_EQ(readFd, fd) << "one reader: " << line;
            const std::uint64_t length = std::stoull(m[2]), offset = std::stoull(m[3]);
            // The tolerance is added on the left because the values are unsigned: end - kPageStep
            // would wrap around while end is still 0.
            EXPECT_GE(offset + kPageStep, end) << "a read goes back: " << line;
            end = offset + length;
            bytes += std::stoull(m[4]);
            ++reads;
        }
        // If the marks were missing from the log, the loop would have checked nothing and still
        // found no fault.
        EXPECT_EQ(marks, 2);
        std::uint64_t pictures = 0;
        for (const WrittenFrame& w : frames)
            pictures += w.picture.size();
        // Lower bounds that show the trace really covers the work: at least all picture bytes, and
        // at least three reads a frame, for the system item, the picture and the metadata item.
        // For 30 frames that is 90 reads.
        EXPECT_GE(bytes, pictures);
        EXPECT_GE(reads, 3 * frames.size());
    }
}

// Part reads of a picture are bounded by the picture: a range beyond it is refused, an empty one only asks.
TEST(MxfImageParts, RangesBeyondThePictureAreRefused)
{
    ScratchDir dir;
    const std::string path = (dir.path() / "A001C001.mxf").string();
    const std::vector<WrittenFrame> frames = writeMxfClip(path, smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 2));
    MxfSource clip(path);
    const std::size_t size = frames[1].picture.size();
    ASSERT_EQ(clip.getImageSize(1), size);
    EXPECT_TRUE(clip.readImagePart(1, 0, {}));
    std::vector<std::uint8_t> tail(7);
    // The last seven bytes, ending exactly at the picture's end, are the furthest range that is
    // still allowed.
    EXPECT_TRUE(clip.readImagePart(1, size - tail.size(), tail));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), frames[1].picture.end() - 7));
    struct Case {
        std::uint64_t frame;
        std::uint64_t offset;
        std::size_t bytes;
    };
    // In order: a range one byte too long, an empty range that starts beyond the end, an offset
    // whose sum with the length wraps around to 0, and a frame index past the two frames. The
    // third would slip through a check that simply added offset and length.
    for (const Case& c : {Case{1, size - 6, 7}, Case{1, size + 1, 0}, Case{1, UINT64_MAX, 1}, Case{2, 0, 1}}) {
        std::vector<std::uint8_t> buffer(c.bytes);
        EXPECT_THROW(clip.readImagePart(c.frame, c.offset, buffer), ErrorValue) << c.frame << " " << c.offset;
    }
}

TEST(VerifyVideoFrameChecksums, ZeroAndMissingChecksums)
{
    ScratchDir dir;
    const auto d = description(0);
    const std::string folder = writeClip(dir, "clip", d, 3);
    patchFile(frameFile(folder, d, 0), [](auto& b) { setLe32(b, kChecksum, 0); });
    patchFile(frameFile(folder, d, 2), [](auto& b) { setLe32(b, kChecksumType, 0xFFFFFFFF); });
    QrvSource clip(folder, true);
    FrameDifferences frames;
    EXPECT_EQ(verifyVideoFrameChecksums(clip, frames, nullptr), std::make_pair(false, true));
    // A checksum of 0 in the first frame makes the whole clip count as having none. A single
    // message under -1 is the result, and the altered frame 2 raises no error.
    EXPECT_EQ(frames, (FrameDifferences{{-1, {"Clip has no valid video frame checksums."}}}));

    // With a checksum that is wrong but not zero the check goes on: frame 0 is filed as a
    // mismatch, then frame 2, whose checksum type was overwritten, ends the call with an error.
    patchFile(frameFile(folder, d, 0), [](auto& b) { setLe32(b, kChecksum, 1); });
    QrvSource again(folder, true);
    EXPECT_DALV_ERROR(verifyVideoFrameChecksums(again, frames, nullptr), NOT_FOUND, "no checksum found");
    EXPECT_EQ(frames.count(0), 1u); // filed before the failure
}

TEST(VerifyVideoFrameChecksums, ProResIsNotSupported)
{
    FakeClipSource clip = fakeClip("/p.mov", 2, 0);
    FrameDifferences frames = {{0, {"earlier"}}};
    std::string report;
    EXPECT_EQ(verifyVideoFrameChecksums(clip, frames, &report), std::make_pair(false, false));
    // The earlier entry is kept here and the message is added beside it, unlike a check that
    // really runs, which drops old entries.
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[-1], std::vector<std::string>{"Only clips containing 'ULVORAW VRX' or 'ULVORAW uncompressed' "
                                                   "encoded images have valid video frame checksums."});
    // The refusal still writes a report, with the clip's path and no second clip.
    const json r = json::parse(report);
    EXPECT_TRUE(r["clipB"].is_null());
    EXPECT_EQ(r["clipA"], "/p.mov");
}

} // namespace
