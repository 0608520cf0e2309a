// Recordings of our writer cut short: recovery gives exactly the complete content packages before the
// cut, with byte-identical pictures and sound, and no frame after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include <unistd.h>

#include "ClipSynth.h"
#include "ulvomxf_support/ExternalTools.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/InPlaceFile.h"
#include "ulvomxf_support/MemoryFile.h"

namespace {

using Bytes = std::vector<uint8_t>;
using DalvTools::SynthOptions;
using DalvTools::SynthPicture;

// The range is half-open: end is the offset of the KLV that follows, because walk() moves on by
// exactly header plus length.
struct Klv {
  // Both count from the start of the file, so for a cut recording they still hold for every KLV in
  // front of the cut.
  uint64_t offset, end;
  bool fill;
  // True for body partition packs alone; walk() leaves header and footer packs unmarked.
  bool partition;
};

// Top-level KLVs of our own file (trusted: the test wrote it).
std::vector<Klv> walk(const Bytes& b) {
  std::vector<Klv> out;
  uint64_t at = 0;
  // A KLV needs 16 key bytes and at least one length byte, so fewer than 17 bytes at the end stop
  // the walk without an entry.
  while (at + 17 <= b.size()) {
    uint64_t length = b[at + 16];
    uint64_t header = 17;
    // BER long form: with the top bit set, the low seven bits say how many length bytes follow,
    // most significant first. The bytes 83 00 10 00 give n = 3, a length of 4096 and a header of
    // 17 + 3 = 20 bytes. Without the top bit the byte is the length itself.
    if (length & 0x80) {
      const uint32_t n = length & 0x7F;
      length = 0;
      for (uint32_t i = 0; i < n; ++i) length = length << 8 | b[at + 17 + i];
      header += n;
    }
    // Byte 7 of the key, the registry version, is left out of the comparison, so fill written with
    // either version of the key is recognised.
    const bool fill = b[at + 4] == 0x01 && b[at + 5] == 0x01 && b[at + 8] == 0x03 && b[at + 9] == 0x01 &&
                      b[at + 10] == 0x02 && b[at + 11] == 0x10;
    // Byte 13 tells the kinds of partition pack apart: 02 header, 03 body, 04 footer. Only 03 is
    // accepted, so the first marked KLV is where the body begins and the last one is the last body
    // partition.
    const bool partition = b[at + 4] == 0x02 && b[at + 5] == 0x05 && b[at + 8] == 0x0D && b[at + 12] == 0x01 &&
                           b[at + 13] == 0x03;
    out.push_back({at, at + header + length, fill, partition});
    at += header + length;
  }
  return out;
}

// pictures, sound, cpStart and essenceEnd are parallel and indexed by frame; sound is indexed by
// frame and then by stream. cpStart and essenceEnd ascend, which the binary searches in
// completeFrames() and in the cut selection depend on.
struct Recording {
  SynthOptions options;
  Bytes file;
  std::vector<Bytes> pictures;
  std::vector<std::vector<Bytes>> sound;
  std::vector<uint64_t> cpStart, essenceEnd;  // essence end: the end of the CP's last item that is no fill
  std::vector<Klv> klvs;
};

// Writes the clip into memory and keeps, beside the file, copies of the samples handed to the
// callback. Later comparisons are thus made against what went into the writer and not against what
// a reader found in the file.
Recording record(const SynthOptions& o) {
  Recording r;
  r.options = o;
  DalvTools::MemorySink sink;
  std::vector<uint32_t> cpLength;
  DalvTools::writeSyntheticClip(o, sink, [&](const DalvTools::SynthFrame& f) {
    r.pictures.emplace_back(f.picture, f.picture + f.pictureBytes);
    r.sound.emplace_back();
    for (const auto& s : f.sound) r.sound.back().emplace_back(s.first, s.first + s.second);
    r.cpStart.push_back(f.cpOffset);
    cpLength.push_back(f.cpLength);
  });
  r.file = std::move(sink.bytes);
  r.klvs = walk(r.file);
  // Needs the finished walk, as the callback knows a package's start and length but not where its
  // fill begins. A package at 4096 with length 8192 whose last sound item ends at 9000, followed
  // by fill up to 12288, gets 9000.
  for (size_t n = 0; n < r.cpStart.size(); ++n) {
    uint64_t end = 0;
    for (const Klv& k : r.klvs)
      if (k.offset >= r.cpStart[n] && k.offset < r.cpStart[n] + cpLength[n] && !k.fill) end = std::max(end, k.end);
    r.essenceEnd.push_back(end);
  }
  return r;
}

// The test lists fill this aggregate by position. A new field belongs at the end with a default,
// or the values of the existing rows shift into the wrong members.
struct AcceptanceCase {
  const char* name;
  SynthPicture picture;
  uint32_t layout;
  // The number of sound streams; 0 makes a silent clip.
  uint32_t audio;
  uint32_t frames;
  // Frames per second as a fraction, so 30000 and 1001 stand for 29.97.
  uint32_t rateNum, rateDen;
  bool finished = false;  // the writer closed the file; cuts then also fall into its closing structures
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports
// instead of the raw bytes of the struct.
void PrintTo(const AcceptanceCase& c, std::ostream* os) { *os << c.name; }

class RecoveryAcceptance : public ::testing::TestWithParam<AcceptanceCase> {
 public:
  // Runs once before the suite's first test and sets up library-wide state. ClosedRecording calls
  // it too, so both suites run under the same log and buffer settings.
  static void SetUpTestSuite() {
    // Damaged input makes the library log a lot, so the output is swallowed unless the environment
    // variable is set.
    if (getenv("RECOVERY_TEST_LOG")) ulvomxf_log_init(5, nullptr);
    else ulvomxf_log_init(0, [](const char*, unsigned) {});
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
  }
  static void TearDownTestSuite() { ulvomxf_log_init(2, nullptr); }
};

// Declared here because checkCut() needs it; the definition follows further down.
uint64_t completeFrames(const Recording& r, uint64_t cut);

// The first `size` bytes of a recording, read in place.
struct CutFile : mxfsupport::MemoryView {
  // The number of polls answered with "go on" before cancel is requested; a negative value never
  // cancels.
  int cancelAfter = -1;
  int polls = 0;
  // Only the pointer and the shortened size are passed on, so the vector has to outlive this
  // object and must not be resized meanwhile.
  CutFile(const Bytes* bytes, uint64_t size) : MemoryView{bytes->data(), size} {}
  // The user pointer is the one MemoryView::callbacks() put in, hence the cast to MemoryView first
  // and only then down to CutFile. With cancelAfter = 5, polls 0 to 4 return false and the sixth
  // and later ones true. While cancelAfter is negative, polls does not count.
  static int cancel(void* user) {
    auto* self = static_cast<CutFile*>(static_cast<MemoryView*>(user));
    return self->cancelAfter >= 0 && self->polls++ >= self->cancelAfter;
  }
  ulvomxf_callbacks_t callbacks() {
    // Takes the base's reading callbacks with their user pointer and adds only the cancel hook, so
    // that pointer must stay the one the base chose.
    ulvomxf_callbacks_t cb = MemoryView::callbacks();
    cb.cancel_requested = &CutFile::cancel;
    return cb;
  }
};

// Partition, primer and random index packs, system items, header metadata sets and index segments:
// structures no content package reaches into (its own system item starts it).
bool structural(const uint8_t* key) {
  // Byte 4 is 02 for sets and packs. Essence elements and fill have 01 there and drop out here,
  // whatever their other bytes are.
  if (key[0] != 0x06 || key[1] != 0x0E || key[2] != 0x2B || key[3] != 0x34 || key[4] != 0x02) return false;
  if (key[5] == 0x05) return true;
  // 0x53 marks local sets with two-byte tags and lengths. Byte 10 then separates header metadata
  // sets (01) from index table segments (02).
  return key[5] == 0x53 && key[8] == 0x0D && key[9] == 0x01 && (key[10] == 0x01 || key[10] == 0x02) && key[11] == 0x01;
}

// Every content package the handle reports holds only its own items, and the largest is what
// ulvomxf_max_cp_size says.
void expectPackagesClean(ulvomxf_file_t* file, const Recording& r, uint64_t frames, uint64_t limit) {
  // r.klvs must describe the same bytes the handle reads. For a cut recording the uncut walk
  // serves, since the cut file is a prefix of it; a closed file needs a walk of its own. frames
  // has to be the handle's whole count, or the largest length found here could miss the package
  // ulvomxf_max_cp_size() reports.
  uint32_t largest = 0;
  for (uint64_t f = 0; f < frames; ++f) {
    uint64_t offset = 0;
    uint32_t length = 0;
    ASSERT_EQ(ulvomxf_get_cp_offset(file, f, &offset), 0) << f;
    ASSERT_EQ(ulvomxf_get_cp_length(file, f, &length), 0) << f;
    // Only the last package of a cut recording may have lost (part of) its trailing fill.
    if (f + 1 < frames || limit == r.file.size()) {
      // With limit at the full file size nothing was cut off, so then the last package is held to
      // the limit as well.
      ASSERT_LE(offset + length, limit) << "frame " << f;
    }
    largest = std::max(largest, length);
    // Searching from offset + 1 steps over the KLV that opens the package: that is its own system
    // item, which structural() would report. r.klvs is in file order, as the search requires.
    const auto from = std::lower_bound(r.klvs.begin(), r.klvs.end(), offset + 1, [](const Klv& k, uint64_t at) { return k.offset < at; });
    for (auto k = from; k != r.klvs.end() && k->offset < offset + length; ++k)
      ASSERT_FALSE(structural(r.file.data() + k->offset)) << "frame " << f << " at " << offset << "+" << length << " holds the structure at "
                                                           << k->offset;
  }
  uint32_t max = 0;
  ASSERT_EQ(ulvomxf_max_cp_size(file, &max), 0);
  EXPECT_EQ(max, largest);
}

// Recovers the recording cut at `cut` and compares every frame with what was written.
void checkCut(const Recording& r, uint64_t cut) {
  // Goes through the whole recovery once: open, attempt, compare, close. A fatal assertion leaves
  // only this function, so the caller has to look at HasFailure() itself.
  CutFile cutFile{&r.file, cut};
  ulvomxf_callbacks_t cb = cutFile.callbacks();
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(file, nullptr) << "cut at " << cut << ": " << ulvomxf_strerror(st);
  // A cut recording gives both a handle and a status that is not success; only
  // ulvomxf_attempt_recovery() then makes the frames available.
  ASSERT_EQ(st, ULVOMXF_RECOVERY_NEEDED) << "cut at " << cut;
  ulvomxf_recovery_t found{};
  st = ulvomxf_attempt_recovery(file, &found);
  const uint64_t expected = completeFrames(r, cut);
  // With no complete frame there is nothing to recover and the attempt must fail. The check is
  // non-fatal so that the handle is still closed.
  if (expected == 0) {
    EXPECT_LT(st, 0) << "cut at " << cut << " before any complete frame";
    ulvomxf_close(file);
    return;
  }
  ASSERT_EQ(st, 0) << "cut at " << cut << ": " << ulvomxf_strerror(st) << ", " << expected << " frames complete";
  uint64_t duration = 0;
  EXPECT_EQ(ulvomxf_get_clip_duration(file, &duration), 0);
  EXPECT_EQ(duration, expected) << "cut at " << cut;
  EXPECT_EQ(found.frame_count, expected) << "cut at " << cut;
  // The smaller of the two counts keeps f inside r.pictures even if the duration came out too
  // large, and the frames that do exist are compared all the same.
  for (uint64_t f = 0; f < std::min(duration, expected); ++f) {
    uint64_t offset = 0, cpOffset = 0;
    uint32_t length = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(file, f, &offset, &length), 0) << "frame " << f << " cut " << cut;
    ASSERT_EQ(length, r.pictures[f].size()) << "frame " << f << " cut " << cut;
    // The bytes are compared in the uncut r.file, where data behind the cut is still present. Only
    // this check shows that the span lay within what the reader was given.
    ASSERT_LE(offset + length, cut);
    ASSERT_TRUE(std::equal(r.pictures[f].begin(), r.pictures[f].end(), r.file.begin() + static_cast<long>(offset)))
        << "picture of frame " << f << " cut " << cut;
    ASSERT_EQ(ulvomxf_get_cp_offset(file, f, &cpOffset), 0);
    EXPECT_EQ(cpOffset, r.cpStart[f]) << "frame " << f << " cut " << cut;
    for (uint32_t s = 0; s < r.options.audioStreams; ++s) {
      ASSERT_EQ(ulvomxf_get_audio_frame_span(file, f, s, &offset, &length), 0) << "frame " << f << " stream " << s;
      ASSERT_EQ(length, r.sound[f][s].size()) << "frame " << f << " stream " << s << " cut " << cut;
      ASSERT_LE(offset + length, cut);
      // The std::search in the message runs only when the comparison fails; it tells where the
      // sound really lies, looking from the start of the frame's package.
      ASSERT_TRUE(std::equal(r.sound[f][s].begin(), r.sound[f][s].end(), r.file.begin() + static_cast<long>(offset)))
          << "sound of frame " << f << " stream " << s << " cut " << cut << " at " << offset << ", written at "
          << std::search(r.file.begin() + static_cast<long>(r.cpStart[f]), r.file.end(), r.sound[f][s].begin(),
                         r.sound[f][s].end()) - r.file.begin();
    }
  }
  expectPackagesClean(file, r, std::min(duration, expected), cut);
  uint64_t offset = 0;
  uint32_t length = 0;
  // Frames count from 0, so expected is the index of the first frame that must not exist. With 12
  // complete frames, frame 12 has to be refused.
  EXPECT_NE(ulvomxf_get_video_frame_span(file, expected, &offset, &length), 0) << "frame after the cut " << cut;
  ulvomxf_close(file);
}

// A finished file opens healthy, and its content packages end before the closing structures.
void checkWhole(const Recording& r) {
  CutFile whole{&r.file, r.file.size()};
  ulvomxf_callbacks_t cb = whole.callbacks();
  // Not 0, so an open that left the status untouched would fail the check for 0 below.
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* file = nullptr;
  {
    // A healthy open logs no warning.
    LogCapture capture(ULVOMXF_LOG_WARNING);
    // Opened without ULVOMXF_OPEN_ALLOW_RECOVERY: a finished file must do without it.
    file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &st);
    for (const std::string& m : LogCapture::messages()) ADD_FAILURE() << "logged: " << m;
  }
  // Set again once the capture's scope has ended, so that the quiet log of SetUpTestSuite() also
  // holds for the cuts checked afterwards.
  if (!getenv("RECOVERY_TEST_LOG")) ulvomxf_log_init(0, [](const char*, unsigned) {});
  ASSERT_NE(file, nullptr) << ulvomxf_strerror(st);
  EXPECT_EQ(st, 0);
  uint64_t duration = 0;
  EXPECT_EQ(ulvomxf_get_clip_duration(file, &duration), 0);
  EXPECT_EQ(duration, r.pictures.size());
  expectPackagesClean(file, r, duration, r.file.size());
  ulvomxf_close(file);
}

