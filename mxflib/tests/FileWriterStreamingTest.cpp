// Streaming (MXF-Live) files: per segment a body partition with a header repetition and the previous
// segment's index, the MXF-Live framework set, running start timecodes, read back by our reader and ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ClipWriterHarness.h"
#include "ulvomxf/ulvomxf.h"

using namespace harness;

namespace {

// Searches compare all 16 bytes of these keys, so a difference in a single byte counts as absent.
const uint8_t kPrimerKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
const uint8_t kLiveSetKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x0D, 0x0E, 0x17, 0x01, 0x04, 0x01, 0x01, 0x02, 0x01};
const uint8_t kLiveLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x0E, 0x17, 0x04, 0x04, 0x01, 0x01, 0x02, 0x01};
const uint8_t kTimecodeComponentKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                           0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x14, 0x00};
const uint8_t kStaticTrackKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x3A, 0x00};
// MXF-Live items: segment of interest, stream generation index, primary stream, streaming mode.
const uint8_t kLiveItem[4][16] = {
    {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D, 0x0E, 0x17, 0x01, 0x04, 0x03, 0x01, 0x01, 0x01},
    {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D, 0x0E, 0x17, 0x01, 0x04, 0x03, 0x01, 0x01, 0x02},
    {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D, 0x0E, 0x17, 0x01, 0x04, 0x03, 0x01, 0x01, 0x03},
    {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D, 0x0E, 0x17, 0x01, 0x04, 0x03, 0x01, 0x01, 0x04},
};

// Scans byte by byte without walking the KLV structure, so callers bound the range to the
// partition they mean. The 20 bytes are the key plus a 4-byte length, which lets a caller read the
// length of a hit. UINT64_MAX means no match, because 0 is a valid offset.
uint64_t find(const Bytes& b, const uint8_t key[16], uint64_t from, uint64_t to) {
  for (uint64_t at = from; at + 20 <= to && at + 20 <= b.size(); ++at)
    if (memcmp(b.data() + at, key, 16) == 0) return at;
  return UINT64_MAX;
}

// Local items (tag -> value) of the set at `at` (4-byte BER length).
std::map<uint16_t, Bytes> items(const Bytes& b, uint64_t at) {
  std::map<uint16_t, Bytes> out;
  // Only the four-byte length form is read: 0x83, then three length bytes. Any other form gives an
  // empty map, which callers see as missing items.
  if (at + 20 > b.size() || b[at + 16] != 0x83) return out;
  // Big-endian: the bytes 83 00 01 20 give 1 << 8 | 0x20 = 288 bytes of items.
  const uint64_t length = uint64_t{b[at + 17]} << 16 | b[at + 18] << 8 | b[at + 19];
  // Each item is a two-byte tag, a two-byte length and the value, so the cursor moves by 4 + len.
  // An item running past the buffer ends the walk, and a repeated tag keeps its last value.
  for (uint64_t i = at + 20; i + 4 <= at + 20 + length && i + 4 <= b.size();) {
    const uint16_t tag = static_cast<uint16_t>(b[i] << 8 | b[i + 1]);
    const uint32_t len = uint32_t{b[i + 2]} << 8 | b[i + 3];
    if (i + 4 + len > b.size()) break;
    out[tag] = Bytes(b.begin() + static_cast<long>(i + 4), b.begin() + static_cast<long>(i + 4 + len));
    i += 4 + len;
  }
  return out;
}

// Tag of a label in the primer pack found in [from, to); 0 when absent.
uint16_t primerTag(const Bytes& b, uint64_t from, uint64_t to, const uint8_t ul[16]) {
  const uint64_t at = find(b, kPrimerKey, from, to);
  if (at == UINT64_MAX) return 0;
  // After the 20 bytes of key and length come the entry count and the entry size, four bytes each,
  // so entries start at 28. The size is taken as 18: a two-byte tag, then the 16-byte label.
  const uint32_t count = be32(b.data() + at + 20);
  for (uint32_t i = 0; i < count && at + 28 + uint64_t{i + 1} * 18 <= b.size(); ++i) {
    const uint8_t* e = b.data() + at + 28 + uint64_t{i} * 18;
    if (memcmp(e + 2, ul, 16) == 0) return static_cast<uint16_t>(e[0] << 8 | e[1]);
  }
  return 0;
}

