// Opening MXF files written by ffmpeg and addressing their frames, checked against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ulvomxf_support/ExternalTools.h"
#include "core/FileInternal.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf_support/MemoryFile.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

using extool::run;
// Encodes small clips with ffmpeg, loads them into memory and compares what the reader reports
// with ffprobe's output or with the file's own bytes. A typical test initialises the library,
// opens a handle over memory callbacks, queries it and closes it. Later groups work on changed
// clips: cut short, with bytes overwritten, fed piecewise to the stream interface, or stretched
// past 4 GiB by a read callback. Frame positions found in the intact clip often serve as the
// expected values. The memory behind a handle has to outlive it.
bool haveTools() { return extool::haveFfmpeg(); }

// Splits at the first '=', so a value may contain more of them. Lines without '=' are passed over,
// and a repeated key keeps its last value.
std::map<std::string, std::string> keyValues(const std::string& text) {
  std::map<std::string, std::string> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

// name becomes part of a file name and of the test's name, so it is limited to letters, digits and
// underscores. args is pasted into a shell command and needs its own quoting.
struct Encoding {
  const char* name;
  const char* args;
  int frames;
};

class FfmpegProRes : public ::testing::TestWithParam<Encoding> {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here keeps the test body from running, so the body can take the
    // encoded file for granted.
    if (!haveTools()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
    path = ::testing::TempDir() + "reader_" + GetParam().name + ".mxf";
    const std::string cmd = std::string("ffmpeg -nostdin -v error -y ") + GetParam().args + " -frames:v " +
                            std::to_string(GetParam().frames) +
                            " -c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le -f mxf '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // This runs after a skipped SetUp too. path is then still empty, and the failed removal is
  // ignored.
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

// Checks the clip values first, then the position and size of the pictures, then their content by
// MD5 sum, so a failure shows whether header, index or data addressing is off.
TEST_P(FfmpegProRes, ValuesAndFramesEqualFfprobe) {
  MemoryFile mem = MemoryFile::load(path);
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* file = nullptr;
  {
    // A healthy open logs no warning.
    LogCapture capture(ULVOMXF_LOG_WARNING);
    file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
    for (const std::string& m : LogCapture::messages()) ADD_FAILURE() << "logged: " << m;
  }
  ASSERT_NE(file, nullptr) << ulvomxf_strerror(status);
  EXPECT_EQ(status, 0);

  const auto stream = keyValues(run("ffprobe -v error -select_streams v -show_entries "
                                    "stream=width,height,r_frame_rate:format_tags=timecode -of "
                                    "default=nw=1 '" + path + "'"));
  uint64_t duration = 0;
  ASSERT_EQ(ulvomxf_get_clip_duration(file, &duration), 0);
  ulvomxf_rational_t rate{};
  uint8_t layout = 0, drop = 0;
  ASSERT_EQ(ulvomxf_get_framerate(file, &rate, &layout, &drop), 0);
  // Compared as text, since ffprobe prints the rate as a fraction such as 30000/1001; rounding to
  // a decimal could hide a wrong denominator.
  EXPECT_EQ(std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator), stream.at("r_frame_rate"));
  const ulvomxf_picture_essence_descriptor* d = nullptr;
  ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(file, &d), 0);
  EXPECT_EQ(std::to_string(d->stored_width), stream.at("width"));
  EXPECT_EQ(std::to_string(d->stored_height), stream.at("height"));
  EXPECT_EQ(std::to_string(d->display_height), stream.at("height"));
  uint64_t start = 0;
  ASSERT_EQ(ulvomxf_get_start_timecode(file, &start), 0);
  // Frames per thousand seconds, rounded down: 30000/1001 gives 29970. The product is formed in 64
  // bits, since in 32 bits it would wrap for numerators above 4294967.
  const uint32_t milli = static_cast<uint32_t>(uint64_t{rate.numerator} * 1000 / rate.denominator);
  // tc packs hours, minutes, seconds and frames into one byte each, with decimal digits stored as
  // hex digits, which is why %02x prints them: 01:00:59;28 is 0x01005928. As a drop-frame count
  // that is 3659 * 30 + 28 - 2 * (60 - 6) = 109690 frames.
  const uint32_t tc = ulvomxf_tc_from_frames(milli, drop, start);
  char text[16];
  snprintf(text, sizeof text, "%02x:%02x:%02x%c%02x", tc >> 24, (tc >> 16) & 0xff, (tc >> 8) & 0xff, drop ? ';' : ':', tc & 0xff);
  // ffmpeg writes 00:00:00:00 without a tag when no time code was given.
  EXPECT_EQ(text, stream.count("TAG:timecode") ? stream.at("TAG:timecode") : std::string("00:00:00:00"));

  const std::string packets = run("ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 '" + path + "'");
  std::istringstream in(packets);
  std::string line;
  uint64_t frame = 0;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos);
    // ffprobe prints size before position although the query names them the other way round, so
    // the text before the comma is the size.
    const uint64_t size = std::stoull(line.substr(0, comma)), pos = std::stoull(line.substr(comma + 1));
    uint64_t offset = 0;
    uint32_t length = 0, rel = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(file, frame, &offset, &length), 0) << frame;
    ASSERT_EQ(ulvomxf_get_video_relative_offset(file, frame, &rel), 0);
    // ffprobe gives the picture item's key position; the span starts at its value.
    uint64_t cp = 0;
    // Three ways to address a frame must agree: the span, the package offset plus the relative
    // offset, and the index entry.
    ASSERT_EQ(ulvomxf_get_cp_offset(file, frame, &cp), 0);
    EXPECT_EQ(offset, cp + rel);
    ulvomxf_index_data_t index{};
    ASSERT_EQ(ulvomxf_get_index_data(file, frame, &index), 0);
    EXPECT_EQ(index.cp_offset, cp);
    EXPECT_EQ(pos, cp + file->rd.picture_item_offset) << frame;  // ffprobe's position is the picture item's key
    EXPECT_EQ(length, size) << frame;
    ++frame;
  }
  // Without these checks an empty ffprobe output would let the loop pass having compared nothing.
  EXPECT_EQ(frame, duration);
  EXPECT_EQ(frame, static_cast<uint64_t>(GetParam().frames));
  // Every picture as the reader hands it out has ffmpeg's framemd5 of the stream copy.
  const std::vector<std::string> md5 = extool::frameMd5(path);
  ASSERT_EQ(md5.size(), duration);
  const std::string dir = path + ".frames";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  for (uint64_t f = 0; f < duration; ++f) {
    uint64_t offset = 0;
    uint32_t length = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(file, f, &offset, &length), 0) << f;
    // The span must end inside the file before fwrite reads that many bytes from memory.
    ASSERT_LE(offset + length, mem.bytes.size());
    char name[32];
    // Six digits with leading zeros make the shell's sorted * list the files in frame order, so
    // line f of md5sum belongs to picture f.
    snprintf(name, sizeof name, "/%06llu", static_cast<unsigned long long>(f));
    FILE* out = fopen((dir + name).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(mem.bytes.data() + offset, 1, length, out);
    fclose(out);
  }
  std::istringstream sums(run("cd '" + dir + "' && md5sum * && cd .. && rm -r '" + dir + "'"));
  for (uint64_t f = 0; f < duration && std::getline(sums, line); ++f) EXPECT_EQ(" " + line.substr(0, 32), md5[f]) << f;  // framemd5 pads its columns
  uint64_t complete = 0;
  EXPECT_EQ(ulvomxf_count_frames(file, &complete), 0);
  EXPECT_EQ(complete, duration);
  ulvomxf_close(file);
}

