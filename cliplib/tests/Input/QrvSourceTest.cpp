/*
 * Exercises QrvSource against real frame files on disk: opening a folder of numbered frames or a
 * single file as a clip, reading images, static and per-frame metadata, and the errors for damaged
 * input. A test typically writes a small synthetic clip into its own ScratchDir, optionally
 * damages bytes with patchFile, opens a QrvSource and compares the result with bytes read straight
 * from the files. Two numberings run through the tests: QrvSource takes frame indices from zero,
 * while file names carry a counter that begins at the clip's start frame. Some tests damage files
 * before opening, to test the constructor, and others afterwards, to test the checks made on later
 * reads. Error cases pin the result code and usually the exact message, so rewording a message in
 * the library breaks them.
 */
#include "DalvLib/Input/QrvSource.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Metadata/UlvoFileHeaderV3.h"
#include "DalvLib/MetadataUtils.h"
#include "InputTestSupport.h"
#include "Metadata/Sdk/LogCapture.h"

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;
using namespace DalvLib::V3HeaderField;
namespace fs = std::filesystem;

namespace {

// Describes a 16 by 8 clip, small enough that its packed 12-bit image takes 192 bytes. The start
// frame becomes the counter of the first file, and vrx selects .qrx files instead of .qrv.
DalvTools::QrvFrameDescription clipDescription(std::uint32_t startFrame = 0, bool vrx = false)
{
    DalvTools::QrvFrameDescription d;
    d.width = 16;
    d.height = 8;
    d.clipName = "X";
    d.startFrame = startFrame;
    d.vrx = vrx;
    return d;
}

// Takes the file counter, not the clip's frame index. With a start frame of 100, index 7 lives in
// the file with counter 107.
std::string framePath(const ScratchDir& dir, const DalvTools::QrvFrameDescription& d, std::uint64_t counter)
{
    return dir / DalvTools::frameFileName(d, counter);
}

// Gives the expected image independently of QrvSource by slicing the file itself. The image starts
// at byte 4096, right after the file header, and the header's size field gives its length, so 192
// bytes occupy 4096 up to 4288.
std::vector<std::uint8_t> storedImage(const std::string& file, bool vrx)
{
    const std::vector<std::uint8_t> bytes = readFile(file);
    std::uint32_t size = 0;
    // The size is stored little-endian. Each byte is widened to 32 unsigned bits before the shift,
    // because shifting a promoted int by 24 could reach the sign bit.
    for (int i = 0; i < 4; ++i)
        size |= std::uint32_t{bytes.at(kImageDataSize + i)} << (8 * i);
    // The stored size of a VRX image includes its 24-byte codec header. Moving just the start
    // forward, not the end, leaves size minus 24 bytes of bitstream.
    const std::size_t skip = vrx ? 24 : 0;
    return {bytes.begin() + 4096 + static_cast<long>(skip), bytes.begin() + 4096 + size};
}

// The buffer must have exactly the size that getImageSize reports, since readImage refuses both
// shorter and longer ones.
std::vector<std::uint8_t> imageOf(QrvSource& source, std::uint64_t frame)
{
    std::vector<std::uint8_t> image(source.getImageSize(frame));
    source.readImage(frame, image);
    return image;
}

// Makes a frame unreadable while leaving its name and length alone: version 2 is refused because
// the reader accepts just version 3. The file still counts as a member of the clip when the folder
// is scanned.
void breakHeader(const std::string& file)
{
    patchFile(file, [](std::vector<std::uint8_t>& b) { setLe32(b, kVersion, 2); });
}

TEST(QrvSource, AFolderOfAHundredFramesFromCounterHundred)
{
    ScratchDir dir;
    const auto d = clipDescription(100);
    DalvTools::writeClip(dir.path().string(), d, 100);
    QrvSource source(dir.path().string(), false);
    EXPECT_EQ(source.getPath(), (fs::absolute(dir.path()) / "X.%07d.qrv").string());
    EXPECT_EQ(source.getFrameCount(), 100u);
    EXPECT_EQ(source.getMetadataFrameCount(), 100u);
    EXPECT_EQ(source.getCodecFamily(), CodecFamily::UlvorawUncompressed);
    EXPECT_TRUE(source.hasStaticMetadata());
    // Checking both ends catches an offset error in the mapping: index 0 must be counter 100 and
    // index 99 counter 199.
    EXPECT_EQ(imageOf(source, 0), storedImage(framePath(dir, d, 100), false));
    EXPECT_EQ(imageOf(source, 99), storedImage(framePath(dir, d, 199), false));
    EXPECT_EQ(source.getDynamicMetadata(7).frameNo, 7u);
    EXPECT_EQ(source.getStaticMetadata().clipInfo.clipDuration, 100);
    // Start frame 100 at 24 frames per second: frame 7 is 107, 4 seconds and 11 frames.
    const DynamicMetadata seventh = source.getDynamicMetadata(7);
    ASSERT_TRUE(seventh.timecode.has_value());
    EXPECT_EQ(MetadataUtils::timecodeToString(*seventh.timecode), "00:00:04:11");
}

// With 100 frames the last valid index is 99, so 100 is the first one refused. The counters also
// start at 100 here, which shows that the argument is taken as an index and not as a counter.
TEST(QrvSource, FrameNumbersAtOrBeyondTheFrameCountAreRefused)
{
    ScratchDir dir;
    DalvTools::writeClip(dir.path().string(), clipDescription(100), 100);
    QrvSource source(dir.path().string(), false);
    const std::string text = "QrvSource: no frame 100 could be retrieved. The clip has only 100 frames.";
    // Far larger than the image, which readImage would refuse by itself. The expected text
    // therefore also proves that the frame number is checked before the buffer size.
    std::vector<std::uint8_t> buffer(1 << 16);
    DynamicMetadata m;
    EXPECT_DALV_ERROR(source.getImageSize(100), INVALID_ARGUMENT, text);
    EXPECT_DALV_ERROR(source.readImage(100, buffer), INVALID_ARGUMENT, text);
    EXPECT_DALV_ERROR(source.getDynamicMetadata(100), INVALID_ARGUMENT, text);
    EXPECT_DALV_ERROR(source.readFrame(100, buffer, {}, m), INVALID_ARGUMENT, text);
    const CancellationToken token;
    // Loads the metadata list of the whole clip. The readFrame call after it must give the same
    // refusal once that list is there.
    EXPECT_EQ(source.getAllDynamicMetadata(token).size(), 100u);
    EXPECT_DALV_ERROR(source.readFrame(100, buffer, {}, m), INVALID_ARGUMENT, text);
}

TEST(QrvSource, UpperCaseExtensionsQualifyInAFolder)
{
    ScratchDir dir;
    const auto d = clipDescription(3);
    DalvTools::writeClip(dir.path().string(), d, 2);
    // Keeps the seven-digit counter, as in X.0000003.QRV, and changes just the extension. The
    // reported path pattern must then repeat the upper-case spelling found on disk.
    for (std::uint64_t c : {3, 4})
        fs::rename(framePath(dir, d, c), dir / ("X.000000" + std::to_string(c) + ".QRV"));
    QrvSource source(dir.path().string(), true);
    EXPECT_EQ(source.getFrameCount(), 2u);
    EXPECT_EQ(source.getPath(), (fs::absolute(dir.path()) / "X.%07d.QRV").string());
}

// Opens the middle one of three files. Neighbours with counters 100 and 102 must not be picked up,
// and the path is reported as given rather than as a %07d pattern.
TEST(QrvSource, OneFileIsAClipOfOneFrame)
{
    ScratchDir dir;
    const auto d = clipDescription(100);
    DalvTools::writeClip(dir.path().string(), d, 3);
    const std::string file = framePath(dir, d, 101);
    QrvSource source(file, false);
    EXPECT_EQ(source.getFrameCount(), 1u);
    EXPECT_EQ(source.getPath(), file);
    EXPECT_EQ(imageOf(source, 0), storedImage(file, false));
    EXPECT_DALV_ERROR(source.getImageSize(1), INVALID_ARGUMENT,
                      "QrvSource: no frame 1 could be retrieved. The clip has only 1 frames.");
}

// The reported path is a printf-style pattern, so percent signs that belong to folder or clip
// names must be escaped, or they would read as conversions.
TEST(QrvSource, NamesWithPercentSignsAndBlanks)
{
    ScratchDir dir;
    auto d = clipDescription(5);
    d.clipName = "take %d 50%s";
    const fs::path folder = dir.path() / "day %n one";
    DalvTools::writeClip(folder.string(), d, 3);
    QrvSource clip(folder.string(), false);
    EXPECT_EQ(clip.getFrameCount(), 3u);
    // Escaping covers just the literal part. The %07d is appended afterwards because it has to
    // stay a working placeholder.
    EXPECT_EQ(clip.getPath(), IoUtils::escapePercent((fs::absolute(folder) / "take %d 50%s.").string()) + "%07d.qrv");
    EXPECT_EQ(imageOf(clip, 2), storedImage((folder / DalvTools::frameFileName(d, 7)).string(), false));

    const std::string file = (folder / DalvTools::frameFileName(d, 6)).string();
    QrvSource single(file, false);
    EXPECT_EQ(single.getFrameCount(), 1u);
    // A single file has no counter placeholder, yet its percent signs are escaped too, so callers
    // can treat both kinds of path alike.
    EXPECT_EQ(single.getPath(), IoUtils::escapePercent(file));
    EXPECT_EQ(imageOf(single, 0), storedImage(file, false));
}

// Separates an empty path, reported as an I/O error, from a path that exists without frames or
// names an absent file, both reported as a format error with the path as the caller passed it.
TEST(QrvSource, PathsThatHoldNoClip)
{
    ScratchDir dir;
    std::ofstream(dir / "notes.txt") << "no frames here";
    EXPECT_DALV_ERROR(QrvSource(dir.path().string(), false), INVALID_FORMAT,
                      "QrvSource cannot be created for " + dir.path().string());
    EXPECT_DALV_ERROR(QrvSource("", false), FILE_IO_ERROR, "QrvSource: file path is empty");
    EXPECT_DALV_ERROR(QrvSource(dir / "absent.0000001.qrv", false), INVALID_FORMAT,
                      "QrvSource cannot be created for " + (dir / "absent.0000001.qrv"));
}

// Counters 10 and 11 are damaged out of 10 to 14, so the clip shrinks to three frames and index 0
// moves to counter 12. The second constructor argument silences the warning but does not change
// which frames are skipped.
TEST(QrvSource, UnreadableFirstFramesAreSkippedWithOneWarning)
{
    for (const bool quiet : {false, true}) {
        ScratchDir dir;
        const auto d = clipDescription(10);
        DalvTools::writeClip(dir.path().string(), d, 5);
        breakHeader(framePath(dir, d, 10));
        breakHeader(framePath(dir, d, 11));
        // Must exist before the source is constructed, because the warning is logged while the
        // clip is being opened.
        DalvLibTest::LogCapture log;
        QrvSource source(dir.path().string(), quiet);
        EXPECT_EQ(source.getFrameCount(), 3u);
        EXPECT_EQ(imageOf(source, 0), storedImage(framePath(dir, d, 12), false));
        const auto entries = log.entries();
        if (quiet) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, LogLevel::Warning);
        EXPECT_EQ(entries[0].message, "[DalvLib] First 2 frames of QRV/QRX clip '" + dir.path().string() +
                                          "' not readable. Starting clip from frame with counter 12.");
    }
}

