// Recovery of cut recordings: every complete content package before the cut comes back byte-identical,
// nothing after it; damaged files give clear statuses; cancel leaves the handle in recovery mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>

#include <unistd.h>

#include "core/FileInternal.h"
#include "ulvomxf_support/MemoryFile.h"
#include "ulvomxf_support/RecordingBuilder.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

// The shell's exit status answers the question: 0 means ffmpeg was found on the PATH, and the
// redirections keep the probe silent.
bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// Header partition and metadata of a tiny ffmpeg ProRes file, with the values a recording needs.
std::unique_ptr<RecordingLayout> makeLayout() {
  // The process id keeps test processes that share the temp directory from overwriting each
  // other's file.
  const std::string path = ::testing::TempDir() + "recovery_header_" + std::to_string(getpid()) + ".mxf";
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 "
                          "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le -f mxf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) return nullptr;
  MemoryFile mem = MemoryFile::load(path);
  std::remove(path.c_str());
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t st = 0;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &st);
  if (!file) return nullptr;
  auto layout = std::make_unique<RecordingLayout>();
  const uint64_t first = file->partition_offsets[0];
  // Everything before the first listed partition offset counts as header. The fields are copied
  // out here, so the layout stays valid after the handle is closed.
  layout->header.assign(mem.bytes.begin(), mem.bytes.begin() + static_cast<long>(first));
  memcpy(layout->pictureKey, file->rd.picture_element->ul, 16);
  memcpy(layout->umid, file->rd.clip_umid, 32);
  // A grid size of 0 or 1 means no usable alignment, so 512 takes its place.
  layout->kag = file->rd.kag_size > 1 ? file->rd.kag_size : 512;
  ulvomxf_close(file);
  return layout;
}

// A memory file that also records progress and answers cancel requests.
struct RecoveryFile : MemoryFile {
  std::vector<std::string> messages;
  std::vector<float> fractions;
  // Negative never cancels. Otherwise this is the number of polls answered with no before the
  // answer turns to yes.
  int cancelAfter = -1;
  int polls = 0;
  uint32_t minIo = 1;
  // Sticky: one misaligned read sets it and nothing resets it, so each check needs a fresh
  // RecoveryFile.
  bool misaligned = false;
  uint64_t bytesRead = 0;
  static int64_t alignedRead(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                             uint64_t length, void* user) {
    auto* self = static_cast<RecoveryFile*>(user);
    // A read at the end of the file (the reader's retry after a short read) delivers nothing.
    const bool atEnd = position->offset >= static_cast<int64_t>(self->bytes.size());
    // Offset and length must both be multiples of minIo. Reads positioned from the end are exempt,
    // and the default minIo of 1 can never trip the check.
    if (!position->from_end && !atEnd && (position->offset % self->minIo || length % self->minIo)) self->misaligned = true;
    const int64_t got = MemoryFile::read(buffer, offset, position, length, user);
    // Counts bytes delivered, not requested; failed and empty reads add nothing.
    if (got > 0) self->bytesRead += static_cast<uint64_t>(got);
    return got;
  }
  static void progress(const char* message, void* user, float fraction) {
    auto* self = static_cast<RecoveryFile*>(user);
    self->messages.emplace_back(message);
    self->fractions.push_back(fraction);
  }
  static int cancel(void* user) {
    auto* self = static_cast<RecoveryFile*>(user);
    // With cancelAfter 3 the polls numbered 0, 1 and 2 answer no, and the fourth and all later
    // ones yes. While cancelAfter is negative the short circuit leaves polls untouched.
    return self->cancelAfter >= 0 && self->polls++ >= self->cancelAfter;
  }
  ulvomxf_callbacks_t recoveryCallbacks() {
    ulvomxf_callbacks_t cb = callbacks();
    cb.recovery_progress = &RecoveryFile::progress;
    cb.cancel_requested = &RecoveryFile::cancel;
    cb.read = &RecoveryFile::alignedRead;
    // minIo is copied at this moment, so a test has to set it before calling recover().
    cb.min_io = minIo;
    return cb;
  }
  bool said(const std::string& m) const {
    for (const std::string& s : messages)
      if (s == m) return true;
    return false;
  }
};