SynthOptions recordingOptions(const AcceptanceCase& c) {
  SynthOptions o;
  o.picture = c.picture;
  o.width = 32;
  o.height = 16;
  o.frames = c.frames;
  o.rateNumerator = c.rateNum;
  o.rateDenominator = c.rateDen;
  o.layout = c.layout;
  o.partitionSeconds = 1;
  o.audioStreams = c.audio;
  o.finalise = c.finished;
  o.distinctPictures = 7;
  o.timestamp = {0x07, 0xEA, 12, 15, 7, 0, 0, 0};
  return o;
}

uint64_t completeFrames(const Recording& r, uint64_t cut) {
  // Counts the frames whose essence ends at or before the cut; lost trailing fill does not matter.
  // With ends at 9000, 17000 and 25000, a cut at 17000 gives 2 and one at 16999 gives 1.
  return static_cast<uint64_t>(std::upper_bound(r.essenceEnd.begin(), r.essenceEnd.end(), cut) - r.essenceEnd.begin());
}

// Collects the cuts in a set first, which sorts them and drops duplicates from neighbouring KLVs,
// then runs checkCut() on each of them.
TEST_P(RecoveryAcceptance, EveryCutOfTheLastPartitionsRecoversTheCompleteFrames) {
  const AcceptanceCase& c = GetParam();
  const Recording r = record(recordingOptions(c));
  ASSERT_EQ(r.pictures.size(), c.frames);
  std::vector<uint64_t> partitions;
  for (const Klv& k : r.klvs)
    if (k.partition) partitions.push_back(k.offset);
  ASSERT_FALSE(partitions.empty());
  // Constant-size essence sits in one body partition; segmented variable-size essence in several.
  if (c.picture != SynthPicture::UlvoRaw) {
    ASSERT_GE(partitions.size(), 3u) << "at least three body partitions";
  }
  // Every KLV boundary from the last three content packages before the last partition pack to the end
  // (with one body partition: the last eight), and of the first three content packages of the body.
  const auto lastBefore = partitions.size() >= 2 ? std::lower_bound(r.cpStart.begin(), r.cpStart.end(), partitions.back())
                                                 : r.cpStart.end();
  const size_t tail = partitions.size() >= 2 ? 3 : 8;
  // lastBefore is the first package behind the last partition pack. If that is frame 50, the range
  // starts at frame 47; with a single body partition of 30 frames it starts at frame 22. The inner
  // minimum stops the step back at frame 0 in short clips.
  const uint64_t from = *(lastBefore - static_cast<long>(std::min<size_t>(tail, lastBefore - r.cpStart.begin())));
  const uint64_t headEnd = r.cpStart.size() > 3 ? r.cpStart[3] : r.file.size();
  std::set<uint64_t> cuts;
  for (const Klv& k : r.klvs) {
    // Leaves out KLVs that lie in neither range: the header partition and the middle of the body.
    if (k.offset < from && (k.offset < partitions.front() || k.offset > headEnd)) continue;
    // Two bytes to either side of each boundary also cut through keys and through the last bytes
    // of values. The negative steps work through unsigned wrap-around: adding 2^64 - 2 subtracts
    // 2.
    for (int d = -2; d <= 2; ++d) {
      const uint64_t cut = k.offset + static_cast<uint64_t>(d);
      if (cut > partitions.front() && cut <= r.file.size()) cuts.insert(cut);
    }
  }
  // A finished file cut anywhere in its closing partitions, footer or random index pack, down to its
  // last byte, is a recording to recover; whole, it opens healthy.
  if (c.finished) cuts.erase(r.file.size());
  else cuts.insert(r.file.size());
  // The end of the last KLV is no KLV's offset, so the loop above does not produce the cuts around
  // it.
  cuts.insert(r.file.size() - 1);
  // A hundred more anywhere behind the first complete frame.
  std::mt19937_64 rng(c.frames * 131 + c.audio);
  const uint64_t first = r.essenceEnd[0];
  for (int i = 0; i < 100; ++i) cuts.insert(first + rng() % (r.file.size() - first + 1));
  if (c.finished) checkWhole(r);
  for (uint64_t cut : cuts) {
    checkCut(r, cut);
    // Ends at the first cut that fails; otherwise one fault would be reported again for hundreds
    // of cuts.
    if (HasFailure()) return;
  }
}