// When no frame can be read, the error thrown is that of the last file tried, here counter 2.
// Although the source is opened quietly, the error entry is still logged; quiet suppresses just
// the warning about skipped frames.
TEST(QrvSource, ThreeBadFramesFailWithTheLastOnesError)
{
    ScratchDir dir;
    const auto d = clipDescription();
    DalvTools::writeClip(dir.path().string(), d, 3);
    for (std::uint64_t c = 0; c < 3; ++c)
        breakHeader(framePath(dir, d, c));
    DalvLibTest::LogCapture log;
    EXPECT_DALV_ERROR(QrvSource(dir.path().string(), true), INVALID_FORMAT,
                      "Invalid Header: unsupported VersionNumber 2, must be 3. From " + framePath(dir, d, 2));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Error);
    EXPECT_EQ(entries[0].message,
              "[DalvLib] First few frames of QRV/QRX clip '" + dir.path().string() + "' could not be read.");
}

// Counter 5 is intact, but the constructor gives up after five unreadable frames and reports the
// error of counter 4. Raising the number of files probed would make this clip open and fail the
// test.
TEST(QrvSource, FiveBadFramesOfSixDoNotOpen)
{
    ScratchDir dir;
    const auto d = clipDescription();
    DalvTools::writeClip(dir.path().string(), d, 6);
    for (std::uint64_t c = 0; c < 5; ++c)
        breakHeader(framePath(dir, d, c));
    EXPECT_DALV_ERROR(QrvSource(dir.path().string(), true), INVALID_FORMAT,
                      "Invalid Header: unsupported VersionNumber 2, must be 3. From " + framePath(dir, d, 4));
}