// The layout is static because running ffmpeg once per suite is enough; record belongs to the
// single test and holds the result of its latest recovery.
class Recovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With the environment variable set, logging runs at level 5; otherwise a callback that does
    // nothing swallows the messages, since these tests provoke many failures on purpose.
    if (getenv("RECOVERY_TEST_LOG")) ulvomxf_log_init(5, nullptr);
    else ulvomxf_log_init(0, [](const char*, unsigned) {});
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
    // Ownership passes to the raw static pointer, and TearDownTestSuite deletes it. Without ffmpeg
    // it stays null.
    if (haveFfmpeg()) layout_ = makeLayout().release();
  }
  static void TearDownTestSuite() {
    delete layout_;
    layout_ = nullptr;
    ulvomxf_log_init(2, nullptr);
  }
  void SetUp() override {
    // The skip has to come before the null check: a missing ffmpeg skips the test, while a present
    // ffmpeg that yields no layout fails it.
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
    ASSERT_NE(layout_, nullptr);
  }

  // Opens a cut copy and recovers it; returns the recovery status (open failures as the open status).
  ulvomxf_status_t recover(const Recording& rec, uint64_t cut, RecoveryFile* mem, ulvomxf_file_t** out) {
    // Only the first cut bytes are kept, so cut must not exceed the size of the recording.
    mem->bytes.assign(rec.bytes.begin(), rec.bytes.begin() + static_cast<long>(cut));
    ulvomxf_callbacks_t cb = mem->recoveryCallbacks();
    // A marker value that shows up in the result if the open fails without writing a status.
    ulvomxf_status_t st = -99;
    *out = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
    if (!*out) return st;
    // An open that succeeds without asking for recovery must not pass for success: status 0
    // becomes -1000. The handle stays in *out, and closing it is up to the caller on this path
    // too.
    if (st != ULVOMXF_RECOVERY_NEEDED) return -1000 - st;
    return ulvomxf_attempt_recovery(*out, &record);
  }

  // The complete frames of a recording cut at `cut`.
  static uint64_t expectedFrames(const Recording& rec, uint64_t cut) {
    // Relies on essenceEnd being in ascending order. A frame ending exactly at the cut is
    // complete: ends 100, 200, 300 with a cut at 200 give 2.
    uint64_t n = 0;
    while (n < rec.essenceEnd.size() && rec.essenceEnd[n] <= cut) ++n;
    return n;
  }

  // Compares against the member record, so recover() or an attempt that fills record must have run
  // just before. A failed ASSERT leaves only this helper, not the calling test.
  void checkFrames(ulvomxf_file_t* file, const Recording& rec, const RecoveryFile& mem, uint64_t expected, uint64_t cut) {
    uint64_t duration = 0;
    ASSERT_EQ(ulvomxf_get_clip_duration(file, &duration), 0);
    ASSERT_EQ(duration, expected) << "cut at " << cut;
    EXPECT_EQ(record.frame_count, expected);
    for (uint64_t f = 0; f < expected; ++f) {
      uint64_t offset = 0;
      uint32_t length = 0;
      ASSERT_EQ(ulvomxf_get_video_frame_span(file, f, &offset, &length), 0) << "frame " << f << " cut " << cut;
      ASSERT_EQ(length, rec.pictures[f].size()) << "frame " << f << " cut " << cut;
      // The span has to lie inside the cut file before memcmp may touch it.
      ASSERT_LE(offset + length, mem.bytes.size());
      ASSERT_EQ(memcmp(mem.bytes.data() + offset, rec.pictures[f].data(), length), 0) << "frame " << f << " cut " << cut;
      uint32_t cpLength = 0;
      ASSERT_EQ(ulvomxf_get_cp_length(file, f, &cpLength), 0);
      uint64_t cpOffset = 0;
      ASSERT_EQ(ulvomxf_get_cp_offset(file, f, &cpOffset), 0);
      EXPECT_EQ(cpOffset, rec.cpStart[f]);
      ASSERT_LE(cpOffset + cpLength, mem.bytes.size());
      // The CP read whole splits into the same picture.
      Bytes cpBytes(mem.bytes.begin() + static_cast<long>(cpOffset), mem.bytes.begin() + static_cast<long>(cpOffset + cpLength));
      ulvomxf_cp_data_t d{};
      // The caller supplies the package bytes and their length; the call then reports where the
      // picture lies within them.
      d.cp.data = cpBytes.data();
      d.cp.size = cpLength;
      d.cp_length = cpLength;
      ASSERT_EQ(ulvomxf_get_cp_data(file, f, &d), 0) << "frame " << f;
      ASSERT_EQ(d.picture_length, rec.pictures[f].size());
      EXPECT_EQ(memcmp(d.picture.data, rec.pictures[f].data(), d.picture_length), 0);
    }
    // Frame numbers start at 0, so the number equal to the frame count is the first one past the
    // end and must be refused.
    uint64_t offset = 0;
    uint32_t length = 0;
    EXPECT_NE(ulvomxf_get_video_frame_span(file, expected, &offset, &length), 0);
  }

  static RecordingLayout* layout_;
  ulvomxf_recovery_t record{};
};