// Cancel at any point of the scan gives -22 and leaves the handle needing recovery; a second attempt
// on the same handle recovers the frames.
TEST_P(RecoveryAcceptance, CancelMidScanLeavesTheHandleForAnotherAttempt) {
  const Recording r = record(recordingOptions(GetParam()));
  // Missing its last 100 bytes, even a finished file needs recovery, so the same test serves both
  // kinds of case.
  const uint64_t cut = r.file.size() - 100;
  int cancelled = 0;
  // The counts run from a cancel at the first poll to one far into the scan. A count the scan
  // never reaches lets the first attempt succeed, which is accepted too.
  for (int after : {0, 1, 5, 20, 60, 150, 400, 100000}) {
    CutFile cutFile{&r.file, cut};
    cutFile.cancelAfter = after;
    ulvomxf_callbacks_t cb = cutFile.callbacks();
    ulvomxf_status_t st = -99;
    ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(st, ULVOMXF_RECOVERY_NEEDED);
    st = ulvomxf_attempt_recovery(file, nullptr);
    uint64_t offset = 0;
    uint32_t length = 0;
    if (st == ULVOMXF_ERR_RECOVERY_CANCELLED) {
      ++cancelled;
      // A cancelled attempt must not leave half a result behind: not even frame 0 may be served.
      EXPECT_NE(ulvomxf_get_video_frame_span(file, 0, &offset, &length), 0) << "after " << after;
      // Turns cancelling off on the CutFile the open handle already uses, so that the second
      // attempt continues with the same handle and callbacks.
      cutFile.cancelAfter = -1;
      st = ulvomxf_attempt_recovery(file, nullptr);
    }
    ASSERT_EQ(st, 0) << "after " << after << " polls: " << ulvomxf_strerror(st);
    uint64_t duration = 0;
    ulvomxf_get_clip_duration(file, &duration);
    EXPECT_EQ(duration, completeFrames(r, cut)) << "after " << after;
    ulvomxf_close(file);
  }
  // A larger count can only cancel later, so five cancelled attempts mean that the counts 0, 1, 5,
  // 20 and 60 all took effect.
  EXPECT_GE(cancelled, 5) << "the scan polls for cancel throughout";
}