// One way of damaging a valid frame file, with the code and message it must produce. The name
// becomes the suffix of the generated test, so it must be unique and use only letters, digits and
// underscores.
struct HeaderCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    ResultCode code;
    std::string text; // "<file>" stands for the frame file
};

class QrvHeaderChecks : public testing::TestWithParam<HeaderCase> {};

TEST_P(QrvHeaderChecks, TheFirstFailingCheckIsReported)
{
    ScratchDir dir;
    const auto d = clipDescription();
    DalvTools::writeClip(dir.path().string(), d, 1);
    const std::string file = framePath(dir, d, 0);
    patchFile(file, GetParam().damage);
    std::string text = GetParam().text;
    if (const auto at = text.find("<file>"); at != std::string::npos)
        text.replace(at, 6, file);
    const ErrorValue e = errorOf([&] { QrvSource(file, true); });
    EXPECT_EQ(e.code(), GetParam().code);
    EXPECT_EQ(std::string(e.message()), text);
}

// Each entry starts from a freshly written, uncompressed frame and damages it by itself, so
// entries don't affect one another. TooSmall leaves one byte less than the 4096-byte header. The
// two Vrx entries change the first four bytes so that the reader goes on to look for a codec
// header at 4096: one leaves just 4 of its 24 bytes, the other puts ABCD there. Read
// little-endian, ABCD is 0x44434241, which is the 1145258561 in the message.
const HeaderCase kHeaderCases[] = {
    {"Magic", [](auto& b) { b[0] = 'X'; }, ResultCode::INVALID_FORMAT,
     "Invalid Header: missing ULVO_MAGIC marker from <file>"},
    {"ByteOrder", [](auto& b) { setLe32(b, kByteOrder, 0x12345678); }, ResultCode::INVALID_FORMAT,
     "Invalid Header: unsupported ByteOrder from <file>"},
    {"HeaderSize", [](auto& b) { setLe32(b, kHeaderSize, 2048); }, ResultCode::INVALID_FORMAT,
     "Invalid Header: unexpected HeaderSize: 2048 from <file>"},
    {"Version", [](auto& b) { setLe32(b, kVersion, 4); }, ResultCode::INVALID_FORMAT,
     "Invalid Header: unsupported VersionNumber 4, must be 3. From <file>"},
    {"CameraType", [](auto& b) { setLe32(b, kCameraType, 10); }, ResultCode::INVALID_FORMAT,
     "Invalid Header: invalid CameraTypeID 10, must be between 2 and 9. From <file>"},
    {"ContentVersion", [](auto& b) { setLe32(b, kContentVersion, 3); }, ResultCode::UNKNOWN_ERROR,
     "Unsupported imageContentInfo.Version '3'. From <file>"},
    {"TooSmall", [](auto& b) { b.resize(4095); }, ResultCode::INVALID_FORMAT,
     "QrvSource: file <file> too small. Has 4095 bytes, but needs at least 4K."},
    {"VrxHeaderShort", [](auto& b) { std::memcpy(b.data(), "TRSU", 4); b.resize(4100); }, ResultCode::FILE_IO_ERROR,
     "QrvSource: failed to read VRX header from <file>: "},
    {"VrxHeaderMagic", [](auto& b) { std::memcpy(b.data(), "TRSU", 4); std::memcpy(b.data() + 4096, "ABCD", 4); },
     ResultCode::INVALID_VALUE, "QrvSource: invalid VRX header from <file>: 1145258561"},
};