// The trailing 10 is the partition duration in seconds. The tests set the streaming flag here
// rather than in each case.
ClipCase streamCase(const char* name, uint32_t layout, uint32_t sound, uint32_t frames, bool late = false, bool raw = false) {
  ClipCase s{name, layout, 0, sound, frames, 10};
  s.late = late;
  s.raw = raw;
  s.streaming = true;
  return s;
}

struct StreamCase {
  const char* name;
  uint32_t layout, sound, frames;
  bool late;
  // The default lets the parameter rows leave the flags out; the field has to stay last for that.
  uint32_t flags = 0;  // constraint flags (0x02 pure linear write: the header stays open)
};

class StreamingClip : public ::testing::TestWithParam<StreamCase> {};

// Writes one clip per parameter row, checks its partitions through the random index pack, then the
// live metadata in the header, and finally has ffprobe and the frame hashes confirm the essence.
TEST_P(StreamingClip, ReadsBackWithHeaderRepetitionsPerSegment) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  const StreamCase& c = GetParam();
  ClipCase clipCase = streamCase(c.name, c.layout, c.sound, c.frames, c.late);
  clipCase.flags = c.flags;
  const bool linear = (c.flags & ULVOMXF_CONSTRAINT_PURE_LINEAR) != 0;
  Clip out;
  {
    Writer w;
    ASSERT_EQ(w.create(clipCase), 0);
    // The last value is wider than one byte on purpose: the set is expected to hold the single
    // byte 0xFF for it. The metadata goes in between create and start.
    const ulvomxf_streaming_md_t md{0x01020304, 1, 1, 0x1FF};
    ASSERT_EQ(ulvomxf_set_streaming_md(w.file, &md), 0);
    ASSERT_EQ(w.start(), 0);
    for (uint32_t n = 0; n < c.frames; ++n) ASSERT_EQ(w.addFrame(), 0) << n;
    ASSERT_EQ(w.finalize(&out.total), 0);
    // The sink is cut to the total reported by finalize, because later checks measure from the end
    // of the file.
    w.sink.bytes.resize(out.total);
    out.bytes = w.sink.bytes;
    EXPECT_FALSE(w.sink.reused);
  }
  const Bytes& b = out.bytes;
  expectReadsBack(b, c.frames, c.sound);

  // Partitions: header, the first essence partition, one header repetition with the previous segment's
  // index per further segment (open, holding essence), the closing index partition, the footer.
  const std::vector<RipEntry> rip = readRip(b);
  // 25 fps; the partition duration of 10 s becomes 1 s for streaming files.
  const uint32_t per = ulvomxf_calc_segment_duration(25, 1, 1);
  // Rounds up so that a short last segment counts. With a segment of 25 frames, 60 frames give (60
  // + 24) / 25 = 3 segments and 6 index entries: header, first essence, two repetitions, closing
  // index and footer.
  const uint32_t segments = (c.frames + per - 1) / per;
  ASSERT_EQ(rip.size(), segments + 3u);
  Pack header, first;
  ASSERT_TRUE(readPack(b, 0, &header));
  // Status 1 is open and incomplete, 4 is closed and complete. A pure linear write never goes back
  // to the header, so it stays open with a footer offset of 0, and the footer carries the header
  // metadata instead, as checked further down.
  EXPECT_EQ(header.status, linear ? 1 : 4);
  EXPECT_EQ(header.footer, linear ? 0u : rip.back().offset);
  ASSERT_TRUE(readPack(b, rip[1].offset, &first));
  EXPECT_EQ(first.headerBytes, 0u);
  EXPECT_EQ(first.indexBytes, 0u);
  EXPECT_EQ(first.status, 1);
  const uint16_t startTag = 0x1501;
  // Starts at 1 because the first segment follows the file header directly and needs no
  // repetition. Segment k sits at entry 1 + k, and its previous-partition offset must be that of
  // entry k.
  for (uint32_t k = 1; k < segments; ++k) {
    Pack p;
    ASSERT_TRUE(readPack(b, rip[1 + k].offset, &p)) << k;
    EXPECT_EQ(rip[1 + k].sid, 1u) << k;
    EXPECT_EQ(p.kind, 3) << k;
    EXPECT_EQ(p.status, 1) << k;
    EXPECT_GT(p.headerBytes, 0u) << k;
    EXPECT_GT(p.indexBytes, 0u) << k;
    EXPECT_EQ(p.indexSid, 2u) << k;
    EXPECT_EQ(p.bodySid, 1u) << k;
    EXPECT_EQ(p.previous, rip[k].offset) << k;
    // The partition pack fills 512 bytes, header metadata follows, and the index comes right after
    // it. Both searches below depend on this order.
    const uint64_t metaEnd = rip[1 + k].offset + 512 + p.headerBytes;
    const std::vector<uint64_t> d = indexDurations(b, metaEnd, metaEnd + p.indexBytes);
    ASSERT_EQ(d.size(), 1u) << k;
    // A repetition indexes the segment before it, which is full by then. Only the last segment can
    // be short, and its index goes into the closing partition.
    EXPECT_EQ(d[0], per) << k;
    // The repetition's timecode is that of the frame it precedes.
    const uint64_t tc = find(b, kTimecodeComponentKey, rip[1 + k].offset, metaEnd);
    ASSERT_NE(tc, UINT64_MAX) << k;
    const Bytes start = items(b, tc)[startTag];
    ASSERT_EQ(start.size(), 8u);
    // 25 * 3600 = 90000 frames is one hour at 25 fps, the clip's start. The repetition for segment
    // k adds the k full segments already written.
    EXPECT_EQ(be64(start.data()), 25u * 3600 + per * k) << k;
  }
  Pack closing, footer;
  ASSERT_TRUE(readPack(b, rip[segments + 1].offset, &closing));
  EXPECT_EQ(rip[segments + 1].sid, 0u);
  EXPECT_EQ(closing.headerBytes, 0u);
  EXPECT_GT(closing.indexBytes, 0u);
  ASSERT_TRUE(readPack(b, rip.back().offset, &footer));
  EXPECT_EQ(footer.kind, 4);
  EXPECT_EQ(footer.status, 4);
  EXPECT_EQ(footer.headerBytes > 0, linear);
  // The footer content before the random index pack ends on the KAG.
  EXPECT_EQ((b.size() - (24 + 12 * rip.size())) % 512, 0u);

  // The MXF-Live framework set with the values given, its label among the DM schemes, and a static DM
  // track in the material package for it.
  const uint64_t metaEnd = 512 + header.headerBytes;
  EXPECT_NE(find(b, kLiveLabel, 0, metaEnd), UINT64_MAX);
  const uint64_t live = find(b, kLiveSetKey, 0, metaEnd);
  ASSERT_NE(live, UINT64_MAX);
  std::map<uint16_t, Bytes> v = items(b, live);
  // In the order of kLiveItem, which differs from the order of the struct: the generation index
  // 0x01020304 comes second here, as four big-endian bytes.
  const Bytes expected[4] = {{1}, {1, 2, 3, 4}, {1}, {0xFF}};
  for (int i = 0; i < 4; ++i) {
    // These items have no fixed tag, so it is looked up in the header's own primer. A missing
    // label returns 0 and fails the range check; a missing item reads as empty bytes and fails the
    // comparison.
    const uint16_t tag = primerTag(b, 0, metaEnd, kLiveItem[i]);
    ASSERT_GE(tag, 0x8000) << i;
    EXPECT_EQ(v[tag], expected[i]) << i;
  }
  EXPECT_NE(find(b, kStaticTrackKey, 0, metaEnd), UINT64_MAX);
  // The closed header holds the clip's own start timecode.
  const uint64_t tc = find(b, kTimecodeComponentKey, 0, metaEnd);
  ASSERT_NE(tc, UINT64_MAX);
  EXPECT_EQ(be64(items(b, tc)[startTag].data()), 25u * 3600);

  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const std::string path = ::testing::TempDir() + "stream_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  std::ostringstream sizes;
  // ffprobe prints one bare packet size per line, so the expected text is built in the same form
  // and compared whole.
  for (uint32_t f = 0; f < c.frames; ++f) sizes << packet(f).size() << "\n";
  EXPECT_EQ(run("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "'"), sizes.str());
  const std::vector<std::string> md5 = frameMd5(path);
  ASSERT_EQ(md5.size(), c.frames);
  // The source frames repeat when the clip is longer than the source, hence the modulo.
  for (uint32_t f = 0; f < c.frames; ++f) EXPECT_EQ(md5[f], source().md5[f % source().md5.size()]) << f;
  EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" + path + "'"), "01:00:00:00\n");
  // mediainfo is optional: without it these checks are left out and the test still counts.
  if (std::system("command -v mediainfo >/dev/null 2>&1") == 0) {
    const std::string info = run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("MXF"), std::string::npos) << info;
    EXPECT_NE(info.find("ProRes"), std::string::npos) << info;
  }
  std::remove(path.c_str());
}