// The rows cover whole and fractional rates, with and without drop frame. The inner quotes around
// the time code with a semicolon are needed, or the shell would end the command there.
INSTANTIATE_TEST_SUITE_P(
    Rates, FfmpegProRes,
    ::testing::Values(Encoding{"pal", "-f lavfi -i testsrc=size=128x64:rate=25", 12},
                      Encoding{"ntsc_drop", "-f lavfi -i testsrc=size=96x64:rate=30000/1001 -timecode \'01:00:59;28\'", 8},
                      Encoding{"film", "-f lavfi -i testsrc=size=64x48:rate=24 -timecode 10:00:00:00", 5},
                      // Twelve seconds: two index segments, the last one in the footer.
                      Encoding{"two_segments", "-f lavfi -i testsrc2=size=320x192:rate=25", 300}),
    [](const ::testing::TestParamInfo<Encoding>& i) { return std::string(i.param.name); });

// An ffmpeg file of two index segments (the last in the footer) cut anywhere recovers the pictures
// before the cut, at ffprobe's positions; its system items carry the source package's UID.
TEST(FfmpegRecovery, CutFilesRecoverTheCompletePictures) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  ulvomxf_config_t c{};
  c.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&c);
  const std::string path = ::testing::TempDir() + "reader_recovery_two_segments.mxf";
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=128x64:rate=25 -t 12 -c:v prores_aw "
                          "-pix_fmt yuv422p10le -f mxf '" + path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const MemoryFile whole = MemoryFile::load(path);
  std::istringstream in(run("ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 '" + path + "'"));
  std::remove(path.c_str());
  // value is where the picture data starts, past the key and length that ffprobe's position points
  // at.
  struct Packet {
    uint64_t value, size;
  };
  std::vector<Packet> packets;
  std::string line;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos);
    const uint64_t size = std::stoull(line.substr(0, comma)), pos = std::stoull(line.substr(comma + 1));
    ASSERT_LT(pos + 16, whole.bytes.size());
    const uint8_t ber = whole.bytes[pos + 16];
    // A first length byte with the top bit set counts the length bytes that follow: 0x83 puts the
    // value at pos + 20. Without that bit the byte is the length itself and the value starts at
    // pos + 17.
    packets.push_back({pos + 16 + (ber & 0x80 ? 1u + (ber & 0x7F) : 1u), size});
  }
  ASSERT_EQ(packets.size(), 300u);
  const uint64_t size = whole.bytes.size();
  // The cuts fall near the end, in the middle, 100 bytes into picture 250, right where the data of
  // picture 260 would begin, and at a fifth. The fourth cut leaves pictures 0 to 249, so 250 are
  // expected. The fifth leaves a key and length without data, so 260 are.
  for (const uint64_t cut : {size - 1, size - 3000, size / 2, packets[250].value + 100, packets[260].value, size / 5}) {
    MemoryFile mem = whole;
    mem.bytes.resize(cut);
    ulvomxf_callbacks_t cb = mem.callbacks();
    ulvomxf_status_t status = -99;
    ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY, &status);
    ASSERT_NE(file, nullptr) << cut;
    // Recovery is a second step: the open gives a handle with this status, and the frame calls
    // below have to wait until ulvomxf_attempt_recovery has succeeded.
    ASSERT_EQ(status, ULVOMXF_RECOVERY_NEEDED) << cut;
    ulvomxf_recovery_t record{};
    ASSERT_EQ(ulvomxf_attempt_recovery(file, &record), 0) << cut;
    // Counts the pictures that end at or before the cut. Packets are in file order, so the first
    // one reaching past it ends the count.
    uint64_t expected = 0;
    while (expected < packets.size() && packets[expected].value + packets[expected].size <= cut) ++expected;
    EXPECT_EQ(record.frame_count, expected) << cut;
    // The second bound keeps packets[f] in range should the record claim more frames than were
    // written.
    for (uint64_t f = 0; f < record.frame_count && f < packets.size(); ++f) {
      uint64_t offset = 0;
      uint32_t length = 0;
      ASSERT_EQ(ulvomxf_get_video_frame_span(file, f, &offset, &length), 0) << f << " cut " << cut;
      EXPECT_EQ(offset, packets[f].value) << f << " cut " << cut;
      EXPECT_EQ(length, packets[f].size) << f << " cut " << cut;
    }
    ulvomxf_close(file);
  }
}