// Cuts inside the header partition and a file of zeros are refused at open with a status, never opened.
TEST_P(RecoveryAcceptance, HeaderCutsAndZerosAreRefused) {
  const Recording r = record(recordingOptions(GetParam()));
  // The header partition, with whatever metadata and index the layout puts there, ends where the
  // first body partition pack begins.
  const uint64_t firstBody = std::find_if(r.klvs.begin(), r.klvs.end(), [](const Klv& k) { return k.partition; })->offset;
  const Bytes zeros(r.file.size(), 0);
  struct Damaged {
    const Bytes* bytes;
    uint64_t size;
  };
  // The sizes go from less than one key with its length byte up to one byte short of the body. The
  // zeros have the full length, so they are refused for their content and not for being short.
  for (const Damaged& d : {Damaged{&r.file, 16}, Damaged{&r.file, 200}, Damaged{&r.file, firstBody / 2},
                           Damaged{&r.file, firstBody - 1}, Damaged{&zeros, zeros.size()}}) {
    CutFile cutFile{d.bytes, d.size};
    ulvomxf_callbacks_t cb = cutFile.callbacks();
    ulvomxf_status_t st = 0;
    ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
    // The one case in which open may return a handle. Recovery's status replaces the one from
    // open, and the handle is closed and cleared, so that the checks below apply unchanged.
    if (file && st == ULVOMXF_RECOVERY_NEEDED && GetParam().layout == ULVOMXF_LAYOUT_SINGLE_HEADER && d.size == firstBody - 1) {
      // Header metadata and index are whole; only the body is missing, which recovery reports.
      st = ulvomxf_attempt_recovery(file, nullptr);
      ulvomxf_close(file);
      file = nullptr;
    }
    EXPECT_EQ(file, nullptr) << d.size;
    EXPECT_LT(st, 0) << d.size;
    EXPECT_STRNE(ulvomxf_strerror(st), "") << d.size;
    ulvomxf_close(file);
  }
}