INSTANTIATE_TEST_SUITE_P(Damaged, QrvHeaderChecks, testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For VRX clips the caller gets the bitstream without the 24-byte codec header, so getImageSize is
// 24 less than the size field in the file header, and the data handed out begins with VRX0.
TEST(QrvSource, VrxFramesHandOutTheBitstream)
{
    ScratchDir dir;
    const auto d = clipDescription(0, true);
    DalvTools::writeClip(dir.path().string(), d, 3);
    QrvSource source(dir.path().string(), false);
    EXPECT_EQ(source.getCodecFamily(), CodecFamily::UlvorawVrx);
    EXPECT_EQ(source.getPath(), (fs::absolute(dir.path()) / "X.%07d.qrx").string());
    for (std::uint64_t f = 0; f < 3; ++f) {
        const std::vector<std::uint8_t> bytes = readFile(framePath(dir, d, f));
        UlvoFileHeaderV3 h;
        std::memcpy(h.bytes.data(), bytes.data(), 4096);
        EXPECT_EQ(source.getImageSize(f), h.u32(kImageDataSize) - 24u);
        const std::vector<std::uint8_t> image = imageOf(source, f);
        EXPECT_EQ(image, storedImage(framePath(dir, d, f), true));
        EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "VRX0");
    }
    EXPECT_NO_THROW(source.getStaticMetadata());
}

