// Channel labels of the sound streams written by mxfsynth and read back by the MXF library; ffprobe sees the
// label sub-descriptors linked to the streams; damaged label bytes are refused and leave the clip readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ClipSynth.h"
#include "ulvomxf_support/MemoryFile.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

using Bytes = std::vector<uint8_t>;
using DalvTools::SynthOptions;

class ChannelLabels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ulvomxf_log_init(1, nullptr);
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
  }
};

Bytes write(const std::vector<SynthOptions::ChannelLabel>& labels, uint32_t streams) {
  SynthOptions o;
  o.frames = 3;
  o.audioStreams = streams;
  o.channelLabels = labels;
  o.timestamp = {0x07, 0xEA, 12, 19, 6, 0, 0, 0};
  DalvTools::MemorySink sink;
  DalvTools::writeSyntheticClip(o, sink, [](const DalvTools::SynthFrame&) {});
  return std::move(sink.bytes);
}

std::string ascii(const ulvomxf_utf16_string_t& s) {
  std::string out;
  for (uint32_t i = 0; i + 1 < s.length; i += 2) out += static_cast<char>(s.data[i + 1]);
  return out;
}

struct Label {
  int present = 0;
  std::string symbol, name;
  uint32_t id = 0;
};

// Opens the bytes and reads every stream's label; the open's status and each read's status.
struct ReadBack {
  ulvomxf_status_t open = -99;
  std::vector<ulvomxf_status_t> status;
  std::vector<Label> labels;
};

ReadBack readBack(const Bytes& bytes) {
  ReadBack r;
  MemoryFile mem;
  mem.bytes = bytes;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_file_t* f = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &r.open);
  if (!f) return r;
  uint32_t video = 0, audio = 0, data = 0;
  ulvomxf_get_stream_counts(f, &video, &audio, &data);
  for (uint32_t s = 0; s < audio; ++s) {
    ulvomxf_sound_channel_label_t l{};
    Label out;
    r.status.push_back(ulvomxf_sound_channel_label_get(f, s, &l, &out.present));
    out.symbol = ascii(l.tag_symbol);
    out.name = ascii(l.tag_name);
    out.id = l.channel_id;
    r.labels.push_back(out);
  }
  ulvomxf_sound_channel_label_t l{};
  int present = 0;
  r.status.push_back(ulvomxf_sound_channel_label_get(f, audio, &l, &present));  // past the last stream
  ulvomxf_close(f);
  return r;
}

struct LabelCase {
  const char* name;
  uint32_t streams;
  std::vector<SynthOptions::ChannelLabel> labels;
};

TEST_F(ChannelLabels, ReadBackAsWrittenAndOnlyWhereWritten) {
  const LabelCase cases[] = {
      {"two named", 2, {{"chL", "Boom"}, {"chR", "Lav"}}},
      {"symbol only", 2, {{"chL", ""}, {"chR", ""}}},
      {"first of three", 3, {{"chC", "Centre"}}},
      {"none", 2, {}},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadBack r = readBack(write(c.labels, c.streams));
    ASSERT_EQ(r.open, 0);
    ASSERT_EQ(r.labels.size(), c.streams);
    for (uint32_t s = 0; s < c.streams; ++s) {
      EXPECT_EQ(r.status[s], 0) << s;
      const bool named = s < c.labels.size();
      EXPECT_EQ(r.labels[s].present, named ? 1 : 0) << s;
      EXPECT_EQ(r.labels[s].symbol, named ? c.labels[s].symbol : "") << s;
      EXPECT_EQ(r.labels[s].name, named ? c.labels[s].name : "") << s;
      EXPECT_EQ(r.labels[s].id, named ? s + 1 : 0u) << s;
    }
    EXPECT_EQ(r.status.back(), ULVOMXF_ERR_OUT_OF_RANGE);
  }
}