RecordingLayout* Recovery::layout_ = nullptr;

TEST_F(Recovery, EveryCutOfTheLastPartitionsRecoversTheCompleteFrames) {
  RecordingBuilder builder(*layout_);
  const Recording rec = builder.build(4, 6);
  std::set<uint64_t> cuts;
  // Cuts start behind the third of the four partitions, so complete partitions always precede the
  // damage.
  const uint64_t from = rec.partitions[2];
  for (uint64_t b : rec.boundaries) {
    if (b < from) continue;
    for (int d = -2; d <= 2; ++d) {
      // A negative d wraps as an unsigned value and the addition wraps back, so boundary 1000
      // gives cuts 998 to 1002. The next line drops those outside the range.
      const uint64_t c = b + static_cast<uint64_t>(d);
      if (c > from && c <= rec.bytes.size()) cuts.insert(c);
    }
  }
  // The fixed seed makes every run try the same cuts.
  std::mt19937 rng(7);
  // The remainder plus 1 runs from 1 to the distance to the end, so the uncut file is a possible
  // pick. The set drops duplicates.
  for (int i = 0; i < 100; ++i) cuts.insert(from + rng() % (rec.bytes.size() - from) + 1);
  for (uint64_t cut : cuts) {
    RecoveryFile mem;
    ulvomxf_file_t* file = nullptr;
    const ulvomxf_status_t st = recover(rec, cut, &mem, &file);
    ASSERT_EQ(st, 0) << "cut at " << cut << ": " << ulvomxf_strerror(st);
    checkFrames(file, rec, mem, expectedFrames(rec, cut), cut);
    EXPECT_TRUE(mem.said("starting clip recovery"));
    EXPECT_TRUE(mem.said("recovery successfully finished"));
    ulvomxf_close(file);
    // A fatal failure inside checkFrames does not end this loop by itself. Stopping here, after
    // the close, avoids repeating one defect for every remaining cut.
    if (HasFatalFailure()) return;
  }
}