// The name ends up in both the test name and the temporary file name, so it may hold only letters,
// digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Streaming, StreamingClip,
                         ::testing::Values(StreamCase{"segmented_sound", ULVOMXF_LAYOUT_SEGMENTED, 1, 60, false},
                                           StreamCase{"repeated_two_streams_exact", ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 2, 50, false},
                                           StreamCase{"segmented_deferred", ULVOMXF_LAYOUT_SEGMENTED, 0, 30, true},
                                           StreamCase{"pure_linear", ULVOMXF_LAYOUT_SEGMENTED, 1, 50, true, ULVOMXF_CONSTRAINT_PURE_LINEAR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Streaming, DamagedRepeatedHeaderSizeIsRefused) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  const Clip clip = writeClip(streamCase("damaged", ULVOMXF_LAYOUT_SEGMENTED, 1, 60));
  const std::vector<RipEntry> rip = readRip(clip.bytes);
  ASSERT_GE(rip.size(), 5u);
  struct Damage {
    size_t entry;
    uint64_t headerBytes;
  };
  // Two sizes wrap around when added to an offset, 1 << 40 lies far beyond the file, and 7 is too
  // small to hold even one key.
  for (const Damage& d : std::vector<Damage>{{2, UINT64_MAX}, {2, uint64_t{1} << 40}, {3, UINT64_MAX - 100}, {3, 7}}) {
    MemoryFile file;
    // A fresh copy each round, so that damage from one round does not carry over into the next.
    file.bytes = clip.bytes;
    // Skips key and length (20), then versions (2 + 2), KAG size (4) and the this, previous and
    // footer offsets (3 * 8), which makes 32 and lands on the header byte count.
    uint8_t* v = file.bytes.data() + rip[d.entry].offset + 20 + 32;
    // Stored big-endian: for 1 << 40 only the byte at i = 2 is set, where the shift is 40.
    for (int i = 0; i < 8; ++i) v[i] = static_cast<uint8_t>(d.headerBytes >> (56 - 8 * i));
    ulvomxf_callbacks_t cb = file.callbacks();
    ulvomxf_status_t status = 0;
    // Opened leniently, so the test shows that even the tolerant mode refuses such a size.
    ulvomxf_file_t* back = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_VERIFY_FRAMES, &status);
    EXPECT_EQ(back, nullptr) << d.entry << " " << d.headerBytes;
    EXPECT_NE(status, 0);
    ulvomxf_close(back);
  }
}