// A ProRes clip of 10 frames with 48 kHz, 24-bit sound that ffmpeg writes, in memory, and ffprobe's
// sound packets of it (size,pos). Its essence is larger than the reader's 128 KiB reads, so the index in
// the footer lies beyond the read at the body partition.
class FfmpegSound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTools()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
    const std::string path =
        ::testing::TempDir() + "reader_aes3_sound_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mxf";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=192x144:rate=25 -f lavfi -i "
                            "sine=sample_rate=48000 -t 0.4 -c:v prores_aw -pix_fmt yuv422p10le -c:a pcm_s24le "
                            "-timecode 10:00:00:12 -metadata creation_time=2024-03-15T14:30:25Z -f mxf '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    mem = MemoryFile::load(path);
    // Both ffprobe runs need the file on disk, so they come before it is removed.
    packets = run("ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 '" + path + "'");
    materialUmid = keyValues(run("ffprobe -v error -show_entries format_tags=material_package_umid -of default=nw=1 '" +
                                 path + "'"))["TAG:material_package_umid"];
    std::remove(path.c_str());
  }
  MemoryFile mem;
  std::string packets;
  std::string materialUmid;  // ffprobe's "0x" and 64 hex digits
};

// A file's partitions as its bytes lay them out, read without the library: the random index pack at the
// end of the file names every partition, and each partition pack gives its status and byte counts.
struct PartitionPack {
  uint64_t offset = 0;
  uint8_t status = 0;  // the 15th byte of the key
  uint64_t headerByteCount = 0, indexByteCount = 0;
  // 0 when the partition holds no essence.
  uint32_t bodySid = 0;
  uint64_t end = 0;  // first byte after the pack
};

// at() throws past the end, so a wrong offset fails the test with an exception where [] would read
// stray memory. Up to 8 bytes fit the result: 01 00 gives 256.
uint64_t bigEndian(const std::vector<uint8_t>& b, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b.at(at + i);
  return v;
}

// The position of the value of the KLV at `at` and its length (BER).
std::pair<uint64_t, uint64_t> klvValue(const std::vector<uint8_t>& b, uint64_t at) {
  // Below 0x80 the byte is the length itself. Otherwise its low seven bits count the length bytes:
  // 83 00 01 2C means a value of 300 bytes starting at at + 20.
  const uint8_t first = b.at(at + 16);
  if (!(first & 0x80)) return {at + 17, first};
  const int n = first & 0x7F;
  return {at + 17 + n, bigEndian(b, at + 17, n)};
}

// The size test comes first, so a position near or past the end gives false and the comparison
// stays inside the vector. skipFill relies on this to stop at the end of the file.
bool keyIs(const std::vector<uint8_t>& b, uint64_t at, std::initializer_list<uint8_t> prefix) {
  return at + prefix.size() <= b.size() && std::equal(prefix.begin(), prefix.end(), b.begin() + at);
}

// The random index pack's byte offsets, in file order.
std::vector<uint64_t> ripOffsets(const std::vector<uint8_t>& b) {
  // The last four bytes of the file hold the length of the whole pack, key included, so the pack
  // is found by counting back from the end.
  const uint64_t length = bigEndian(b, b.size() - 4, 4);
  const uint64_t at = b.size() - length;
  EXPECT_TRUE(keyIs(b, at, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x11}));
  const auto [value, size] = klvValue(b, at);
  std::vector<uint64_t> offsets;
  // Entries are 12 bytes: a 4-byte stream number and an 8-byte offset. The closing 4-byte length
  // belongs to the value and is left out of the walk: three partitions make 3 * 12 + 4 = 40 bytes.
  for (uint64_t e = value; e + 12 <= value + size - 4; e += 12)
    offsets.push_back(bigEndian(b, e + 4, 8));  // BodySID, ByteOffset
  return offsets;
}

PartitionPack partitionPack(const std::vector<uint8_t>& b, uint64_t at) {
  EXPECT_TRUE(keyIs(b, at, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01})) << at;
  const auto [value, size] = klvValue(b, at);
  PartitionPack p;
  p.offset = at;
  p.status = b.at(at + 14);
  // Major, Minor, KAGSize, ThisPartition, PreviousPartition, FooterPartition, HeaderByteCount, IndexByteCount,
  // IndexSID, BodyOffset, BodySID.
  p.headerByteCount = bigEndian(b, value + 32, 8);
  // The positions follow from the field widths: 2 + 2 + 4 + 4 * 8 = 40 for the index byte count,
  // then 8 + 4 + 8 more to reach the body stream number at 60.
  p.indexByteCount = bigEndian(b, value + 40, 8);
  p.bodySid = static_cast<uint32_t>(bigEndian(b, value + 60, 4));
  p.end = value + size;
  return p;
}

// The first KLV at or after `at` that is not fill.
uint64_t skipFill(const std::vector<uint8_t>& b, uint64_t at) {
  // The key is compared in two pieces that leave out byte 7, the registry version, since fill keys
  // occur with different versions. Several fill items in a row are passed one by one.
  while (keyIs(b, at, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01}) && keyIs(b, at + 8, {0x03, 0x01, 0x02, 0x10, 0x01})) {
    const auto [value, size] = klvValue(b, at);
    at = value + size;
  }
  return at;
}