TEST(QrvSource, ImageReadsCheckOffsetSizeAndBuffer)
{
    ScratchDir dir;
    const auto d = clipDescription();
    DalvTools::writeClip(dir.path().string(), d, 2);
    QrvSource source(dir.path().string(), false);
    const std::size_t size = source.getImageSize(0);
    EXPECT_EQ(size, 16u * 8 * 3 / 2); // packed 12-bit samples
    // One byte short, 191 instead of 192, to hit the exact boundary of the size check.
    std::vector<std::uint8_t> small(size - 1);
    EXPECT_DALV_ERROR(source.readImage(0, small), INVALID_ARGUMENT,
                      "QrvSource: data.size too small for image data: " + std::to_string(size - 1) + " < " +
                          std::to_string(size));
    // A buffer sized for a larger version of the frame: its tail would keep what it held before.
    std::vector<std::uint8_t> large(size + 8, 0xAB);
    const ErrorValue longer = errorOf([&] { source.readImage(0, large); });
    EXPECT_EQ(longer.code(), ResultCode::FILE_IO_ERROR);
    EXPECT_EQ(std::string(longer.message()).rfind("QrvSource: error reading image data from ", 0), 0u) << longer.message();
    EXPECT_NE(std::string(longer.message()).find("with expected size " + std::to_string(size) + ": the buffer holds " +
                                                 std::to_string(size + 8) + " bytes"),
              std::string::npos)
        << longer.message();
    // readFrame must refuse the oversized buffer as well, so the check is not limited to
    // readImage.
    DynamicMetadata frameMetadata;
    EXPECT_THROW(source.readFrame(0, large, {}, frameMetadata), ErrorValue);
    std::vector<std::uint8_t> exact(size);
    source.readImage(0, exact);
    EXPECT_EQ(exact, storedImage(framePath(dir, d, 0), false));

    // The file changes while the source is open, and the next read notices it because the frame's
    // header is read again. The 200-byte buffer would be refused on its own, so the expected error
    // also shows that the offset is checked first.
    patchFile(framePath(dir, d, 1), [](auto& b) { setLe32(b, kImageDataOffset, 8192); });
    EXPECT_DALV_ERROR(source.readImage(1, large), INVALID_VALUE, "QrvSource: read image offset too small: 8192 < 4096");
    DynamicMetadata m;
    EXPECT_DALV_ERROR(source.readFrame(1, large, {}, m), INVALID_VALUE,
                      "QrvSource: read image offset too small: 8192 < 4096");

    patchFile(framePath(dir, d, 1), [](auto& b) {
        // The offset is put back so that the size alone is at fault. In 32-bit arithmetic 4096 +
        // 0xFFFFFFF0 wraps to 4064, which would seem to end inside the file, so the bounds check
        // must not be done on a wrapped sum.
        setLe32(b, kImageDataOffset, 4096);
        setLe32(b, kImageDataSize, 0xFFFFFFF0);
    });
    const ErrorValue beyond = errorOf([&] { source.getImageSize(1); });
    EXPECT_EQ(beyond.code(), ResultCode::INVALID_FORMAT);
    EXPECT_NE(std::string(beyond.message()).find("run past the end of the file"), std::string::npos);
}