// ffmpeg reads the label sub-descriptors that the sound descriptors link to (it knows no dictionary label
// for them and says so per channel); a clip without labels gives no such line.
TEST_F(ChannelLabels, FfprobeSeesTheLinkedLabels) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffprobe not installed (scripts/install-deps.sh installs it)";
  const auto designations = [](const Bytes& bytes) {
    char path[] = "/tmp/dalv_labelsXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* out = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    const std::string command = std::string("ffprobe -hide_banner ") + path + " 2>&1 | grep -c 'Designation of audio channel'";
    FILE* p = popen(command.c_str(), "r");
    int count = -1;
    if (p && fscanf(p, "%d", &count) != 1) count = -1;
    if (p) pclose(p);
    std::remove(path);
    return count;
  };
  EXPECT_EQ(designations(write({{"chL", "Boom"}, {"chR", "Lav"}}, 2)), 2);
  EXPECT_EQ(designations(write({}, 2)), 0);
}

// Offset of the first occurrence of needle in bytes, or npos.
size_t find(const Bytes& bytes, const Bytes& needle, size_t from = 0) {
  const auto it = std::search(bytes.begin() + static_cast<long>(from), bytes.end(), needle.begin(), needle.end());
  return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST_F(ChannelLabels, DamagedLabelBytesAreRefusedAndTheClipStillOpens) {
  const Bytes good = write({{"chL", "Boom"}, {"chR", "Lav"}}, 2);
  // The first stream's label set (the one naming "Boom"): its key, then a 4-byte length and the Instance UID
  // item (tag, length, 16 bytes).
  const Bytes boom = {0, 'B', 0, 'o', 0, 'o', 0, 'm'};
  const size_t name = find(good, boom);
  ASSERT_NE(name, std::string::npos);
  const Bytes setKey(ulvomxf_key_sound_channel_label_set.ul, ulvomxf_key_sound_channel_label_set.ul + 16);
  size_t set = std::string::npos;
  for (size_t at = find(good, setKey); at < name; at = find(good, setKey, at + 1)) set = at;
  ASSERT_NE(set, std::string::npos);
  Bytes refs = {0, 0, 0, 1, 0, 0, 0, 16};
  refs.insert(refs.end(), good.begin() + static_cast<long>(set + 24), good.begin() + static_cast<long>(set + 40));
  const size_t batch = find(good, refs);
  ASSERT_NE(batch, std::string::npos) << "the sound descriptor's reference to its label";
  ASSERT_EQ(good[name - 2] * 256 + good[name - 1], 8);
  ASSERT_EQ(good[batch - 2] * 256 + good[batch - 1], 24) << "the reference list's item length";

  struct Damage {
    const char* what;
    void (*apply)(Bytes&, size_t batch, size_t name);
    ulvomxf_status_t status;  // of the first stream's label
  };
  const Damage damages[] = {
      {"reference count far past its item", [](Bytes& b, size_t at, size_t) { put32(b, at, 0x7fffffff); }, ULVOMXF_ERR_INVALID_DATA},
      {"reference count one past its item", [](Bytes& b, size_t at, size_t) { put32(b, at, 2); }, ULVOMXF_ERR_INVALID_DATA},
      {"reference size 15", [](Bytes& b, size_t at, size_t) { put32(b, at + 4, 15); }, ULVOMXF_ERR_INVALID_DATA},
      {"reference size 0", [](Bytes& b, size_t at, size_t) { put32(b, at + 4, 0); }, ULVOMXF_ERR_INVALID_DATA},
      {"name of odd length", [](Bytes& b, size_t, size_t n) { b[n - 1] = 7; }, ULVOMXF_ERR_INVALID_DATA},
      {"name running past its set", [](Bytes& b, size_t, size_t n) { b[n - 2] = 0xff; b[n - 1] = 0xf0; }, ULVOMXF_ERR_INVALID_DATA},
      {"reference to no set", [](Bytes& b, size_t at, size_t) { b[at + 8 + 15] ^= 0x5a; }, ULVOMXF_OK},
      // Their neighbours.
      {"no references", [](Bytes& b, size_t at, size_t) { put32(b, at, 0); }, ULVOMXF_OK},
      {"reference count whose size wraps 32 bits", [](Bytes& b, size_t at, size_t) { put32(b, at, 0x10000000); }, ULVOMXF_ERR_INVALID_DATA},
      {"reference count all ones", [](Bytes& b, size_t at, size_t) { put32(b, at, 0xffffffff); }, ULVOMXF_ERR_INVALID_DATA},
      {"reference size 17", [](Bytes& b, size_t at, size_t) { put32(b, at + 4, 17); }, ULVOMXF_ERR_INVALID_DATA},
      {"reference size all ones", [](Bytes& b, size_t at, size_t) { put32(b, at + 4, 0xffffffff); }, ULVOMXF_ERR_INVALID_DATA},
      {"reference item shorter than its header", [](Bytes& b, size_t at, size_t) { b[at - 2] = 0; b[at - 1] = 7; }, ULVOMXF_ERR_INVALID_DATA},
      {"reference item one byte short of its reference", [](Bytes& b, size_t at, size_t) { b[at - 1] = 23; }, ULVOMXF_ERR_INVALID_DATA},
      {"reference item running past its set", [](Bytes& b, size_t at, size_t) { b[at - 2] = 0xff; b[at - 1] = 0xff; }, ULVOMXF_ERR_INVALID_DATA},
      {"name length all ones", [](Bytes& b, size_t, size_t n) { b[n - 2] = 0xff; b[n - 1] = 0xff; }, ULVOMXF_ERR_INVALID_DATA},
      {"name of one byte", [](Bytes& b, size_t, size_t n) { b[n - 1] = 1; }, ULVOMXF_ERR_INVALID_DATA},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    d.apply(bad, batch, name);
    const ReadBack r = readBack(bad);
    ASSERT_EQ(r.open, 0) << "a damaged label keeps the clip from opening";
    ASSERT_EQ(r.labels.size(), 2u);
    EXPECT_EQ(r.status[0], d.status);
    EXPECT_EQ(r.labels[0].present, 0);
    EXPECT_EQ(r.labels[0].symbol, "");
    EXPECT_EQ(r.labels[0].name, "");
    // The other stream's label is its own.
    EXPECT_EQ(r.status[1], 0);
    EXPECT_EQ(r.labels[1].name, "Lav");
  }
}

// A stream whose header is refused holds nothing of it: a header fed after one that got as far as the
// sound streams, and refused before them, leaves no streams, labels or identifications behind (they
// would point into the first header's freed buffer); a good header fed after it is read as usual.
TEST_F(ChannelLabels, ARefusedHeaderInAStreamLeavesNothingOfAnEarlierOne) {
  const Bytes good = write({{"chL", "Boom"}, {"chR", "Lav"}}, 2);
  // Every set of the kind made another kind (its kind byte changed).
  const auto damaged = [&](const ulvomxf_key_t& key) {
    Bytes bad = good;
    const Bytes ul(key.ul, key.ul + 16);
    int sets = 0;
    for (size_t at = find(bad, ul); at != std::string::npos; at = find(bad, ul, at + 16), ++sets) bad[at + 14] ^= 0x40;
    EXPECT_GT(sets, 0) << key.item_name;
    return bad;
  };
  // Refused after the sound descriptors were read, then refused at the preface.
  const Bytes late = damaged(ulvomxf_key_essence_container_md_set);
  const Bytes early = damaged(ulvomxf_key_preface_set);
  ulvomxf_callbacks_t cb{};
  cb.stream_frame = [](const void*, void*) { return 0; };
  ulvomxf_status_t status = 0;
  ulvomxf_file_t* stream = ulvomxf_stream_init(&cb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(stream, nullptr);
  Bytes fed;
  const auto feed = [&](const Bytes& bytes) {
    fed = bytes;
    ulvomxf_media_buffer_t b{};
    b.data = fed.data();
    b.size = static_cast<uint32_t>(bytes.size());
    return ulvomxf_stream_feed(stream, &b, bytes.size());
  };
  const auto expectNothing = [&](const char* after) {
    SCOPED_TRACE(after);
    uint32_t video = 0, audio = 9, data = 0;
    ASSERT_EQ(ulvomxf_get_stream_counts(stream, &video, &audio, &data), 0);
    EXPECT_EQ(audio, 0u);
    ulvomxf_sound_channel_label_t l{};
    int present = 1;
    EXPECT_EQ(ulvomxf_sound_channel_label_get(stream, 0, &l, &present), ULVOMXF_ERR_OUT_OF_RANGE);
    EXPECT_EQ(present, 0);
    uint32_t identifications = 9;
    EXPECT_EQ(ulvomxf_get_number_of_identifications(stream, &identifications), ULVOMXF_ERR_BAD_PARAMETER);
  };
  feed(late);
  expectNothing("a header refused after its sound descriptors");
  feed(early);
  expectNothing("a header refused at its preface");
  ASSERT_EQ(feed(good), 0);
  uint32_t video = 0, audio = 0, data = 0;
  ASSERT_EQ(ulvomxf_get_stream_counts(stream, &video, &audio, &data), 0);
  ASSERT_EQ(audio, 2u);
  ulvomxf_sound_channel_label_t l{};
  int present = 0;
  ASSERT_EQ(ulvomxf_sound_channel_label_get(stream, 1, &l, &present), 0);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(ascii(l.tag_name), "Lav");
  ulvomxf_close(stream);
}

TEST_F(ChannelLabels, BuilderRefusesUnusableLabels) {
  ulvomxf_sound_channel_label_t label{};
  EXPECT_EQ(ulvomxfb_sound_channel_label_set(nullptr, 0, &label), ULVOMXF_ERR_BAD_PARAMETER);
  SynthOptions o;
  o.audioStreams = 1;
  o.channelLabels = {{"chL", "a"}, {"chR", "b"}};
  EXPECT_THROW(DalvTools::checkOptions(o), std::invalid_argument);
  o.channelLabels = {{"", "Boom"}};
  EXPECT_THROW(DalvTools::checkOptions(o), std::invalid_argument);
}

}  // namespace

namespace {

// The primer pack's labels that the known-key table does not hold, as hex.
std::vector<std::string> unknownPrimerEntries(const Bytes& bytes) {
  std::vector<std::string> out;
  MemoryFile mem;
  mem.bytes = bytes;
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t st = 0;
  ulvomxf_file_t* f = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &st);
  if (!f) return {"not opened"};
  uint8_t labels[64][16] = {};
  uint32_t count = 0;
  if (ulvomxf_unknown_primer_pack_entries(f, labels, 64, &count) != 0) out.push_back("not read");
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    char hex[33];
    for (int k = 0; k < 16; ++k) std::snprintf(hex + 2 * k, 3, "%02x", labels[i][k]);
    out.emplace_back(hex);
  }
  ulvomxf_close(f);
  return out;
}

}  // namespace