// ffmpeg's AES3 sound descriptors leave out Audio Ref Level, Channel Status Mode and Fixed Channel
// Status Data; a lenient open reads them as absent, and every sound span equals ffprobe's packet.
TEST_F(FfmpegSound, AesDescriptorsWithoutOptionalItemsOpenLenient) {
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(file, nullptr) << ulvomxf_strerror(status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(file->rd.audio_streams, 1u);
  const ulvomxf_sound_essence_descriptor_t& s = file->rd.sound[0];
  EXPECT_EQ(s.quantization_bits, 24u);
  EXPECT_EQ(s.sample_rate.numerator, 48000u);
  // An absent item reads as 0 in this record, so it cannot be told here from a stored 0.
  EXPECT_EQ(s.audio_ref_level, 0);
  EXPECT_EQ(s.channel_status_mode, 0);
  std::istringstream in(packets);
  std::string line;
  uint64_t frame = 0;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos);
    const uint64_t size = std::stoull(line.substr(0, comma)), pos = std::stoull(line.substr(comma + 1));
    uint64_t offset = 0;
    uint32_t length = 0;
    ASSERT_EQ(ulvomxf_get_audio_frame_span(file, frame, 0, &offset, &length), 0) << frame;
    ASSERT_LT(pos + 16, mem.bytes.size());
    const uint8_t ber = mem.bytes[pos + 16];
    EXPECT_EQ(offset, pos + 16 + (ber & 0x80 ? 1u + (ber & 0x7F) : 1u)) << frame;  // ffprobe gives the item's key
    EXPECT_EQ(length, size) << frame;
    ++frame;
  }
  EXPECT_EQ(frame, 10u);
  ulvomxf_close(file);
}