TEST(QrvSource, AVrxImageSmallerThanItsCodecHeaderIsRefused)
{
    ScratchDir dir;
    const auto d = clipDescription(0, true);
    DalvTools::writeClip(dir.path().string(), d, 2);
    QrvSource source(dir.path().string(), false);
    // With 23 bytes stored, taking off the 24-byte codec header in unsigned arithmetic would wrap
    // to a huge size. Both the size query and the read must refuse the frame instead.
    patchFile(framePath(dir, d, 1), [](auto& b) { setLe32(b, kImageDataSize, 23); });
    const ErrorValue e = errorOf([&] { source.getImageSize(1); });
    EXPECT_EQ(e.code(), ResultCode::INVALID_FORMAT);
    std::vector<std::uint8_t> buffer(64);
    EXPECT_EQ(errorOf([&] { source.readImage(1, buffer); }).code(), ResultCode::INVALID_FORMAT);
}

// Asking for no audio is harmless: empty spans are accepted and the sizes are zero. Passing a real
// buffer is an error, so a caller can't mistake untouched bytes for samples.
TEST(QrvSource, NoAudio)
{
    ScratchDir dir;
    DalvTools::writeClip(dir.path().string(), clipDescription(), 1);
    QrvSource source(dir.path().string(), false);
    EXPECT_EQ(source.getAudioChannelCount(), 0u);
    EXPECT_EQ(source.getAudioDataSize(0, 0), 0u);
    EXPECT_EQ(source.getAudioType(), AudioType::None);
    EXPECT_NO_THROW(source.readAudio(0, {}));
    EXPECT_NO_THROW(source.readAudioChannel(0, 0, {}));
    std::uint8_t byte = 0;
    span<std::uint8_t> one(&byte, 1);
    EXPECT_DALV_ERROR(source.readAudio(0, span<span<std::uint8_t>>(&one, 1)), OPERATION_NOT_SUPPORTED,
                      "QrvSource: qrv/qrx clip don't carry audio data.");
    EXPECT_DALV_ERROR(source.readAudioChannel(0, 0, one), OPERATION_NOT_SUPPORTED,
                      "QrvSource: qrv/qrx clip don't carry audio data.");
    std::vector<std::uint8_t> image(source.getImageSize(0));
    DynamicMetadata m;
    // A non-empty audio list makes readFrame fail even though the image buffer fits. The same call
    // with an empty list then succeeds.
    EXPECT_DALV_ERROR(source.readFrame(0, image, span<span<std::uint8_t>>(&one, 1), m), OPERATION_NOT_SUPPORTED,
                      "QrvSource doesn't provide audioData!");
    source.readFrame(0, image, {}, m);
    EXPECT_EQ(m.frameNo, 0u);
}