TEST_F(Recovery, CutsInTheFirstPartitionAndLongerRecordings) {
  struct Case {
    uint32_t partitions, frames;
    double at;  // cut position as a fraction of the body
  };
  // Partitions longer than the first search span make the partition search retry earlier.
  const Case cases[] = {{1, 8, 0.5}, {1, 8, 1.0}, {2, 5, 0.3}, {12, 30, 0.97}, {12, 30, 0.5}, {3, 1, 1.0},
                        {2, 300, 0.99}, {3, 260, 0.98}, {1, 700, 0.9}};
  for (const Case& c : cases) {
    RecordingBuilder builder(*layout_);
    const Recording rec = builder.build(c.partitions, c.frames, c.partitions * 31 + c.frames);
    const uint64_t body = rec.bytes.size() - layout_->header.size();
    // The fraction applies only to the bytes after the header, so the header is always whole and
    // the file can be opened. At 1.0 nothing is cut off.
    const uint64_t cut = layout_->header.size() + static_cast<uint64_t>(static_cast<double>(body) * c.at);
    RecoveryFile mem;
    ulvomxf_file_t* file = nullptr;
    const ulvomxf_status_t st = recover(rec, cut, &mem, &file);
    ASSERT_EQ(st, 0) << c.partitions << "x" << c.frames << " cut at " << cut << ": " << ulvomxf_strerror(st);
    checkFrames(file, rec, mem, expectedFrames(rec, cut), cut);
    ulvomxf_close(file);
  }
}

TEST_F(Recovery, ReadsKeepTheReadAlignment) {
  RecordingBuilder builder(*layout_);
  const Recording rec = builder.build(5, 8, 3);
  for (uint32_t minIo : {512u, 4096u}) {
    for (uint64_t back : {1u, 333u, 5000u, 12000u}) {
      RecoveryFile mem;
      mem.minIo = minIo;
      ulvomxf_file_t* file = nullptr;
      const uint64_t cut = rec.bytes.size() - back;
      ASSERT_EQ(recover(rec, cut, &mem, &file), 0) << minIo << " cut " << cut;
      // Checked before checkFrames, so it covers the reads of the open and the recovery only.
      EXPECT_FALSE(mem.misaligned) << minIo;
      checkFrames(file, rec, mem, expectedFrames(rec, cut), cut);
      // Progress fractions stay inside 0..1 and the run ends at 1.
      for (float f : mem.fractions) EXPECT_TRUE(f >= 0 && f <= 1) << f;
      // Calling back() on an empty vector is undefined, hence the fatal check first.
      ASSERT_FALSE(mem.fractions.empty());
      EXPECT_EQ(mem.fractions.back(), 1.0f);
      ulvomxf_close(file);
    }
  }
}

// Recovery costs about one read of the file at most: the search window slides over bytes already read and
// the walks step over essence without reading it. Large pictures, several partitions, read alignments.
TEST_F(Recovery, ReadsLessThanTheFileOnceOver) {
  RecordingBuilder builder(*layout_);
  builder.pictureSize = 300000;
  const Recording rec = builder.build(3, 30);
  for (uint32_t minIo : {1u, 4096u}) {
    for (uint64_t back : {1u, 150000u}) {
      RecoveryFile mem;
      mem.minIo = minIo;
      ulvomxf_file_t* file = nullptr;
      const uint64_t cut = rec.bytes.size() - back;
      ASSERT_EQ(recover(rec, cut, &mem, &file), 0) << minIo << " cut " << cut;
      EXPECT_EQ(record.frame_count, expectedFrames(rec, cut)) << minIo << " cut " << cut;
      // The count includes the reads of the open. The limit is the cut length plus a tenth:
      // 1,000,000 bytes allow 1,100,000. A second full pass would exceed it.
      EXPECT_LE(mem.bytesRead, cut + cut / 10) << minIo << " cut " << cut;
      ulvomxf_close(file);
    }
  }
}