// The clip values a handle gives are those of the opened file: what ffmpeg was told to write, what
// ffprobe reads of it and what its bytes hold; a sound stream the file lacks is refused.
TEST_F(FfmpegSound, ClipValuesAreTheOpenedFiles) {
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(file, nullptr) << ulvomxf_strerror(status);
  const std::vector<uint8_t>& bytes = mem.bytes;

  // The file's partitions: ffmpeg writes the header metadata in the header partition, the essence in one
  // body partition and the index in the footer.
  const std::vector<uint64_t> rip = ripOffsets(bytes);
  // Header, body and footer partition; the uses of packs[0] to packs[2] below rely on this count
  // and order.
  ASSERT_EQ(rip.size(), 3u);
  std::vector<PartitionPack> packs;
  for (const uint64_t offset : rip) packs.push_back(partitionPack(bytes, offset));
  ASSERT_EQ(packs[0].offset, 0u);
  ASSERT_GT(packs[0].headerByteCount, 0u);
  ASSERT_EQ(packs[0].indexByteCount, 0u);
  ASSERT_EQ(packs[1].indexByteCount, 0u);
  ASSERT_NE(packs[1].bodySid, 0u);
  ASSERT_GT(packs[2].indexByteCount, 0u);
  ASSERT_GT(packs[2].offset - packs[1].offset, 128u * 1024);

  // Starting values such as 99 and 9 differ from what is expected, so a getter that returns 0
  // without writing its output is caught.
  uint32_t picture = 0, sound = 0, layout = 99, variant = 99, video = 0, audio = 0, data = 9;
  ASSERT_EQ(ulvomxf_get_essence_types(file, &picture, &sound), 0);
  EXPECT_EQ(picture, uint32_t{ULVOMXF_PICTURE_PRORES});
  EXPECT_EQ(sound, uint32_t{ULVOMXF_SOUND_AES3});
  // The index only in the footer, behind a single body partition.
  ASSERT_EQ(ulvomxf_get_file_layout(file, &layout), 0);
  EXPECT_EQ(layout, uint32_t{ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED});
  // ffmpeg writes neither an XML metadata set nor a descriptive framework.
  ASSERT_EQ(ulvomxf_get_metadata_variant(file, &variant), 0);
  EXPECT_EQ(variant, 1u);
  ASSERT_EQ(ulvomxf_get_stream_counts(file, &video, &audio, &data), 0);
  EXPECT_EQ(video, 1u);
  EXPECT_EQ(audio, 1u);
  EXPECT_EQ(data, 0u);
  // The creation time ffmpeg was given, as the format's timestamp: year (16 bits), month, day, hour,
  // minute, second, 1/250 s.
  constexpr uint64_t kCreated = 0x07E8'03'0F'0E'1E'19'00;
  uint64_t created = 0, modified = 0, duration = 0, start = 99;
  ASSERT_EQ(ulvomxf_get_creation_date(file, &created), 0);
  EXPECT_EQ(created, kCreated);
  ASSERT_EQ(ulvomxf_get_last_modified_time(file, &modified), 0);
  EXPECT_EQ(modified, kCreated);
  ASSERT_EQ(ulvomxf_get_clip_duration(file, &duration), 0);
  EXPECT_EQ(duration, 10u);
  ASSERT_EQ(ulvomxf_get_start_timecode(file, &start), 0);
  // 36000 seconds * 25 + 12 = 900012 frames.
  EXPECT_EQ(start, 10u * 3600 * 25 + 12);  // 10:00:00:12
  uint16_t base = 0;
  ASSERT_EQ(ulvomxf_get_rounded_timecode_base(file, &base), 0);
  EXPECT_EQ(base, 25);
  uint8_t umid[32] = {};
  ASSERT_EQ(ulvomxf_get_clip_umid(file, umid), 0);
  // Room for 64 digits and the terminating zero. A snprintf call writes two digits and a zero that
  // the next call overwrites; the last zero lands in hex[64].
  char hex[65];
  for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02X", umid[i]);
  EXPECT_EQ("0x" + std::string(hex), materialUmid);

  const uint64_t* offsets = nullptr;
  uint32_t count = 0;
  uint64_t footer = 0;
  ASSERT_EQ(ulvomxf_get_partitions(file, &offsets, &count, &footer), 0);
  // Body partitions alone are counted: the random index pack lists three, of which the header is
  // left out and the footer comes back separately.
  ASSERT_EQ(count, 1u);
  ASSERT_NE(offsets, nullptr);
  EXPECT_EQ(offsets[0], rip[1]);
  EXPECT_EQ(footer, rip[2]);
  ulvomxf_file_structure_t structure{};
  ASSERT_EQ(ulvomxf_get_file_structure(file, &structure), 0);
  // The header metadata begins with the primer pack after the header partition pack and its fill.
  const uint64_t primer = skipFill(bytes, packs[0].end);
  ASSERT_TRUE(
      keyIs(bytes, primer, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01}));
  // The byte count starts at the primer pack, so the fill between it and the partition pack is not
  // part of it.
  ASSERT_EQ(structure.header_metadata.length, packs[0].headerByteCount);
  ASSERT_NE(structure.header_metadata.data, nullptr);
  EXPECT_EQ(memcmp(structure.header_metadata.data, bytes.data() + primer, packs[0].headerByteCount), 0);
  const auto [primerValue, primerLength] = klvValue(bytes, primer);
  // The primer region is the value alone, without key and length, while header_metadata starts at
  // the primer's key.
  ASSERT_EQ(structure.primer.length, primerLength);
  EXPECT_EQ(memcmp(structure.primer.data, bytes.data() + primerValue, primerLength), 0);
  EXPECT_EQ(structure.header_partition_offset, packs[0].offset);
  // The footer's index segment carries an entry per frame (IndexEntryArray, tag 3f0a): ProRes frames vary in size.
  const uint64_t segment = skipFill(bytes, packs[2].end);
  ASSERT_TRUE(keyIs(bytes, segment,
                    {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01}));
  const auto [segmentValue, segmentLength] = klvValue(bytes, segment);
  bool entryArray = false;
  // Items are a 2-byte tag, a 2-byte length and the value, so the next one starts 4 + length bytes
  // on: a 4-byte value means a step of 8. The bound keeps the tag and length reads inside the
  // segment.
  for (uint64_t at = segmentValue; at + 4 <= segmentValue + segmentLength; at += 4 + bigEndian(bytes, at + 2, 2))
    entryArray = entryArray || bigEndian(bytes, at, 2) == 0x3f0a;
  ASSERT_TRUE(entryArray);
  EXPECT_EQ(structure.essence_format, uint32_t{ULVOMXF_ESSENCE_VBE});
  // Valid entry, essence (BodySID), closed complete (status 4).
  ASSERT_NE(structure.partition_flags, nullptr);
  ASSERT_EQ(packs[1].status, 4);
  ASSERT_EQ(packs[1].headerByteCount, 0u);
  EXPECT_EQ(structure.partition_flags[0], 0x1u | 0x8u | 0x30u);

  ulvomxf_sound_essence_descriptor_t d{};
  ASSERT_EQ(ulvomxf_sound_essence_descriptor_get(file, 0, &d), 0);
  EXPECT_EQ(d.quantization_bits, 24u);
  EXPECT_EQ(d.sample_rate.numerator, 48000u);
  EXPECT_EQ(ulvomxf_sound_essence_descriptor_get(file, 1, &d), ULVOMXF_ERR_OUT_OF_RANGE);
  const ulvomxf_picture_essence_descriptor* pd = nullptr;
  ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(file, &pd), 0);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->stored_width, 192u);
  EXPECT_EQ(pd->stored_height, 144u);
  EXPECT_EQ(ulvomxf_get_clip_umid(file, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxf_get_partitions(file, &offsets, nullptr, &footer), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxf_sound_essence_descriptor_get(file, 0, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  ulvomxf_close(file);
}

// The rows given as bare numbers, 0 and 6, must answer 0 to both questions. In this table a
// repeated index implies a segmented layout but not the reverse, and ULVOMXF_LAYOUT_SEGMENTED is
// the row that tells the two functions apart.
TEST(FileLayouts, SegmentedAndRepeatedIndexLayouts) {
  struct Row {
    uint32_t layout;
    int segmented, repetition;
  };
  const std::vector<Row> rows = {{0, 0, 0},
                                 {ULVOMXF_LAYOUT_SINGLE_HEADER, 0, 0},
                                 {ULVOMXF_LAYOUT_SINGLE_BODY, 0, 0},
                                 {ULVOMXF_LAYOUT_SEGMENTED, 1, 0},
                                 {ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 1, 1},
                                 {ULVOMXF_LAYOUT_TRIADS, 1, 1},
                                 {6, 0, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(ulvomxf_layout_is_segmented(r.layout), r.segmented) << r.layout;
    EXPECT_EQ(ulvomxf_layout_has_index_repetition(r.layout), r.repetition) << r.layout;
  }
}

}  // namespace

namespace {

// Encodes an intact clip for the test and keeps it in original. Tests damage a copy, so what is
// read from the intact clip stays usable for comparison.
class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTools()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterised tests have a '/' in their name, as SplitsFedFrames/CopyIn does; left in, it
    // would name a directory that does not exist.
    for (char& ch : name)
      if (ch == '/') ch = '_';
    path = ::testing::TempDir() + "damaged_" + name + ".mxf";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 6 "
                            "-c:v prores_aw -profile:v 1 -pix_fmt yuv422p10le -f mxf '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    original = MemoryFile::load(path);
    std::remove(path.c_str());
  }
  // Opens and reads every frame; the outcome must be a status, never a crash.
  static ulvomxf_status_t openAndRead(MemoryFile& mem, uint32_t options) {
    ulvomxf_callbacks_t cb = mem.callbacks();
    ulvomxf_status_t status = -99;
    ulvomxf_file_t* file = ulvomxf_open(&cb, options, &status);
    // No handle must mean a negative status, and there is then nothing to close.
    if (!file) {
      EXPECT_LT(status, 0);
      return status;
    }
    uint64_t duration = 0;
    ulvomxf_get_clip_duration(file, &duration);
    // Damage can leave a huge duration in the header, so the loop stops at 64 frames.
    for (uint64_t f = 0; f < duration && f < 64; ++f) {
      uint64_t offset = 0;
      uint32_t length = 0;
      // The results of these calls are ignored: on damaged input success and error are both
      // acceptable as long as the call returns.
      ulvomxf_get_video_frame_span(file, f, &offset, &length);
      ulvomxf_get_cp_length(file, f, &length);
    }
    ulvomxf_close(file);
    return status;
  }
  std::string path;
  MemoryFile original;
};

// The cuts run from an empty file to one lacking its last byte. Without recovery the open has to
// fail. With it the status may be an error or a request for recovery, but not 0, which would pass
// off a cut file as whole.
TEST_F(DamagedFiles, CutAtManyOffsets) {
  LogCapture quiet(ULVOMXF_LOG_ERROR);
  const size_t size = original.bytes.size();
  for (size_t cut : {size_t{0}, size_t{16}, size_t{100}, size_t{600}, size_t{3000}, size / 3, size / 2, size - 600, size - 12,
                     size - 1}) {
    MemoryFile mem = original;
    mem.bytes.resize(cut);
    const ulvomxf_status_t strict = openAndRead(mem, ULVOMXF_OPEN_LENIENT);
    EXPECT_LT(strict, 0) << cut;
    const ulvomxf_status_t recovering = openAndRead(mem, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY);
    EXPECT_NE(recovering, 0) << cut;
  }
}

// The value of a local item of the first set with that key (2-byte tags and lengths); null when absent.
uint8_t* localItem(std::vector<uint8_t>& bytes, const ulvomxf_key_t& set, const ulvomxf_key_t& item, uint16_t* length) {
  // Searches byte by byte without following the KLV structure, and stops early enough to read a
  // 16-byte key and four length bytes. The pointer returned refers into bytes: writes through it
  // change the file, and a resize would invalidate it.
  for (size_t at = 0; at + 20 < bytes.size(); ++at) {
    if (ulvomxf_check_key(bytes.data() + at, &set) != 0) continue;
    uint64_t setLength = 0;
    uint8_t fs = 0;
    if (ulvomxf_parse_length(bytes.data() + at + 16, bytes.size() - at - 16, &setLength, &fs)) return nullptr;
    size_t p = at + 16 + fs;
    // A set length that runs past the file is clipped, so the walk stays inside the vector.
    const size_t end = std::min<size_t>(bytes.size(), p + setLength);
    while (p + 4 <= end) {
      const uint16_t n = static_cast<uint16_t>(bytes[p + 2] << 8 | bytes[p + 3]);
      if (bytes[p] == item.local_tag[0] && bytes[p + 1] == item.local_tag[1] && p + 4 + n <= end) {
        *length = n;
        return bytes.data() + p + 4;
      }
      p += 4 + size_t{n};
    }
    // The first matching set decides: if it lacks the item, later sets are not searched.
    return nullptr;
  }
  return nullptr;
}

TEST_F(DamagedFiles, MalformedPackagesListIsRefused) {
  LogCapture capture;
  struct Row {
    const char* what;
    uint32_t count;        // written over the batch count, 0 keeps it
    uint32_t elementSize;  // written over the element size, 0 keeps it
  };
  for (const Row& row : {Row{"element size 15", 0, 15}, Row{"element size 32", 0, 32}, Row{"count beyond the item", 3, 0}}) {
    MemoryFile mem = original;
    uint16_t length = 0;
    uint8_t* batch = localItem(mem.bytes, ulvomxf_key_content_storage_md_set, ulvomxf_key_packages, &length);
    ASSERT_NE(batch, nullptr);
    // 8 bytes of batch header and two 16-byte ids make 40. A count of 3 would need 56, which the
    // item does not have. An element size of 15 would fit and is still refused, since an id has 16
    // bytes.
    ASSERT_EQ(length, 8 + 2 * 16) << "a material and a source package";
    // Count and element size are 4-byte big-endian numbers at 0 and 4. The values here are below
    // 256, so changing the last byte of each is enough.
    if (row.count) batch[3] = static_cast<uint8_t>(row.count);
    if (row.elementSize) batch[7] = static_cast<uint8_t>(row.elementSize);
    // Recovery must not be offered for this kind of damage, so both option sets have to give the
    // same error.
    for (uint32_t options : {uint32_t{ULVOMXF_OPEN_LENIENT}, uint32_t{ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY}}) {
      ulvomxf_callbacks_t cb = mem.callbacks();
      ulvomxf_status_t status = -99;
      ulvomxf_file_t* file = ulvomxf_open(&cb, options, &status);
      if (file) {
        // FAIL returns from the test, so the handle is closed first.
        ulvomxf_close(file);
        FAIL() << row.what << ": opened with status " << status;
      }
      EXPECT_EQ(status, ULVOMXF_ERR_INVALID_DATA) << row.what;
    }
  }
  EXPECT_TRUE(capture.contains("packages element size in content storage is invalid"));
}

TEST_F(DamagedFiles, CorruptedBytesGiveAStatus) {
  LogCapture quiet(ULVOMXF_LOG_ERROR);
  // A fixed seed makes the 200 rounds the same in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    MemoryFile mem = original;
    for (int k = 0; k < 4; ++k) {
      // A linear congruential step; unsigned overflow wraps, which is well defined. The position
      // leaves out the lowest eight bits, as the low bits of such a generator repeat after short
      // periods.
      seed = seed * 1103515245u + 12345u;
      const size_t at = (seed >> 8) % mem.bytes.size();
      mem.bytes[at] = static_cast<uint8_t>(seed >> 3);
    }
    // Odd rounds also verify frames. No particular status is expected; openAndRead itself checks
    // that a missing handle goes with a negative one.
    openAndRead(mem, ULVOMXF_OPEN_LENIENT | (round % 2 ? uint32_t{ULVOMXF_OPEN_VERIFY_FRAMES} : 0u));
  }
}