// A cut recording read and closed in place.
struct ClosingFile : mxfsupport::InPlaceFile {
  // Differs on every call through a counter in the last four bytes, and needs no source of
  // randomness. The counter is shared by all ClosingFile objects of the process.
  static void uuid(uint8_t out[16]) {
    static uint32_t n = 0;
    memset(out, 0x5A, 16);
    memcpy(out + 12, &++n, 4);
  }
  ulvomxf_callbacks_t callbacks() { return InPlaceFile::callbacks(true, &uuid); }
};

// Holds no frame count, rate or finished flag: the test fixes 30 frames at 25 per second and runs
// each case once unfinished and once finished.
struct CloseCase {
  const char* name;
  SynthPicture picture;
  uint32_t layout;
  uint32_t audio;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ClosedRecording : public ::testing::TestWithParam<CloseCase> {
 protected:
  static void SetUpTestSuite() { RecoveryAcceptance::SetUpTestSuite(); }
  static void TearDownTestSuite() { RecoveryAcceptance::TearDownTestSuite(); }
};

// Recovered and closed wherever the recording was cut (behind a whole frame, inside the last frame's
// trailing fill or its picture, in the closing structures of a finished file), the file reopens healthy
// through our reader with exactly the kept frames, laid out on the KAG grid; ffprobe counts them too.
TEST_P(ClosedRecording, ReopensWithTheKeptFrames) {
  const CloseCase& c = GetParam();
  const bool ulvocore = c.picture == SynthPicture::UlvoCore;
  for (const bool finished : {false, true}) {
    AcceptanceCase ac{c.name, c.picture, c.layout, c.audio, 30, 25, 1, finished};
    const Recording r = record(recordingOptions(ac));
    ASSERT_EQ(r.pictures.size(), 30u);
    const uint64_t lastCp = r.cpStart.back(), lastEssence = r.essenceEnd.back();
    // Where the last frame's package ends, trailing fill included. In a finished file that is the
    // first KLV behind the last essence that is no fill; in an unfinished one the file ends there.
    const uint64_t unitEnd = finished ? std::find_if(r.klvs.begin(), r.klvs.end(), [&](const Klv& k) { return k.offset > lastCp && !k.fill && k.offset >= lastEssence; })->offset
                                      : r.file.size();
    // In this order: behind the whole last frame, one byte short of that, just behind its essence,
    // and inside its last item. The first three keep 30 complete frames, the last one 29.
    std::vector<uint64_t> cuts = {unitEnd, unitEnd - 1, lastEssence + 3, lastEssence - 5};
    // Both cuts lie behind the last frame, so all 30 frames are complete and only closing
    // structures are damaged.
    if (finished) cuts = {r.file.size() - 1, unitEnd + 1};
    for (const uint64_t cut : cuts) {
      SCOPED_TRACE(std::string(finished ? "finished, " : "") + "cut at " + std::to_string(cut));
      ClosingFile file;
      // A copy of its own for every cut, since closing the clip changes the bytes; r.file has to
      // stay as written for the comparisons.
      file.bytes.assign(r.file.begin(), r.file.begin() + static_cast<long>(cut));
      ulvomxf_callbacks_t cb = file.callbacks();
      ulvomxf_status_t st = -99;
      file.handle = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
      ASSERT_NE(file.handle, nullptr) << ulvomxf_strerror(st);
      ASSERT_EQ(st, ULVOMXF_RECOVERY_NEEDED);
      ASSERT_EQ(ulvomxf_attempt_recovery(file.handle, nullptr), 0);
      uint64_t total = 0;
      // Runs on the recovered handle, so it has to follow a successful attempt and come before the
      // close. total receives the size of the closed file.
      ASSERT_EQ(ulvomxf_recover_finalize_clip(file.handle, &total), 0);
      ulvomxf_close(file.handle);
      file.handle = nullptr;
      // Checked before the resize, which would otherwise lengthen the buffer with zeros and hide a
      // total that is too large.
      ASSERT_LE(total, file.bytes.size());
      file.bytes.resize(total);
      uint64_t kept = completeFrames(r, cut);
      // A closed UlvoCore clip is expected to hold one frame fewer than are complete before the
      // cut: 30 complete frames give 29, and 29 give 28.
      if (ulvocore) --kept;
      // Reopened through the library's own reader.
      Recording closed;
      // Only file and klvs matter to expectPackagesClean(); they must come from the closed bytes,
      // because closing adds or moves structures.
      closed.file = file.bytes;
      closed.klvs = walk(closed.file);
      closed.pictures = r.pictures;
      // Klv::partition covers body packs only, so the footer pack is recognised here by its key,
      // with 04 in byte 13.
      for (const Klv& k : closed.klvs)
        if (k.partition || (closed.file[k.offset + 13] == 0x04 && k.offset > 0 && !k.fill && closed.file[k.offset + 4] == 0x02 &&
                            closed.file[k.offset + 5] == 0x05 && closed.file[k.offset + 12] == 0x01)) {
          EXPECT_EQ(k.offset % 512, 0u) << "partition pack at " << k.offset << " off the KAG grid";
        }
      ulvomxf_callbacks_t rcb = file.callbacks();
      // Without a write callback the reader cannot repair anything: the closed file has to be
      // healthy as it stands.
      rcb.write = nullptr;
      ulvomxf_file_t* back = ulvomxf_open(&rcb, ULVOMXF_OPEN_LENIENT, &st);
      ASSERT_NE(back, nullptr) << ulvomxf_strerror(st);
      EXPECT_EQ(st, 0);
      uint64_t duration = 0;
      EXPECT_EQ(ulvomxf_get_clip_duration(back, &duration), 0);
      // Fatal, because the loop below indexes the recorded pictures and sound by frame up to this
      // count.
      ASSERT_EQ(duration, kept);
      for (uint64_t f = 0; f < kept; ++f) {
        uint64_t offset = 0;
        uint32_t length = 0;
        ASSERT_EQ(ulvomxf_get_video_frame_span(back, f, &offset, &length), 0) << "frame " << f;
        ASSERT_EQ(length, r.pictures[f].size()) << "frame " << f;
        ASSERT_LE(offset + length, total);
        ASSERT_TRUE(std::equal(r.pictures[f].begin(), r.pictures[f].end(), file.bytes.begin() + static_cast<long>(offset))) << f;
        for (uint32_t s = 0; s < c.audio; ++s) {
          ASSERT_EQ(ulvomxf_get_audio_frame_span(back, f, s, &offset, &length), 0) << "frame " << f << " stream " << s;
          ASSERT_EQ(length, r.sound[f][s].size());
          ASSERT_TRUE(std::equal(r.sound[f][s].begin(), r.sound[f][s].end(), file.bytes.begin() + static_cast<long>(offset)));
        }
      }
      // total is also the size of closed.file, so here the last package is checked against the end
      // of the file too.
      expectPackagesClean(back, closed, kept, total);
      ulvomxf_close(back);
      // ffprobe (behind whole frames and inside the last fill) shows no picture stream for ULVORAW and
      // Vrx essence; their first sound stream counts.
      const bool pictureSeen = c.picture != SynthPicture::UlvoRaw && c.picture != SynthPicture::Vrx;
      const std::string stream = pictureSeen ? "v:0" : c.audio ? "a:0" : "";
      // Of the unfinished cuts only unitEnd and unitEnd - 1 pass this test. Clips that have
      // neither a picture stream ffprobe shows nor any sound are left out.
      if (extool::haveFfmpeg() && !stream.empty() && !finished && cut + 1 >= unitEnd) {
        // The process id keeps test processes that run side by side from using the same file.
        const std::string path = ::testing::TempDir() + "closed_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
        FILE* out = fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(file.bytes.data(), 1, file.bytes.size(), out);
        fclose(out);
        // ffprobe prints one line per packet and each frame is one packet of the chosen stream, so
        // the line count must equal the frame count.
        const std::string packets =
            extool::run("ffprobe -v error -select_streams " + stream + " -show_entries packet=pos -of csv=p=0 '" + path + "' 2>/dev/null");
        // Removed before the check, so a wrong count leaves no file behind.
        std::remove(path.c_str());
        EXPECT_EQ(static_cast<uint64_t>(std::count(packets.begin(), packets.end(), '\n')), kept) << "ffprobe's packets";
      }
      if (HasFailure()) return;
    }
  }
}

// UlvoRaw and UlvoCore run in all five layouts used here, the other kinds in the three with
// several partitions. The names become part of the test names, so they must be unique and consist
// of letters, digits and underscores; they also go into the temporary file's name.
INSTANTIATE_TEST_SUITE_P(
    EveryKindAndLayout, ClosedRecording,
    ::testing::Values(CloseCase{"ulvoraw_index_in_header", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SINGLE_HEADER, 1},
                      CloseCase{"ulvoraw_single_body", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SINGLE_BODY, 2},
                      CloseCase{"ulvoraw_segmented", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SEGMENTED, 2},
                      CloseCase{"ulvoraw_repeated_index", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0},
                      CloseCase{"ulvoraw_triads", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_TRIADS, 2},
                      CloseCase{"ulvocore_index_in_header", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_SINGLE_HEADER, 0},
                      CloseCase{"ulvocore_single_body", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_SINGLE_BODY, 1},
                      CloseCase{"ulvocore_segmented", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_SEGMENTED, 0},
                      CloseCase{"ulvocore_repeated_index", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 2},
                      CloseCase{"ulvocore_triads", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_TRIADS, 1},
                      CloseCase{"prores_segmented", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED, 2},
                      CloseCase{"prores_repeated_index", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 1},
                      CloseCase{"prores_triads", SynthPicture::ProRes, ULVOMXF_LAYOUT_TRIADS, 2},
                      CloseCase{"vrx_segmented", SynthPicture::Vrx, ULVOMXF_LAYOUT_SEGMENTED, 1},
                      CloseCase{"vrx_repeated_index", SynthPicture::Vrx, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0},
                      CloseCase{"vrx_triads", SynthPicture::Vrx, ULVOMXF_LAYOUT_TRIADS, 2},
                      CloseCase{"mpeg_segmented", SynthPicture::Mpeg, ULVOMXF_LAYOUT_SEGMENTED, 2},
                      CloseCase{"mpeg_repeated_index", SynthPicture::Mpeg, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0},
                      CloseCase{"mpeg_triads", SynthPicture::Mpeg, ULVOMXF_LAYOUT_TRIADS, 1}),
    [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

// A fixture of its own, so that the test below gets only the clips listed for it and the tests of
// RecoveryAcceptance are not run again with them.
class RecoveryChain : public RecoveryAcceptance {};

// A damaged PreviousPartition in the last body partition pack ends the scan with a status, never a loop, and
// leaves the handle needing recovery.
TEST_P(RecoveryChain, DamagedPartitionChainIsRefused) {
  const Recording r = record(recordingOptions(GetParam()));
  std::vector<uint64_t> packs;
  for (const Klv& k : r.klvs)
    if (k.partition) packs.push_back(k.offset);
  // The table below refers to the third pack from the end.
  ASSERT_GE(packs.size(), 3u);
  const uint64_t last = packs.back();
  // The patch offset below counts on a four-byte length field, which puts the pack's value 16 + 4
  // = 20 bytes behind its start.
  ASSERT_EQ(r.file[last + 16], 0x83) << "4-byte BER length of the pack";
  struct Pointer {
    uint64_t previous;
    ulvomxf_status_t status;
  };
  // In order: the pack itself, a place inside it, one behind the cut, the file's start (which
  // passes over the other body partitions), and an offset far beyond any file; the last two are
  // explained beside them.
  const Pointer pointers[] = {{last, ULVOMXF_ERR_INVALID_DATA},
                              {last + 1, ULVOMXF_ERR_INVALID_DATA},
                              {r.file.size() - 10, ULVOMXF_ERR_INVALID_DATA},
                              {0, ULVOMXF_ERR_INVALID_DATA},
                              {uint64_t{1} << 63, ULVOMXF_ERR_INVALID_DATA},
                              {packs[packs.size() - 3], ULVOMXF_ERR_INVALID_DATA},  // skips a partition
                              {packs[packs.size() - 2] + 7, ULVOMXF_ERR_NO_MATCHING_KEY}};  // no pack there
  for (const auto& [previous, status] : pointers) {
    Bytes damaged = r.file;
    // PreviousPartition comes after the two version numbers, the KAG size and ThisPartition, 2 + 2
    // + 4 + 8 = 16 bytes into the value. It is stored big-endian: for 0x1234, byte 6 becomes 12
    // and byte 7 becomes 34.
    for (int i = 0; i < 8; ++i) damaged[last + 20 + 16 + i] = static_cast<uint8_t>(previous >> (56 - 8 * i));
    CutFile cutFile{&damaged, damaged.size() - 100};
    ulvomxf_callbacks_t cb = cutFile.callbacks();
    ulvomxf_status_t st = -99;
    ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(st, ULVOMXF_RECOVERY_NEEDED);
    EXPECT_EQ(ulvomxf_attempt_recovery(file, nullptr), status) << "previous partition " << previous;
    uint64_t offset = 0;
    uint32_t length = 0;
    // A refused attempt must not make any frame available, not even one from the undamaged
    // partitions.
    EXPECT_NE(ulvomxf_get_video_frame_span(file, 0, &offset, &length), 0);
    ulvomxf_close(file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WriterClips, RecoveryAcceptance,
    ::testing::Values(
        AcceptanceCase{"prores_two_streams", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED, 2, 55, 25, 1},
        AcceptanceCase{"prores_repeated_index_one_stream", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 1, 54, 25, 1},
        AcceptanceCase{"prores_ntsc_two_streams", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED, 2, 95, 30000, 1001},
        AcceptanceCase{"prores_silent", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED, 0, 55, 25, 1},
        AcceptanceCase{"ulvoraw_two_streams", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SEGMENTED, 2, 30, 25, 1},
        AcceptanceCase{"ulvoraw_silent_repeated_index", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 30, 25, 1},
        AcceptanceCase{"vrx_two_streams", SynthPicture::Vrx, ULVOMXF_LAYOUT_SEGMENTED, 2, 55, 25, 1},
        AcceptanceCase{"vrx_ntsc_one_stream_repeated_index", SynthPicture::Vrx, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 1, 66, 30000, 1001},
        AcceptanceCase{"prores_triads_two_streams", SynthPicture::ProRes, ULVOMXF_LAYOUT_TRIADS, 2, 55, 25, 1},
        AcceptanceCase{"ulvoraw_triads_two_streams", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_TRIADS, 2, 55, 25, 1},
        AcceptanceCase{"vrx_triads_one_stream", SynthPicture::Vrx, ULVOMXF_LAYOUT_TRIADS, 1, 55, 25, 1},
        // Finished files with a short last segment.
        AcceptanceCase{"finished_prores_two_streams", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED, 2, 55, 25, 1, true},
        AcceptanceCase{"finished_prores_repeated_index", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 1, 54, 25, 1, true},
        AcceptanceCase{"finished_prores_triads", SynthPicture::ProRes, ULVOMXF_LAYOUT_TRIADS, 2, 55, 25, 1, true},
        AcceptanceCase{"finished_vrx_segmented", SynthPicture::Vrx, ULVOMXF_LAYOUT_SEGMENTED, 1, 60, 25, 1, true},
        AcceptanceCase{"finished_vrx_triads", SynthPicture::Vrx, ULVOMXF_LAYOUT_TRIADS, 0, 50, 25, 1, true},
        AcceptanceCase{"finished_mpeg_segmented", SynthPicture::Mpeg, ULVOMXF_LAYOUT_SEGMENTED, 2, 55, 25, 1, true},
        AcceptanceCase{"finished_mpeg_triads", SynthPicture::Mpeg, ULVOMXF_LAYOUT_TRIADS, 1, 55, 25, 1, true},
        AcceptanceCase{"finished_ulvoraw_segmented", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SEGMENTED, 2, 30, 25, 1, true},
        AcceptanceCase{"finished_ulvoraw_index_in_header", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SINGLE_HEADER, 1, 30, 25, 1, true},
        AcceptanceCase{"finished_ulvoraw_single_body", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SINGLE_BODY, 2, 30, 25, 1, true},
        AcceptanceCase{"finished_ulvoraw_triads", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_TRIADS, 2, 55, 25, 1, true}),
    [](const ::testing::TestParamInfo<AcceptanceCase>& i) { return std::string(i.param.name); });

// Recordings with several body partitions.
INSTANTIATE_TEST_SUITE_P(
    SegmentedClips, RecoveryChain,
    ::testing::Values(
        AcceptanceCase{"prores_two_streams", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED, 2, 70, 25, 1},
        AcceptanceCase{"prores_repeated_index_silent", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 62, 25, 1},
        AcceptanceCase{"vrx_two_streams", SynthPicture::Vrx, ULVOMXF_LAYOUT_SEGMENTED, 2, 60, 25, 1},
        AcceptanceCase{"prores_triads_one_stream", SynthPicture::ProRes, ULVOMXF_LAYOUT_TRIADS, 1, 80, 25, 1}),
    [](const ::testing::TestParamInfo<AcceptanceCase>& i) { return std::string(i.param.name); });

}  // namespace