// Allocator that gives the 2 MiB search buffer only half of what was asked.
int64_t shortAlloc(ulvomxf_media_buffer_t* buffer, uint32_t size) {
  // The full size is really allocated; only the returned count is short, so the test provokes a
  // reported shortage and not a memory overrun.
  buffer->data = static_cast<uint8_t*>(calloc(1, size));
  if (!buffer->data) return -3;
  // A request for 0x200000 bytes reports 0x100000; every other size is reported in full.
  return size == 0x200000 ? size / 2 : size;
}
// Counterpart of the calloc in shortAlloc. Clearing the pointer makes a repeated release harmless,
// as free accepts null.
void plainRelease(ulvomxf_media_buffer_t* buffer) {
  free(buffer->data);
  buffer->data = nullptr;
}

TEST_F(Recovery, ShortSearchBufferAllocationFails) {
  RecordingBuilder builder(*layout_);
  const Recording rec = builder.build(2, 4);
  RecoveryFile mem;
  mem.bytes.assign(rec.bytes.begin(), rec.bytes.end() - 10);
  ulvomxf_callbacks_t cb = mem.recoveryCallbacks();
  // Both callbacks are replaced together, because memory from calloc has to go back through free.
  cb.alloc = shortAlloc;
  cb.release = plainRelease;
  ulvomxf_status_t st = 0;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(file, nullptr) << ulvomxf_strerror(st);
  EXPECT_EQ(ulvomxf_attempt_recovery(file, nullptr), ULVOMXF_ERR_ALLOCATION);
  EXPECT_TRUE(mem.said("recovery failed with: " + std::string(ulvomxf_strerror(ULVOMXF_ERR_ALLOCATION))));
  // A failed attempt must leave the handle marked as still needing recovery.
  EXPECT_TRUE(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED);
  ulvomxf_close(file);
}