TEST_F(DamagedFiles, ProResNeedsLenientOpen) {
  LogCapture capture;
  MemoryFile mem = original;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = 0;
  EXPECT_EQ(ulvomxf_open(&cb, 0, &status), nullptr);
  EXPECT_EQ(status, ULVOMXF_ERR_NOT_SUPPORTED);
  EXPECT_TRUE(capture.contains("can not handle video essence: ProRes pictures need ULVOMXF_OPEN_LENIENT"));
}

TEST_F(DamagedFiles, UnknownFileSizeStillOpens) {
  MemoryFile mem = original;
  mem.knowSize = false;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY, &status);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(status, ULVOMXF_RECOVERY_NEEDED);  // without the size the footer is not located
  uint64_t offset = 0;
  uint32_t length = 0;
  // The handle exists, but frame positions are not available because this test does not run the
  // recovery step.
  EXPECT_EQ(ulvomxf_get_video_frame_span(file, 0, &offset, &length), ULVOMXF_ERR_NOT_INITIALIZED);
  ulvomxf_close(file);
}

TEST_F(DamagedFiles, FramesBeyondDurationAreRefused) {
  MemoryFile mem = original;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(file, nullptr);
  LogCapture capture;
  uint64_t offset = 0;
  // The clip has frames 0 to 5, so 6 is the first one past the end. UINT64_MAX would slip through
  // a check that adds 1 first, as the sum wraps to 0.
  EXPECT_EQ(ulvomxf_get_cp_offset(file, 6, &offset), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ulvomxf_get_cp_offset(file, UINT64_MAX, &offset), ULVOMXF_ERR_OUT_OF_RANGE);
  uint32_t size = 0;
  EXPECT_EQ(ulvomxf_max_cp_size(file, &size), 0);
  EXPECT_GT(size, 0u);
  ulvomxf_close(file);
}

}  // namespace