// The label items a labelled clip's primer pack lists are known keys with their names: a labelled clip
// lists no unknown primer entry that the same clip without labels does not.
TEST_F(ChannelLabels, LabelItemsAreKnownKeysWithTheirNames) {
  const std::vector<std::string> plain = unknownPrimerEntries(write({}, 2));
  const std::vector<std::string> labelled = unknownPrimerEntries(write({{"chL", "Boom"}, {"chR", "Lav"}}, 2));
  EXPECT_EQ(labelled, plain);
  struct Item {
    Bytes ul;
    const char* name;
  };
  const Item items[] = {
      {{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x0e, 0x01, 0x03, 0x07, 0x01, 0x05, 0x00, 0x00, 0x00}, "MCA Link ID"},
      {{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x0e, 0x01, 0x03, 0x07, 0x01, 0x02, 0x00, 0x00, 0x00}, "MCA Tag Symbol"},
      {{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x0e, 0x01, 0x03, 0x07, 0x01, 0x03, 0x00, 0x00, 0x00}, "MCA Tag Name"},
      {{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x0e, 0x01, 0x03, 0x04, 0x0a, 0x00, 0x00, 0x00, 0x00}, "MCA Channel ID"},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    const ulvomxf_key_t* key = ulvomxf_key_from_ul_get(item.ul.data());
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->item_name, item.name);
  }
}