TEST_F(Recovery, ApplyRecoveryNeedsTheSameClip) {
  RecordingBuilder builder(*layout_);
  const Recording rec = builder.build(3, 4);
  RecoveryFile mem;
  ulvomxf_file_t* file = nullptr;
  ASSERT_EQ(recover(rec, rec.bytes.size() - 100, &mem, &file), 0);
  ulvomxf_recovery_t other = record;
  // Flipping a single bit in byte 31 is enough to make it another clip.
  other.clip_umid[31] ^= 1;
  EXPECT_EQ(ulvomxf_apply_recovery(file, &other), ULVOMXF_ERR_BAD_PARAMETER);
  uint64_t duration = 0;
  ASSERT_EQ(ulvomxf_get_clip_duration(file, &duration), 0);
  // The refused record must not have changed the duration already recovered.
  EXPECT_EQ(duration, record.frame_count);
  other = record;
  // Starts again from the matching record, now with fewer frames; the handle has to take over the
  // shorter count.
  other.frame_count = 3;
  EXPECT_EQ(ulvomxf_apply_recovery(file, &other), 0);
  ASSERT_EQ(ulvomxf_get_clip_duration(file, &duration), 0);
  EXPECT_EQ(duration, 3u);
  EXPECT_EQ(ulvomxf_attempt_recovery(nullptr, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxf_report_recovery_progress(file, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  ulvomxf_close(file);
}

TEST_F(Recovery, DamagedFilesGiveClearStatuses) {
  RecordingBuilder builder(*layout_);
  const Recording rec = builder.build(4, 5);
  {
    // Cut inside the header metadata: the open fails.
    RecoveryFile mem;
    ulvomxf_file_t* file = nullptr;
    const ulvomxf_status_t st = recover(rec, layout_->header.size() / 2, &mem, &file);
    EXPECT_LT(st, 0);
    EXPECT_EQ(file, nullptr);
  }
  {
    // Cut right after the header: no frame at all.
    RecoveryFile mem;
    ulvomxf_file_t* file = nullptr;
    const ulvomxf_status_t st = recover(rec, layout_->header.size() + 40, &mem, &file);
    EXPECT_LT(st, 0);
    // The failure may come from the open or from the recovery. Only the second leaves a handle,
    // with a message to check and something to close.
    if (file) {
      EXPECT_TRUE(mem.said(std::string("recovery failed with: ") + ulvomxf_strerror(st)));
      ulvomxf_close(file);
    }
  }
  {
    // A file of zeros is no MXF file.
    Recording zeros;
    zeros.bytes.assign(200000, 0);
    RecoveryFile mem;
    ulvomxf_file_t* file = nullptr;
    EXPECT_EQ(recover(zeros, zeros.bytes.size(), &mem, &file), ULVOMXF_ERR_NO_MXF_CONTENT);
    EXPECT_EQ(file, nullptr);
  }
  struct Loop {
    int partition;
    int pointsTo;  // partition index, or -1 for an offset before the first body partition
  };
  // In order: a partition naming itself, one skipping its predecessor, one pointing forward, and
  // one pointing to offset 512.
  for (const Loop loop : {Loop{3, 3}, Loop{3, 1}, Loop{2, 3}, Loop{3, -1}}) {
    RecordingBuilder damaged(*layout_);
    // The undamaged build supplies the partition offsets. The second build uses the same
    // arguments, so that they can serve as targets for the damaged pointer.
    const Recording clean = damaged.build(4, 5);
    damaged.damagedPartition = loop.partition;
    damaged.damagedPrevious = loop.pointsTo >= 0 ? clean.partitions[static_cast<size_t>(loop.pointsTo)] : 512;
    const Recording bad = damaged.build(4, 5);
    RecoveryFile mem;
    ulvomxf_file_t* file = nullptr;
    const ulvomxf_status_t st = recover(bad, bad.bytes.size() - 30, &mem, &file);
    ASSERT_NE(file, nullptr);
    // A pointer that skips a partition leaves frames that no index covers: refused as well.
    EXPECT_EQ(st, ULVOMXF_ERR_INVALID_DATA) << loop.partition << "->" << loop.pointsTo;
    EXPECT_TRUE(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED);
    EXPECT_TRUE(mem.said("recovery failed with: Invalid or unexpected data"));
    ulvomxf_close(file);
  }
}

TEST_F(Recovery, CancelLeavesTheHandleInRecoveryMode) {
  RecordingBuilder builder(*layout_);
  const Recording rec = builder.build(6, 10);
  // 0 cancels at the very first poll, larger values further into the run. The last case needs at
  // least 41 polls, otherwise the recovery would finish uncancelled.
  for (int after : {0, 3, 10, 25, 40}) {
    RecoveryFile mem;
    mem.cancelAfter = after;
    ulvomxf_file_t* file = nullptr;
    const ulvomxf_status_t st = recover(rec, rec.bytes.size() - 700, &mem, &file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(st, ULVOMXF_ERR_RECOVERY_CANCELLED) << after;
    EXPECT_TRUE(mem.said("recovery was cancelled"));
    EXPECT_TRUE(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED);
    // A second attempt without cancel succeeds on the same handle.
    mem.cancelAfter = -1;
    EXPECT_EQ(ulvomxf_attempt_recovery(file, &record), 0);
    checkFrames(file, rec, mem, expectedFrames(rec, mem.bytes.size()), mem.bytes.size());
    ulvomxf_close(file);
  }
}

TEST_F(Recovery, UnknownFileSizeFails) {
  RecordingBuilder builder(*layout_);
  const Recording rec = builder.build(2, 4);
  RecoveryFile mem;
  mem.bytes.assign(rec.bytes.begin(), rec.bytes.end() - 10);
  mem.knowSize = false;
  ulvomxf_callbacks_t cb = mem.recoveryCallbacks();
  cb.get_file_size = nullptr;
  ulvomxf_status_t st = 0;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
  // A lenient open may refuse a file of unknown size, which leaves nothing to test here.
  if (!file) GTEST_SKIP() << "open without a size: " << ulvomxf_strerror(st);
  // The status is checked only if the handle really has no size, that is zero or a negative value.
  if (file->file_size <= 0) {
    EXPECT_EQ(ulvomxf_attempt_recovery(file, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  }
  ulvomxf_close(file);
}

}  // namespace