namespace {

// Collects what the stream interface reports. Lengths and addresses are appended in the order of
// the calls, so entry f in both vectors belongs to the same reported frame.
struct StreamSink {
  std::vector<uint32_t> pictureLengths;
  std::vector<uint64_t> pictureAddresses;
  static int frame(const void* cp, void* user) {
    const auto* d = static_cast<const ulvomxf_cp_data_t*>(cp);
    static_cast<StreamSink*>(user)->pictureLengths.push_back(d->picture_length);
    static_cast<StreamSink*>(user)->pictureAddresses.push_back(d->picture.address);
    return 0;
  }
};

// Memory the library reaches only through copy_in: a buffer's address is its offset in `bytes`.
struct ForeignMemory {
  const std::vector<uint8_t>* bytes = nullptr;
  bool outside = false;  // a copy reached past the buffer it was asked for
  static int copyIn(void* destination, const ulvomxf_media_buffer_t* buffer, uint64_t offset, uint32_t length, void* user) {
    // The user pointer of the fed buffer is needed here, not the one in the callbacks, which
    // points to a StreamSink; mixing them up would make this cast wrong.
    auto* self = static_cast<ForeignMemory*>(user);
    // A buffer with a host pointer has no business here, and the copy must stay within both the
    // fed buffer and the file. The flag records a violation even if the library drops the error
    // returned.
    if (buffer->data || offset + length > buffer->size || buffer->address + offset + length > self->bytes->size()) {
      self->outside = true;
      return -4;
    }
    memcpy(destination, self->bytes->data() + buffer->address + offset, length);
    return 0;
  }
};

// Fed buffers in host memory (false) or behind copy_in (true).
class StreamFeeding : public DamagedFiles, public ::testing::WithParamInterface<bool> {};

// Reads the frame layout with the file interface, then feeds the same bytes to a stream and
// expects the same pictures. The order of feeding matters: a frame is dropped until the header has
// been seen.
TEST_P(StreamFeeding, SplitsFedFrames) {
  const bool foreign = GetParam();
  // Frame positions from the file reader.
  MemoryFile mem = original;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* reader = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(reader, nullptr);
  std::vector<uint64_t> offsets, pictureOffsets;
  std::vector<uint32_t> lengths, pictures;
  for (uint64_t f = 0; f < 6; ++f) {
    uint64_t o = 0, po = 0;
    uint32_t l = 0, pl = 0;
    ASSERT_EQ(ulvomxf_get_cp_offset(reader, f, &o), 0);
    ASSERT_EQ(ulvomxf_get_cp_length(reader, f, &l), 0);
    ASSERT_EQ(ulvomxf_get_video_frame_span(reader, f, &po, &pl), 0);
    offsets.push_back(o);
    lengths.push_back(l);
    pictures.push_back(pl);
    pictureOffsets.push_back(po);
  }
  // Read before the handle is closed, as the array is reached through it.
  const uint64_t bodyPartition = reader->partition_offsets[0];
  ulvomxf_close(reader);

  StreamSink sink;
  ForeignMemory device{&mem.bytes};
  ulvomxf_callbacks_t scb{};
  scb.stream_frame = &StreamSink::frame;
  scb.copy_in = &ForeignMemory::copyIn;
  scb.user = &sink;
  ulvomxf_file_t* stream = ulvomxf_stream_init(&scb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(stream, nullptr);
  // Lives outside feed, so the host bytes stay valid after a call returns, until the next feed
  // replaces them.
  std::vector<uint8_t> copy;
  auto feed = [&](uint64_t from, uint64_t to) {
    ulvomxf_media_buffer_t b{};
    if (foreign) {
      // An address equal to the file offset lets the reported picture addresses be compared with
      // file positions.
      b.address = from;
      b.valid = 1;
      b.type = 2;
      b.user = &device;
    } else {
      copy.assign(mem.bytes.begin() + static_cast<long>(from), mem.bytes.begin() + static_cast<long>(to));
      b.data = copy.data();
    }
    b.size = static_cast<uint32_t>(to - from);
    return ulvomxf_stream_feed(stream, &b, to - from);
  };
  LogCapture capture;
  EXPECT_EQ(feed(offsets[1], offsets[1] + lengths[1]), 0);  // a frame before the header
  EXPECT_TRUE(capture.contains("possibly frame received but no header seen yet"));
  EXPECT_EQ(feed(0, bodyPartition), 0);
  EXPECT_EQ(feed(bodyPartition, offsets[0]), 0);  // partition header only
  EXPECT_TRUE(sink.pictureLengths.empty());
  // The partition pack is fed a second time, now with a frame behind it, and yields that one
  // picture.
  EXPECT_EQ(feed(bodyPartition, offsets[0] + lengths[0]), 0);  // partition header and the first frame
  for (size_t f = 1; f < 6; ++f) EXPECT_EQ(feed(offsets[f], offsets[f] + lengths[f]), 0);
  EXPECT_EQ(feed(offsets[2], offsets[2] + 40), 0);  // damaged: dropped
  // Six lengths in file order, so the early frame, the bare partition pack and the 40-byte piece
  // reported nothing.
  EXPECT_EQ(sink.pictureLengths, pictures);
  if (foreign) {
    EXPECT_EQ(sink.pictureAddresses, pictureOffsets);
  }
  EXPECT_FALSE(device.outside);
  ulvomxf_close(stream);
}

INSTANTIATE_TEST_SUITE_P(Memory, StreamFeeding, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "CopyIn" : "Host"; });

// Creating the stream works with no callback set. The lack of copy_in shows when a buffer arrives
// that has an address but no data pointer.
TEST(StreamFeedingArguments, ForeignBufferNeedsCopyIn) {
  ulvomxf_config_t c{};
  c.static_metadata_buffer_size = 1 << 16;
  ulvomxf_init(&c);
  ulvomxf_callbacks_t scb{};
  ulvomxf_status_t status = 0;
  ulvomxf_file_t* stream = ulvomxf_stream_init(&scb, 0, &status);
  ASSERT_NE(stream, nullptr);
  ulvomxf_media_buffer_t b{};
  b.address = 0x1000;
  b.valid = 1;
  LogCapture quiet(ULVOMXF_LOG_ERROR);
  EXPECT_EQ(ulvomxf_stream_feed(stream, &b, 64), ULVOMXF_ERR_NOT_SUPPORTED);
  ulvomxf_close(stream);
}

}  // namespace