TEST(Streaming, RemainingFramesCountTheHeaderRepetitions) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  const uint64_t available = uint64_t{64} << 20;
  uint64_t plain = 0, streaming = 0;
  for (bool stream : {false, true}) {
    Writer w;
    ClipCase clipCase = streamCase(stream ? "remaining_stream" : "remaining_plain", ULVOMXF_LAYOUT_SEGMENTED, 1, 0);
    clipCase.streaming = stream;
    // Gives the plain file the one-second segments a streaming file gets, so that the header
    // repetitions account for the difference and not the number of partitions.
    clipCase.seconds = 1;
    ASSERT_EQ(w.create(clipCase), 0);
    ASSERT_EQ(w.start(), 0);
    ASSERT_EQ(ulvomxf_get_remaining_frames(w.file, available, stream ? &streaming : &plain), 0);
  }
  // One header partition's worth less per segment of 24 frames.
  EXPECT_GT(plain, 0u);
  EXPECT_LT(streaming, plain);
}

TEST(Streaming, MetadataOnlyForStreamingFiles) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  Writer w;
  ASSERT_EQ(w.create(ClipCase{"plain", ULVOMXF_LAYOUT_SEGMENTED, 0, 0, 1, 10}), 0);
  const ulvomxf_streaming_md_t md{};
  EXPECT_EQ(ulvomxf_set_streaming_md(w.file, &md), ULVOMXF_ERR_WRONG_FILE_MODE);
  // This file is also in the wrong mode, so the result shows that the null check comes before the
  // mode check.
  EXPECT_EQ(ulvomxf_set_streaming_md(w.file, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxf_set_streaming_md(nullptr, &md), ULVOMXF_ERR_BAD_PARAMETER);
}