TEST(QrvSource, TheMetadataListIsKeptOnlyFromACompleteWalk)
{
    ScratchDir dir;
    const auto d = clipDescription();
    DalvTools::writeClip(dir.path().string(), d, 5);
    QrvSource source(dir.path().string(), false);
    CancellationToken cancelled;
    cancelled.cancel();
    // A cancelled walk returns what it has, here nothing, and must not be kept. If the empty list
    // were stored, the lookup of frame 4 below would fail.
    EXPECT_TRUE(source.getAllDynamicMetadata(cancelled).empty());
    EXPECT_EQ(source.getDynamicMetadata(4).frameNo, 4u); // still read from the frame header

    // A wrong magic in frame 2 fails the walk, which keeps nothing.
    patchFile(framePath(dir, d, 2), [](auto& b) { b[0] = 'Z'; });
    const CancellationToken token;
    EXPECT_DALV_ERROR(source.getAllDynamicMetadata(token), INVALID_FORMAT,
                      "Invalid Header: missing ULVO_MAGIC or TARSEL_VRX_MAGIC marker from " + framePath(dir, d, 2));
    // Restores the first byte, so the next walk gets past frame 2 and stops just because of the
    // removed files.
    patchFile(framePath(dir, d, 2), [](auto& b) { b[0] = 'U'; });

    // The walk ends at the first missing file.
    fs::remove(framePath(dir, d, 3));
    fs::remove(framePath(dir, d, 4));
    const auto frames = source.getAllDynamicMetadata(token);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].frameNo, 2u);
    // Even a cancelled token gets three entries now, because the list kept from the previous walk
    // is returned without walking again.
    EXPECT_EQ(source.getAllDynamicMetadata(cancelled).size(), 3u);
    // From here on, lookups are answered from the kept list. Frame 3 is within the five frames
    // counted at opening but beyond the three loaded, hence a different message from the one for
    // numbers past the frame count.
    EXPECT_DALV_ERROR(source.getDynamicMetadata(3), INVALID_ARGUMENT,
                      "QrvSource: no metadata for frame 3 could be retrieved. Only 3 frames could be loaded from the clip.");
}

// Opening succeeds with either damaged size, because the look LUT is not examined until
// getStaticMetadata is called. A size of 0x7FFFFFFF passes the value check and fails when the data
// is read, while 0xFFFFFFFF is refused as a value before that.
TEST(QrvSource, LookLutDataAreCheckedBeforeTheyAreRead)
{
    ScratchDir dir;
    auto d = clipDescription();
    d.withLookLut = true;
    DalvTools::writeClip(dir.path().string(), d, 1);
    const std::string file = framePath(dir, d, 0);
    {
        QrvSource source(file, false);
        EXPECT_NO_THROW(source.getStaticMetadata());
    }
    patchFile(file, [](auto& b) { setLe32(b, kLookLutSize, 0x7FFFFFFF); });
    {
        QrvSource source(file, false);
        EXPECT_DALV_ERROR(source.getStaticMetadata(), FILE_IO_ERROR, "Failed to read LookLutData from file '" + file + "'.");
    }
    patchFile(file, [](auto& b) { setLe32(b, kLookLutSize, 0xFFFFFFFF); });
    QrvSource source(file, false);
    EXPECT_DALV_ERROR(source.getStaticMetadata(), INVALID_VALUE, "invalid LookLutSize");
    // A failed conversion installs nothing: the next call tries again.
    EXPECT_DALV_ERROR(source.getStaticMetadata(), INVALID_VALUE, "invalid LookLutSize");
}

// The colour order is damaged before opening, which still succeeds because the conversion runs on
// request. Calling twice shows that the failure leaves no half-built metadata behind: the second
// call must fail with the same message instead of returning something.
TEST(QrvSource, AFailedStaticConversionIsNotKept)
{
    ScratchDir dir;
    const auto d = clipDescription();
    DalvTools::writeClip(dir.path().string(), d, 1);
    patchFile(framePath(dir, d, 0), [](auto& b) { setLe32(b, kColorOrder, 0x01020304); });
    QrvSource source(dir.path().string(), false);
    const ErrorValue first = errorOf([&] { source.getStaticMetadata(); });
    const ErrorValue second = errorOf([&] { source.getStaticMetadata(); });
    EXPECT_EQ(first.code(), ResultCode::INVALID_VALUE);
    EXPECT_EQ(std::string(first.message()), std::string(second.message()));
}

} // namespace