namespace {

// The damaged-files fixture's clip moved beyond 4 GiB: a hole of zeros is placed before the body
// partition and every partition offset in the file is moved with it.
struct ShiftedFile {
  std::vector<uint8_t> bytes;
  // Bytes before holeAt keep their place; those from it on appear shift positions higher.
  uint64_t holeAt = 0;
  uint64_t shift = 0;

  // Adds to a big-endian 64-bit field in place. The field keeps its size, so nothing around it has
  // to move.
  static void add64(uint8_t* p, uint64_t d) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    v += d;
    for (int i = 7; i >= 0; --i) {
      p[i] = static_cast<uint8_t>(v);
      v >>= 8;
    }
  }
  static int64_t read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user) {
    auto* self = static_cast<ShiftedFile*>(user);
    // The size as the library sees it, hole included. The vector does not grow, so the hole costs
    // no memory.
    const uint64_t size = self->bytes.size() + self->shift;
    uint64_t at = static_cast<uint64_t>(position->offset);
    if (at >= size) return 0;
    const uint64_t n = std::min<uint64_t>(length, size - at);
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t v = at + i;
      // Real bytes before the hole, zeros inside it, and past it the byte shift positions lower.
      // With holeAt 100 and shift 1000, position 99 gives byte 99, 100 to 1099 give 0 and 1100
      // gives byte 100.
      buffer->data[offset + i] = v < self->holeAt ? self->bytes[v] : v < self->holeAt + self->shift ? 0 : self->bytes[v - self->shift];
    }
    return static_cast<int64_t>(n);
  }
  static int size(int64_t* out, void* user) {
    auto* self = static_cast<ShiftedFile*>(user);
    *out = static_cast<int64_t>(self->bytes.size() + self->shift);
    return 0;
  }
};

TEST_F(DamagedFiles, ClipBeyondFourGiB) {
  MemoryFile mem = original;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* reader = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(reader, nullptr);
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> lengths;
  for (uint64_t f = 0; f < 6; ++f) {
    uint64_t o = 0;
    uint32_t l = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(reader, f, &o, &l), 0);
    offsets.push_back(o);
    lengths.push_back(l);
  }
  const uint64_t body = reader->partition_offsets[0], footer = reader->rd.footer_offset;
  ulvomxf_close(reader);

  ShiftedFile s;
  s.bytes = original.bytes;
  s.holeAt = body;
  // This is 5368713216, above the 4294967296 that 32 bits can count, so an offset kept in 32 bits
  // would come out wrong.
  s.shift = (uint64_t{5} << 30) + 4096;  // past 4 GiB, keeping the KAG grid
  uint8_t* b = s.bytes.data();
  // A pack's value starts 20 bytes in, after a 16-byte key and a 4-byte length field. The writes
  // use unshifted positions, since the bytes are moved when they are read. Offsets that name the
  // header partition stay 0 and are left alone.
  ShiftedFile::add64(b + 20 + 24, s.shift);          // header: FooterPartition
  ShiftedFile::add64(b + body + 20 + 8, s.shift);    // body: ThisPartition
  ShiftedFile::add64(b + body + 20 + 24, s.shift);   // body: FooterPartition
  ShiftedFile::add64(b + footer + 20 + 8, s.shift);  // footer: ThisPartition
  ShiftedFile::add64(b + footer + 20 + 16, s.shift); // footer: PreviousPartition
  // RIP: the last 12-byte entries of body and footer, before the 4-byte overall length.
  const size_t end = s.bytes.size();
  // The offset is the second part of a 12-byte entry, so it begins 8 bytes before the entry's end:
  // 4 + 8 back from the file's end for the footer, 12 more for the body. The header's entry stays
  // 0.
  ShiftedFile::add64(b + end - 4 - 8, s.shift);
  ShiftedFile::add64(b + end - 4 - 12 - 8, s.shift);
  ulvomxf_callbacks_t scb{};
  scb.read = &ShiftedFile::read;
  scb.get_file_size = &ShiftedFile::size;
  scb.user = &s;
  scb.min_io = 1;
  ulvomxf_file_t* big = ulvomxf_open(&scb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(big, nullptr) << ulvomxf_strerror(status);
  for (uint64_t f = 0; f < 6; ++f) {
    uint64_t o = 0;
    uint32_t l = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(big, f, &o, &l), 0) << f;
    // The pictures lie behind the hole, so their positions grow by exactly shift while their
    // lengths stay the same.
    EXPECT_EQ(o, offsets[f] + s.shift);
    EXPECT_EQ(l, lengths[f]);
    uint32_t cpLength = 0;
    EXPECT_EQ(ulvomxf_get_cp_length(big, f, &cpLength), 0);
  }
  ulvomxf_close(big);
}

}  // namespace