TEST(Streaming, LayoutsWithoutSegmentsAreRefused) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  for (uint32_t layout : {ULVOMXF_LAYOUT_SINGLE_BODY, ULVOMXF_LAYOUT_TRIADS}) {
    Writer w;
    // The refusal has to come from create itself, leaving no file handle behind.
    EXPECT_EQ(w.create(streamCase("refused", layout, 0, 1)), ULVOMXF_ERR_INVALID_DATA) << layout;
    EXPECT_EQ(w.file, nullptr);
  }
}

TEST(Streaming, FirstInsertionWaitsForTheHeaderWrite) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  Writer w;
  ASSERT_EQ(w.create(streamCase("busy", ULVOMXF_LAYOUT_SEGMENTED, 1, 26, true)), 0);
  ASSERT_EQ(ulvomxf_start_clip(w.file, 25 * 3600), 0);
  const uint32_t per = ulvomxf_calc_segment_duration(25, 1, 1);
  // A full first segment is accepted while the header write is pending, because no repetition is
  // due before frame number per.
  for (uint32_t n = 0; n < per; ++n) ASSERT_EQ(w.addFrame(false), 0) << n;
  // The header buffer is still busy with the header partition: the insertion before the next segment waits.
  const uint64_t before = w.lastCp;
  EXPECT_EQ(w.addFrame(false), ULVOMXF_ERR_BUFFER_BUSY);
  // A refused call must leave no trace: neither the frame count nor lastCp moves, so the same
  // frame can be offered again after the release.
  EXPECT_EQ(w.frames, per);
  EXPECT_EQ(w.lastCp, before);
  w.sink.release();
  ASSERT_EQ(w.addFrame(false), 0);
  // The retried call moves lastCp by more than one, since it writes the header repetition as well
  // as the frame.
  EXPECT_GT(w.lastCp, before + 1);
  uint64_t total = 0;
  ASSERT_EQ(w.finalize(&total), 0);
  w.sink.bytes.resize(total);
  expectReadsBack(w.sink.bytes, per + 1, 1);
}

TEST(Streaming, ConstantSizeStreamsHaveNoRandomIndexPack) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  Clip out = writeClip(streamCase("cbe", ULVOMXF_LAYOUT_SEGMENTED, 1, 30, false, true));
  const Bytes& b = out.bytes;
  // Also keeps the b.size() - 108 below from wrapping around.
  ASSERT_GT(b.size(), 4096u);
  EXPECT_TRUE(readRip(b).empty());
  Pack header;
  ASSERT_TRUE(readPack(b, 0, &header));
  const uint64_t metaEnd = 512 + header.headerBytes;
  // The preface does not claim a random index pack.
  const uint8_t preface[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2F, 0x00};
  const uint8_t isRipPresent[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x04, 0x05, 0x03, 0x00, 0x00, 0x00, 0x00};
  const uint64_t ps = find(b, preface, 0, metaEnd);
  ASSERT_NE(ps, UINT64_MAX);
  const uint16_t ripTag = primerTag(b, 0, metaEnd, isRipPresent);
  // The primer still lists the label while the preface leaves the item out, so a tag of 0 here
  // would make the next check pass for the wrong reason.
  ASSERT_NE(ripTag, 0);
  EXPECT_EQ(items(b, ps).count(ripTag), 0u);
  EXPECT_NE(find(b, kLiveSetKey, 0, metaEnd), UINT64_MAX);
  // The second segment opens with a header repetition (open, with essence and the constant-size index).
  const uint64_t repetition = find(b, kPrimerKey, metaEnd, b.size());
  ASSERT_NE(repetition, UINT64_MAX);
  Pack p;
  ASSERT_TRUE(readPack(b, repetition - 512, &p));
  EXPECT_EQ(p.kind, 3);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.bodySid, 1u);
  EXPECT_EQ(p.indexSid, 2u);
  EXPECT_GT(p.indexBytes, 0u);
  // The footer is the last partition pack.
  Pack footer;
  bool found = false;
  // 108 bytes is the smallest partition pack: 20 of key and length plus 88 of fields with an empty
  // label list. Scanning backwards from there finds the footer nearest the end, and stopping at
  // the repetition bounds the search.
  for (uint64_t at = b.size() - 108; at > p.thisPartition && !found; --at)
    if (readPack(b, at, &footer) && footer.kind == 4) found = true;
  ASSERT_TRUE(found);
  EXPECT_EQ(footer.status, 4);
}

}  // namespace
