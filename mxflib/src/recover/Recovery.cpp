// Recovery of cut recordings: last complete content package by a binary search over the file, the last
// body partition by a KLV walk before it, the partition chain followed backwards, index segments copied
// from the partitions met and the frames of the last partition scanned one by one. The handle is changed
// only when the whole recovery succeeded.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/Guarded.h"
#include "recover/CpWalker.h"
#include "recover/Partitions.h"
#include "recover/RecoveryResult.h"
#include "recover/Scan.h"
#include "recover/ScannedSpans.h"
#include "recover/Segments.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/recovery.h"

using namespace ulvomxf;
using namespace ulvomxf::recovery;

namespace {

// The callback is optional: without one there is never a request, and with one every non-zero
// answer counts as a request.
bool cancelled(ulvomxf_file_t* file) {
  return file->callbacks.cancel_requested && file->callbacks.cancel_requested(file->callbacks.user) != 0;
}

// Joins the two tag bytes in big-endian order, so 0x3f and 0x0a give 0x3f0a.
uint16_t tagOf(const ulvomxf_key_t& key) { return static_cast<uint16_t>(key.local_tag[0] << 8 | key.local_tag[1]); }

// Holds what the steps of one recovery hand to each other. setup() must come first: it fills the
// offsets, the grid and the frame estimate that every later step divides by or counts from. Copied
// index segments and partitions go into the caller's Result, while the scanned packages stay here
// for the commit. The object keeps references to the Scan and the reader state, so both must
// outlive it.
class Recovery {
 public:
  Recovery(Scan& s) : s_(s), file_(s.file), rd_(s.file->rd) {}

  ulvomxf_status_t run(Result* out);
  const Cp& layout() const { return layout_; }
  const std::vector<Cp>& frames() const { return frames_; }
  uint64_t firstCp() const { return firstCp_; }
  uint64_t grid() const { return grid_; }

 private:
  ulvomxf_status_t setup();
  ulvomxf_status_t binarySearch(uint64_t* found, uint16_t* continuity);
  ulvomxf_status_t findLastPartition(uint64_t found, uint16_t continuity, uint64_t* partition);
  ulvomxf_status_t collectPartitions(uint64_t last, Result* out);
  ulvomxf_status_t scanLastPartitions(uint64_t found, Result* out);
  ulvomxf_status_t flushSlot(Result* out, const std::vector<Cp>& cps, uint64_t segment);
  ulvomxf_status_t detectSingleBody(Result* out);
  bool cancel() {
    if (!cancelled(file_)) return false;
    ulvomxf_log(ULVOMXF_LOG_INFO, "Recovery has been cancelled");
    return true;
  }

  Scan& s_;
  ulvomxf_file_t* file_;
  ulvomxf_reader_state& rd_;
  uint64_t first_ = 0;        // first body partition
  uint64_t firstEssence_ = 0; // first body partition with essence
  uint64_t firstCp_ = 0;      // first content package
  uint64_t estimate_ = 0;     // estimated frame size
  uint64_t grid_ = 1;
  Cp layout_;                 // the first content package
  // setup() puts the first packages in here too, ahead of those of the later scan. When that scan
  // starts at the first frame, the same packages follow a second time.
  std::vector<Cp> frames_;    // CPs scanned in the last partitions
  Segment template_;          // first copied segment
};

// Fixes the ground values of the recovery: first partition, first partition with essence, first
// content package, grid and estimated frame size. A pack or first frame that is cut short is
// turned into "not available" here, since without one complete frame there is nothing to recover.
ulvomxf_status_t Recovery::setup() {
  const char* fn = "ulvomxf_recovery_scan_first_frames";
  if (!file_->partition_offsets || file_->partition_count == 0) return ULVOMXF_ERR_NOT_INITIALIZED;
  first_ = file_->partition_offsets[0];
  Pack pack;
  ulvomxf_status_t st = readPack(s_, first_, &pack);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack found, can not continue: %ld (%s)", fn, static_cast<long>(st),
                ulvomxf_strerror(st));
    return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_NOT_AVAILABLE : st;
  }
  if (pack.previous > first_) return ULVOMXF_ERR_INVALID_DATA;
  // Triads with constant-size essence: the first body partition holds the index, the essence follows
  // in the next one.
  uint64_t essenceAt = first_;
  // Steps over at most two partitions without essence; the third one in a row ends the recovery.
  // Each step goes on by the overhead, which is the whole partition when it holds no essence.
  for (int i = 0; !hasEssence(pack); ++i) {
    uint64_t next = 0;
    Pack following;
    if (i == 2 || !addChecked(essenceAt, pack.overhead, &next)) return ULVOMXF_ERR_INVALID_DATA;
    if ((st = readPack(s_, next, &following))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no essence partition after 0x%llx: %ld (%s)", fn, static_cast<unsigned long long>(essenceAt),
                  static_cast<long>(st), ulvomxf_strerror(st));
      return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_NOT_AVAILABLE : st;
    }
    // The back pointer must name the partition just left. This proves that the computed offset met
    // the true successor and not some other pack.
    if (following.previous != essenceAt) return ULVOMXF_ERR_INVALID_DATA;
    essenceAt = next;
    pack = following;
  }
  firstEssence_ = essenceAt;
  // A KAG of 1 says nothing about alignment, so the value of the reader state is used in its
  // place.
  const uint32_t kag = pack.kag == 1 ? rd_.kag_size : pack.kag;
  grid_ = s_.mio;
  if (rd_.grid > grid_) grid_ = rd_.grid;
  if (kag > grid_) grid_ = kag;
  // The grid is the largest of the three alignments and the step of all later searches: zero would
  // make them stand still or divide by zero, and the upper bound keeps several grid steps inside
  // one buffer.
  if (grid_ == 0 || grid_ > kSearchBufferSize / 4) return ULVOMXF_ERR_INVALID_DATA;
  if (!addChecked(essenceAt, pack.overhead, &firstCp_)) return ULVOMXF_ERR_INVALID_DATA;
  // The first (up to) five content packages give the layout and the estimated frame size.
  uint64_t pos = firstCp_, sum = 0;
  uint32_t minSamples = UINT32_MAX, maxSamples = 0;
  for (uint64_t f = 0; f < 5; ++f) {
    Cp cp;
    // The expected frame number goes along here, because these packages are counted from the first
    // one. Only a failure on frame 0 is an error; a later one just ends the sample, as a very
    // short recording may hold fewer than five frames.
    if ((st = walkCp(s_, pos, &f, &cp))) {
      if (f == 0) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: first frame not complete: %ld (%s)", fn, static_cast<long>(st), ulvomxf_strerror(st));
        return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_NOT_AVAILABLE : st;
      }
      break;
    }
    if (f == 0) layout_ = cp;
    frames_.push_back(cp);
    sum += cp.end - cp.start;
    if (cp.samples < minSamples) minSamples = cp.samples;
    if (cp.samples > maxSamples) maxSamples = cp.samples;
    pos = cp.end;
  }
  // The average cannot divide by zero, since frame 0 has been stored by now. Packages of 1000,
  // 1000 and 1010 bytes give 1003, which becomes 1024 with a minimum I/O size of 512.
  estimate_ = roundUp(sum / frames_.size(), s_.mio);
  if (estimate_ == 0) return ULVOMXF_ERR_INVALID_DATA;
  // Frame rates that do not divide the sample rate evenly let the count alternate by one, such as
  // 1601 and 1602 samples at 48 kHz and 29.97 frames per second. A wider spread means that the
  // packages do not belong to one regular sequence.
  if (maxSamples - minSamples > 1 && (file_->state_flags & ULVOMXF_STATE_HAS_AUDIO)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: found invalid sample sequence, dist %d", fn, static_cast<int>(maxSamples - minSamples));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: done, %u/%u/%u/%u", fn, layout_.soundItemSize, 0u, layout_.dataPartSize,
              static_cast<unsigned>(estimate_));
  return ULVOMXF_OK;
}

// Probe positions from exact integer arithmetic; the window covers the distance between two probes.
ulvomxf_status_t Recovery::binarySearch(uint64_t* found, uint16_t* continuity) {
  // Builds a 20-bit fraction of the span from the top bit down. The first probe is at about one
  // half; a hit keeps the bit and goes on at three quarters, a miss drops it and goes on at one
  // quarter. The result is the start of a late frame, not surely the last one:
  // scanLastPartitions() walks on from there being a lower bound.
  const char* fn = "ulvomxf_recovery_rough_scan";
  const uint64_t base = firstCp_;
  if (s_.fileSize <= base) return ULVOMXF_ERR_NOT_AVAILABLE;
  const uint64_t span = s_.fileSize - base;
  uint64_t window = 2 * estimate_ + grid_;
  // For a span of 1 GiB this is 2049 bytes. The window must be at least this wide plus one grid
  // step, or a frame between two neighbouring probes of the finest step could be missed.
  const uint64_t quantum = span / 524288 + 1;  // distance of two probes at the finest step
  if (window < quantum + grid_) window = quantum + grid_;
  uint64_t foundBits = 0, last = UINT64_MAX, cursor = UINT64_MAX;
  ScannedSpans known;
  *found = UINT64_MAX;
  for (int l = 19; l >= 1; --l) {
    const uint64_t t = (uint64_t{1} << l) | foundBits;
    // The product needs 128 bits: a span of 2^45 bytes times the first t of 2^19 already reaches
    // 2^64.
    const unsigned __int128 product = static_cast<unsigned __int128>(span) * t;
    uint64_t position = base + static_cast<uint64_t>(product / 1048575u);
    position = roundUp(position, s_.mio);
    // Packages are looked for at multiples of the grid counted from the start of the file, so the
    // probe is moved down to such a multiple.
    position -= position % grid_;
    // Two probes in a row at one position mean that the step has shrunk below the grid, so the
    // search ends.
    if (position == cursor) {
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: file_offset is unchanged", "ulvomxf_recovery_set_search_offset");
      break;
    }
    cursor = position;
    // The window slides over the probed bytes: each is read once however large the window is. The
    // finer probes land in windows already scanned; what those held is remembered, not read again.
    uint64_t o = 0;
    bool hit = false;
    while (o < window && cursor + o < s_.fileSize) {
      const uint64_t p = cursor + o;
      const ScannedSpans::Span* seen = known.at(p);
      // Inside a remembered span no frame was found, so the loop jumps to its end. If that span
      // ended with a hit, its end is the frame itself, and the next pass takes the continuity from
      // memory without reading.
      if (seen && p < seen->to) {
        o = seen->to - cursor;
        continue;
      }
      Cp cp;
      if (seen) {
        cp.continuity = seen->continuity;
      } else {
        const uint8_t* d = nullptr;
        uint64_t avail = 0;
        ulvomxf_status_t st = view(s_, p, kKeyHeadroom, &d, &avail);
        if (st) {
          ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error while scanning position at offset 0x%016llx: %ld (%s)", fn,
                      static_cast<unsigned long long>(last == UINT64_MAX ? 0 : last), static_cast<long>(st), ulvomxf_strerror(st));
          return st;
        }
        // Near the end of the file fewer than 16 bytes may be left, too few to compare a key. The
        // cheap key test comes first so that the full package walk runs only where a package can
        // begin.
        const bool system = avail >= 16 && isKey(d, ulvomxf_key_system_metadata_pack);
        if (!system || walkCp(s_, p, nullptr, &cp) != ULVOMXF_OK) {
          if (system)
            ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: no valid frame at offset %llu/0x%llx", fn, static_cast<unsigned long long>(p),
                        static_cast<unsigned long long>(p));
          o += grid_;
          continue;
        }
      }
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: frame found at offset %llu/0x%llx", fn, static_cast<unsigned long long>(p),
                  static_cast<unsigned long long>(p));
      last = p;
      *found = p;
      *continuity = cp.continuity;
      foundBits = t;
      hit = true;
      break;
    }
    // For a hit, cursor + o is the start of the frame. The continuity is passed on even if no
    // probe has hit yet, so the caller must have set it before the call, as run() does with 0.
    known.add(cursor, cursor + o, hit, *continuity);
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
  if (*found == UINT64_MAX) {
    // No probe met a frame: the recording ends within its first frames.
    *found = layout_.start;
    *continuity = layout_.continuity;
  }
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: last frame found at offset 0x%016llx", fn, static_cast<unsigned long long>(*found));
  return ULVOMXF_OK;
}

// Synchronises on the KLV structure before the found frame and walks KLVs up to it; the last partition
// pack met is the start of the partition that holds the frame. A walk that does not land on the frame
// was a false synchronisation and the search goes on behind it.
ulvomxf_status_t Recovery::findLastPartition(uint64_t found, uint16_t continuity, uint64_t* partition) {
  // The range before the found frame is chosen so that it probably holds the partition start; if
  // it does not, the outer loop moves it towards the first partition until that is reached.
  const char* fn = "ulvomxf_scan_partition_start";
  report(s_, "start scanning to determine the last body partition start");
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: start scanning to determine the last body partition start", fn);
  const uint64_t segment = ulvomxf_calc_segment_duration(rd_.edit_rate.numerator, rd_.edit_rate.denominator, 10);
  // Estimates how many frames lie between the partition start and the found frame, plus ten in
  // reserve. With a segment of 250, continuity 1030 gives 30 + 10 frames. A continuity below the
  // segment may come from a counter that has wrapped, so 65535 is added: 100 gives 65635 % 250 =
  // 135, plus 10.
  uint64_t spanFrames = segment ? (uint64_t{continuity} < segment ? continuity + 65535u : continuity) % segment + 10 : 10;
  uint64_t span = 0;
  // On overflow the span saturates, which makes the search start at the first partition.
  if (!mulChecked(estimate_, spanFrames, &span)) span = UINT64_MAX;
  uint64_t rangeStart = first_;
  bool reachesStart = true;
  if (found - first_ > span) {
    rangeStart = found - span;
    // Rounding down to the grid can move the start below the first body partition; it is then
    // clamped, and reachesStart stays true so that no retry follows.
    rangeStart -= rangeStart % grid_;
    if (rangeStart <= first_) rangeStart = first_;
    else reachesStart = false;
  }
  for (;;) {
    report(s_, "syncing on the KLV structure");
    s_.reloadMessage = "sync to KLV at position 0x%llx/0x%llx";
    s_.reportBase = rangeStart;
    s_.reportTarget = found;
    bool synced = false;
    for (uint64_t p = rangeStart; p < found && !synced; p += grid_) {
      const uint8_t* d = nullptr;
      uint64_t avail = 0;
      ulvomxf_status_t st = view(s_, p, kKeyHeadroom, &d, &avail);
      if (st) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not sync to KLV", "ulvomxf_sync_to_klv");
        return ULVOMXF_ERR_INTERNAL;
      }
      // Cancelling is polled here as well, because a long stretch without any key would otherwise
      // never reach the poll inside the walk.
      if (avail < 16 || !isSmpte(d)) {
        if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
        continue;
      }
      s_.reloadMessage = "last partition - scanning position 0x%llx/0x%llx";
      uint64_t q = p, latest = UINT64_MAX;
      while (q < found) {
        Klv k;
        // A total of zero would keep q in place forever, so it ends the walk like a foreign key
        // does.
        if (klvAt(s_, q, &k) || !isSmpte(k.key) || k.total == 0) break;
        if (isBodyPartitionKey(k.key)) latest = q;
        uint64_t next = 0;
        // A KLV that reaches beyond the found frame cannot belong to the same chain, as frames
        // start on KLV borders. With the frame at 9000, a step from 8000 to 9500 shows a false
        // start.
        if (!addChecked(q, k.total, &next) || next > found) break;
        q = next;
        if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
      }
      s_.reloadMessage = "sync to KLV at position 0x%llx/0x%llx";
      if (q != found) continue;  // false synchronisation
      // Being in sync without a partition pack ends this pass too: a later start would only walk
      // the same KLVs again, so the search has to move to an earlier range.
      synced = true;
      if (latest != UINT64_MAX) {
        s_.reloadMessage = nullptr;
        report(s_, "last partition found at scanning position 0x%llx/0x%llx", static_cast<unsigned long long>(latest),
               static_cast<unsigned long long>(found));
        *partition = latest;
        return ULVOMXF_OK;
      }
    }
    s_.reloadMessage = nullptr;
    if (reachesStart) {
      // Separates two failures at the earliest start: the KLV chain was sound but held no pack, or
      // no chain led to the frame at all.
      if (synced) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: did not find partition start, giving up", fn);
        return ULVOMXF_ERR_NOT_AVAILABLE;
      }
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not sync to KLV", "ulvomxf_sync_to_klv");
      return ULVOMXF_ERR_INTERNAL;
    }
    // Retry earlier; the span doubles so that the walks stay within twice the final range.
    rangeStart = rangeStart - first_ > span ? rangeStart - span : first_;
    // Counted from first_, with the frame at 1000 and a span of 100, the starts are 900, 800, 600,
    // 200 and 0. The guard keeps the doubling from overflowing.
    if (span <= UINT64_MAX / 2) span *= 2;
    rangeStart -= rangeStart % grid_;
    if (rangeStart <= first_) {
      rangeStart = first_;
      reachesStart = true;
    }
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no partition pack found, retry at 0x%llx", fn, static_cast<unsigned long long>(rangeStart));
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
}

// Follows PreviousPartition back from the last partition to the first body partition: offsets must
// decrease strictly and stay above the header partition; the table's capacity bounds the chain. Then the
// index segments of the partitions are copied in file order.
ulvomxf_status_t Recovery::collectPartitions(uint64_t last, Result* out) {
  // Leaves in the Result the partitions in file order, the common overhead, the copied index slots
  // and the number of frames those slots cover. Stopping early at a partition without a usable
  // segment is no error, as scanLastPartitions() takes over from the first frame not covered.
  const char* fn = "ulvomxf_collect_partitions";
  std::vector<Pack> chain;
  uint64_t q = last;
  for (;;) {
    if (chain.size() >= file_->partition_capacity) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: more than %u partitions", fn, file_->partition_capacity);
      return ULVOMXF_ERR_NO_SPACE;
    }
    Pack pack;
    ulvomxf_status_t st = readPack(s_, q, &pack);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack at 0x%llx: %ld (%s)", fn, static_cast<unsigned long long>(q),
                  static_cast<long>(st), ulvomxf_strerror(st));
      // These packs lie before a complete frame, so one that is cut short is broken data and not
      // the end of the recording.
      return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_INVALID_DATA : st;
    }
    chain.push_back(pack);
    if (q == first_) break;
    // Each step must go strictly backwards, which rules out loops, and must not pass first_, or
    // the walk could never meet its end condition.
    if (pack.previous >= q || pack.previous < first_) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: previous partition 0x%llx of partition 0x%llx breaks the chain", fn,
                  static_cast<unsigned long long>(pack.previous), static_cast<unsigned long long>(q));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    q = pack.previous;
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
  // The chain was collected from last to first; everything after this counts on file order.
  out->partitions.assign(chain.rbegin(), chain.rend());
  // Header repetitions in body partitions, or an index partition before the first essence, only occur in
  // triads (the segmented layouts end with an index partition only when they were being finalised).
  for (const Pack& p : out->partitions)
    if (p.headerBytes) out->triads = true;
  if (!out->partitions.empty() && !hasEssence(out->partitions[0])) out->triads = true;
  for (size_t i = 0; out->triads && i < out->partitions.size(); ++i)
    if (!inTriadsOrder(out->partitions[i], i, !hasEssence(out->partitions[0]))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition 0x%llx out of the triads order", fn,
                  static_cast<unsigned long long>(out->partitions[i].offset));
      return ULVOMXF_ERR_INVALID_DATA;
    }
  // Essence partitions share one overhead: all but the first in the segmented layouts (the first has no
  // index), all of them in triads.
  const std::vector<size_t> ess = essencePartitions(out->partitions);
  // With a single partition in a segmented layout there is no reference yet. The overhead is then
  // taken from the next essence partition that the scan meets.
  const size_t reference = out->triads ? (ess.empty() ? 0 : ess[0]) : 1;
  if (reference < out->partitions.size()) out->overhead = out->partitions[reference].overhead;
  // Index segments: contiguous from frame 0, one IndexDuration each, all of one length.
  uint64_t expected = 0;
  // Starts at 1 because the first partition never carries the index of frames before it: a segment
  // is stored behind the essence it describes.
  for (size_t i = 1; i < out->partitions.size(); ++i) {
    const Pack& p = out->partitions[i];
    if ((hasEssence(p) || !out->triads) && i >= reference && p.overhead != out->overhead) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition 0x%llx differs in its overhead", fn, static_cast<unsigned long long>(p.offset));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // Constant-size triads carry entry-less index segments: their frames are scanned.
    if (out->triads && !hasEssence(out->partitions[0])) break;
    if (out->triads && !p.indexBytes) continue;  // essence or header repetition
    Segment seg;
    bool found = false;
    ulvomxf_status_t st = readSegment(s_, p, &found, &seg);
    if (st) return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_INVALID_DATA : st;
    if (!found) break;
    // The first segment becomes the model for all others. Its entry offset, entry size and
    // duration are kept in the Result, and its bytes serve flushSlot() as the pattern for the
    // segments it builds.
    if (expected == 0) {
      template_ = seg;
      uint32_t count = 0;
      // Leaving here keeps fromFile and the frame count as they were, so the scan builds its own
      // segments from the first frame on.
      if ((st = entryArray(file_, seg.bytes, &out->entryArrayOffset, &count, &out->entryLength))) {
        // Constant-size essence without entries: its frames are scanned like the last partition's.
        ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: index segment without entries", fn);
        break;
      }
      out->indexDuration = seg.duration;
      out->fromFile = true;
    }
    if (seg.bytes.size() != template_.bytes.size()) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index length mismatch %lu != %lu", "ulvomxf_parse_and_copy_index_table",
                  static_cast<unsigned long>(seg.bytes.size()), static_cast<unsigned long>(template_.bytes.size()));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // With 250 frames per segment the start positions must be 0, 250, 500 and so on; a gap or a
    // repeat would shift every later frame number.
    if (seg.startPosition != expected) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index start position mismatch %llu != %llu", "ulvomxf_parse_and_copy_index_table",
                  static_cast<unsigned long long>(seg.startPosition), static_cast<unsigned long long>(expected));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (seg.duration != out->indexDuration) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index duration error: %ld (%s)", "ulvomxf_parse_and_copy_index_table", -9l,
                  ulvomxf_strerror(-9));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    uint64_t offset = 0;
    uint32_t count = 0, size = 0;
    // All slots must have their entries at one offset with one size, because the Result stores
    // these values once for all of them. The count must match the duration, so that a full slot
    // has an entry for each frame.
    if (entryArray(file_, seg.bytes, &offset, &count, &size) || offset != out->entryArrayOffset || size != out->entryLength ||
        count != seg.duration) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle index array element length %lu!", "ulvomxf_parse_and_copy_index_table",
                  static_cast<unsigned long>(size));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // The bytes can be moved out, since template_ holds its own copy of the first segment.
    out->slots.push_back(std::move(seg.bytes));
    expected += out->indexDuration;
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
  // Also the number of the first frame that still has to be scanned, always a whole number of
  // segments.
  out->frames = expected;
  return ULVOMXF_OK;
}

// Writes the entries of one partition's scanned CPs as an index segment slot.
ulvomxf_status_t Recovery::flushSlot(Result* out, const std::vector<Cp>& cps, uint64_t segment) {
  // A slot's place in the list is its segment number, so slots must be added without gaps.
  if (out->slots.size() != segment) return ULVOMXF_ERR_INTERNAL;
  // The slot has room for indexDuration entries; more packages would be written behind its end.
  if (cps.size() > out->indexDuration) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: segment size violation %lu / %lu", "ulvomxf_recovery_scan_current_frame",
                static_cast<unsigned long>(cps.size()), static_cast<unsigned long>(out->indexDuration));
    return ULVOMXF_ERR_INTERNAL;
  }
  Bytes slot;
  // The set length below has three bytes, which limits a segment of 15-byte entries to 1118478
  // frames.
  if (!out->fromFile && out->indexDuration > (0xffffffu - 32) / 15) return ULVOMXF_ERR_NO_SPACE;
  if (out->fromFile) {
    slot = template_.bytes;
  } else {
    // Builds a set that holds just the entry array: 16 key bytes, 4 length bytes, 2 tag bytes and
    // 2 length bytes make the 24 of entryArrayOffset. With 250 frames the slot has 24 + 8 + 3750 =
    // 3782 bytes and a set length of 3762, stored as 83 00 0e b2.
    slot.assign(out->entryArrayOffset + 8 + out->indexDuration * out->entryLength, 0);
    memcpy(slot.data(), ulvomxf_key_index_table.ul, 16);
    const uint64_t value = slot.size() - 20;
    slot[16] = 0x83;
    slot[17] = static_cast<uint8_t>(value >> 16);
    slot[18] = static_cast<uint8_t>(value >> 8);
    slot[19] = static_cast<uint8_t>(value);
    putBe16(slot.data() + 20, tagOf(ulvomxf_key_index_entry_array));
    // The item length has only two bytes. Up to 4368 entries fit with 65528 bytes; from 4369 on,
    // 0xffff is stored.
    putBe16(slot.data() + 22, static_cast<uint16_t>(8 + out->indexDuration * out->entryLength > 0xffff ? 0xffff : 8 + out->indexDuration * out->entryLength));
  }
  uint8_t* batch = slot.data() + out->entryArrayOffset;
  // The array header holds the true number of scanned packages, which can be below the duration.
  // In a copied slot the bytes not written here stay as they were in the first segment.
  putBe32(batch, static_cast<uint32_t>(cps.size()));
  putBe32(batch + 4, out->entryLength);
  uint64_t overhead = 0;
  if (!insertedBefore(out->partitions, segment, &overhead)) return ULVOMXF_ERR_INVALID_DATA;
  for (size_t i = 0; i < cps.size(); ++i) {
    uint8_t* e = batch + 8 + i * out->entryLength;
    // Clearing first matters for a copied slot, where the entry still holds the values of a frame
    // of the first segment.
    memset(e, 0, out->entryLength);
    const uint64_t rel = cps[i].start - firstCp_;
    if (rel < overhead) return ULVOMXF_ERR_INVALID_DATA;
    // Stream offsets count essence bytes only, so the partitions in between are taken off: a
    // package 900000 bytes behind the first one with 4096 inserted bytes gets 895904. The three
    // bytes before the offset stay zero.
    putBe64(e + 3, rel - overhead);
    if (out->entryLength >= 15) putBe32(e + 11, cps[i].soundOffset);
  }
  out->slots.push_back(std::move(slot));
  return ULVOMXF_OK;
}

// Scans the frames from the first one the copied index does not cover; partition packs met on the way
// are appended to the table.
ulvomxf_status_t Recovery::scanLastPartitions(uint64_t found, Result* out) {
  // Walks the file KLV by KLV to the last complete package, gathering packages for the current
  // segment. A partition pack ends the segment and flushes it; the rest is flushed after the loop.
  // Unreadable or incomplete data ends the walk without an error, because that is how a cut
  // recording normally ends.
  const char* fn = "ulvomxf_scan_last_partition";
  // The copied index can only cover whole segments; otherwise the first frame to scan would lie
  // inside a partition and not at its start.
  if (out->frames % (out->indexDuration ? out->indexDuration : 1)) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t segment = out->indexDuration ? out->frames / out->indexDuration : 0;
  const std::vector<size_t> ess = essencePartitions(out->partitions);
  if (segment >= ess.size()) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index covers every partition met", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // If no segment was copied from e, i, h, e, only the first e stays and the walk finds the others
  // anew. If one was copied, the segment is 1 and all four stay. Without the cut, partitions met
  // again would be in the table twice.
  out->partitions.resize(ess[segment] + 1);  // later partitions are met again by the scan
  const Pack start = out->partitions.back();
  uint64_t pos = segment == 0 ? firstCp_ : start.offset + start.overhead;
  if (!out->fromFile) {
    // These values must match the header that flushSlot() writes for a segment of its own. The 15
    // bytes of an entry are 3 leading bytes, 8 for the stream offset and 4 for the sound offset.
    out->entryArrayOffset = 24;
    out->entryLength = 15;
  }
  report(s_, "scan last body partition to find all frames");
  const float base = s_.fraction;
  uint64_t n = out->frames;
  std::vector<Cp> cps;
  ulvomxf_status_t st = ULVOMXF_OK;
  uint64_t lastEnd = 0;
  bool inEssence = true;  // the partition being scanned holds essence
  bool closed = false;     // a short last segment was closed by a partition without essence
  while (pos < s_.fileSize) {
    Klv k;
    if (klvAt(s_, pos, &k)) break;
    if (isBodyPartitionKey(k.key)) {
      Pack pack;
      // A pack that does not point back to the last one in the table is not part of this chain, so
      // the walk ends before it.
      if (readPack(s_, pos, &pack) || pack.previous != out->partitions.back().offset) break;
      if (out->partitions.size() >= file_->partition_capacity) return ULVOMXF_ERR_NO_SPACE;
      if (pack.headerBytes) out->triads = true;
      if (out->triads && !inTriadsOrder(pack, out->partitions.size(), !hasEssence(out->partitions[0]))) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition 0x%llx out of the triads order", fn, static_cast<unsigned long long>(pos));
        return ULVOMXF_ERR_INVALID_DATA;
      }
      const bool essence = hasEssence(pack);
      if (essence) {
        if (out->overhead == 0) out->overhead = pack.overhead;
        if (pack.overhead != out->overhead) {
          ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition 0x%llx differs in its overhead", fn, static_cast<unsigned long long>(pos));
          return ULVOMXF_ERR_INVALID_DATA;
        }
      }
      if (essence && closed) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: essence partition 0x%llx behind a short segment", fn, static_cast<unsigned long long>(pos));
        return ULVOMXF_ERR_INVALID_DATA;
      }
      if (inEssence) {
        // The segment being scanned ends here. Only the recording's last segment may be shorter: the
        // partitions that close the file (index, header repetition) follow it, never essence.
        if (out->indexDuration == 0) out->indexDuration = cps.size();
        // With segments of 250, a partition of 120 frames is accepted only if the next partition
        // holds no essence. From then on closed refuses any further essence, since a short segment
        // in the middle would break the frame numbering.
        const bool shortLast = !essence && !cps.empty() && cps.size() < out->indexDuration;
        if (shortLast) closed = true;
        if ((cps.size() != out->indexDuration && !shortLast) || cps.empty()) {
          ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition with %lu frames, segments of %lu", fn, static_cast<unsigned long>(cps.size()),
                      static_cast<unsigned long>(out->indexDuration));
          return ULVOMXF_ERR_INVALID_DATA;
        }
        // The segment is written before the new pack joins the table. Its offsets need only the
        // partitions up to its own essence, which are already there.
        if ((st = flushSlot(out, cps, segment))) return st;
        cps.clear();
        ++segment;
      }
      out->partitions.push_back(pack);
      inEssence = essence;
      // The overhead covers pack, fill, header and index, so this lands on the first package or,
      // if there is no essence, on the next pack.
      if (!addChecked(pos, pack.overhead, &pos)) break;
      continue;
    }
    if ((isFillKey(k.key) || isKey(k.key, ulvomxf_key_index_table)) && inside(s_, pos, k)) {
      pos += k.total;
      continue;
    }
    Cp cp;
    // A package that fails here is where the recording was cut. The status left in st is not
    // returned; the function goes on with the frames complete so far.
    if (!inEssence || (st = walkCp(s_, pos, &n, &cp))) break;
    cps.push_back(cp);
    frames_.push_back(cp);
    ++n;
    lastEnd = cp.end;
    pos = cp.end;
    // Progress is measured against the frame of the search, although the walk may go beyond it;
    // past that point the fraction stays as it is.
    if (cp.end <= found && found > start.offset) {
      const double part = static_cast<double>(cp.end - start.offset) / static_cast<double>(found - start.offset);
      s_.fraction = base + (1 - base) * static_cast<float>(part);
    }
    report(s_, "scanning frame %lu of last partition", static_cast<unsigned long>(n - out->frames));
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
  if (n == out->frames && out->frames == 0) return ULVOMXF_ERR_NOT_AVAILABLE;
  // Happens when the file was cut right behind a partition pack. Keeping the pack would leave an
  // essence partition without an index slot.
  if (cps.empty() && inEssence) {
    // The last essence partition holds no frame: it is left out.
    out->partitions.pop_back();
    if (n == out->frames) lastEnd = 0;
  } else if (!cps.empty()) {
    if (out->indexDuration == 0) {
      const uint64_t tenSeconds = ulvomxf_calc_segment_duration(rd_.edit_rate.numerator, rd_.edit_rate.denominator, 10);
      // A single open partition gives no segment length, so ten seconds are taken, or more if it
      // holds more: with 250 frames in ten seconds, 100 frames give 250 and 400 frames give 400.
      out->indexDuration = cps.size() > tenSeconds ? cps.size() : tenSeconds;
    }
    if ((st = flushSlot(out, cps, segment))) return st;
  }
  out->frames = n;
  out->lastEnd = lastEnd;
  report(s_, "found %llu complete frames", static_cast<unsigned long long>(n));
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: found %llu complete frames with last partition at offset %llu/0x%llx", fn,
              static_cast<unsigned long long>(n), static_cast<unsigned long long>(start.offset),
              static_cast<unsigned long long>(start.offset));
  return ULVOMXF_OK;
}

// A recording of one body partition with a constant-size index segment before its essence or in the
// header partition.
ulvomxf_status_t Recovery::detectSingleBody(Result* out) {
  // Needs the final partition table and so runs after the scan. This index is optional: whatever
  // does not fit ends the search with success, and no unit size is set.
  if (out->triads || out->partitions.size() != 1) return ULVOMXF_OK;
  const Pack& p = out->partitions[0];
  if (!hasEssence(p)) return ULVOMXF_OK;
  uint64_t at = p.indexAt;
  if (!p.indexBytes) {
    // An index in the header partition would start behind its pack and header bytes. The start
    // must lie before the body partition, or the lookup would read essence or the body pack.
    if (!rd_.index_byte_count || rd_.metadata_partition_offset != 0 ||
        !addChecked(rd_.partition_pack_skip, rd_.header_byte_count, &at) || at >= p.offset)
      return ULVOMXF_OK;
    out->indexInHeader = true;
  }
  Klv k;
  ulvomxf_status_t st = klvAt(s_, at, &k);
  if (st == ULVOMXF_OK && isFillKey(k.key) && inside(s_, at, k)) {
    at += k.total;
    st = klvAt(s_, at, &k);
  }
  // The next call asks for the whole set at once, so it has to fit in the search buffer, with one
  // I/O unit left for a start that is not aligned.
  if (st || !isKey(k.key, ulvomxf_key_index_table) || !inside(s_, at, k) || k.total > s_.size - s_.mio) return ULVOMXF_OK;
  if ((st = klvAt(s_, at, &k, k.total)) || !k.value) return ULVOMXF_OK;
  const ulvomxf_region_t set{const_cast<uint8_t*>(k.value), k.length};
  ulvomxf_region_t v{};
  uint8_t fs = 2;
  // The unit size is read as a 32-bit value, so an item of any other length is ignored.
  if (ulvomxf_find_local_tag_via_key(file_, &v, &set, &ulvomxf_key_edit_unit_byte_count, &fs, 1) || v.length != 4) return ULVOMXF_OK;
  out->singleBodyUnit = be32(v.data);
  if (!out->singleBodyUnit) out->indexInHeader = false;
  return ULVOMXF_OK;
}

// The order is fixed: the search needs the grid and estimate of setup(), the partition walk needs
// the frame found, and the scan needs the table and the copied index. Cancelling is polled between
// the steps; a failure returns at once, and the caller then discards the partly filled Result.
ulvomxf_status_t Recovery::run(Result* out) {
  ulvomxf_status_t st = setup();
  if (st) return st;
  if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  uint64_t found = 0;
  uint16_t continuity = 0;
  if ((st = binarySearch(&found, &continuity))) return st;
  uint64_t last = firstEssence_;
  // If the search came back with the very first package, its partition is already known from
  // setup() and there is nothing before it to walk through.
  if (found != layout_.start) {
    if ((st = findLastPartition(found, continuity, &last))) return st;
  }
  if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  ulvomxf_log(ULVOMXF_LOG_INFO, "%s: last partition offset 0x%016llx", "ulvomxf_attempt_recovery", static_cast<unsigned long long>(last));
  if ((st = collectPartitions(last, out))) return st;
  if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: %lu partitions", "ulvomxf_attempt_recovery", static_cast<unsigned long>(out->partitions.size()));
  report(s_, "found %lu body partitions", static_cast<unsigned long>(out->partitions.size()));
  if ((st = scanLastPartitions(found, out))) return st;
  if ((st = detectSingleBody(out))) return st;
  report(s_, "determined segment duration of %lu", static_cast<unsigned long>(out->indexDuration));
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: last frame at offset 0x%016llx, %llu frames", "ulvomxf_attempt_recovery",
              static_cast<unsigned long long>(out->lastEnd), static_cast<unsigned long long>(out->frames));
  if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_report_recovery_progress(ulvomxf_file_t* file, const char* format, ...) try {
  ULVOMXF_CHECK_ARGS(file && format);
  // Progress is optional, so a missing callback is a success. With one, text longer than 255
  // characters is cut off by vsnprintf.
  if (!file->callbacks.recovery_progress) return ULVOMXF_OK;
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  file->callbacks.recovery_progress(text, file->callbacks.user, 0);
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_apply_recovery(ulvomxf_file_t* file, const ulvomxf_recovery_t* record) try {
  ULVOMXF_CHECK_ARGS(file && record);
  if (file->state_flags & ULVOMXF_STATE_WRITE_FILE) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no read file", __func__);
    return ULVOMXF_ERR_WRONG_FILE_MODE;
  }
  // The record must come from the same clip: its frame count is taken over as the duration without
  // looking at the file, so the 32 UMID bytes are the only link between the two.
  if (memcmp(record->clip_umid, file->rd.clip_umid, 32) != 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: UMID mismatch", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  file->state_flags &= ~ULVOMXF_STATE_RECOVERY_NEEDED;
  file->rd.clip_duration = record->frame_count;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_attempt_recovery(ulvomxf_file_t* file, ulvomxf_recovery_t* record) try {
  // Sets up the search buffer, runs the steps, commits the Result and then either restores the
  // reader state or clears the recovery flag. Every exit after the allocation has to release the
  // buffer, which no destructor is relied on to do here.
  const char* fn = __func__;
  ULVOMXF_CHECK_ARGS(file);
  if (file->state_flags & ULVOMXF_STATE_WRITE_FILE) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no read file", fn);
    return ULVOMXF_ERR_WRONG_FILE_MODE;
  }
  if (!(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is not in recovery mode", fn);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  Scan s;
  s.file = file;
  // Without a minimum I/O size 1 is used, because the value serves as a divisor in rounding.
  s.mio = file->callbacks.min_io ? file->callbacks.min_io : 1;
  report(s, "starting clip recovery");
  ulvomxf_status_t st = ULVOMXF_OK;
  if (file->file_size <= 0) {
    int64_t size = 0;
    if (!file->callbacks.get_file_size) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no attrib callback set", "ulvomxf_file_attribs_get");
      st = ULVOMXF_ERR_NOT_AVAILABLE;
    } else if (file->callbacks.get_file_size(&size, file->callbacks.user) < 0 || size <= 0) {
      st = ULVOMXF_ERR_NOT_AVAILABLE;
    }
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file size not available but needed for recovery: %ld (%s)",
                  "ulvomxf_recovery_set_search_offset", static_cast<long>(st), ulvomxf_strerror(st));
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: get search offset failed: %ld (%s)", "ulvomxf_recovery_rough_scan", static_cast<long>(st),
                  ulvomxf_strerror(st));
      report(s, "recovery failed with: %s", ulvomxf_strerror(ULVOMXF_ERR_BAD_PARAMETER));
      return ULVOMXF_ERR_BAD_PARAMETER;
    }
    // The size lies outside file->rd, so it stays in the handle even if the recovery fails later.
    file->file_size = size;
  }
  s.fileSize = static_cast<uint64_t>(file->file_size);
  // Search buffer: 2 MiB from the caller's allocator or the system's.
  const int64_t got = ulvomxf_media_alloc(file, &s.buffer, kSearchBufferSize);
  if (got < 0 || !s.buffer.data) {
    report(s, "recovery failed with: %s", ulvomxf_strerror(ULVOMXF_ERR_ALLOCATION));
    return ULVOMXF_ERR_ALLOCATION;
  }
  if (static_cast<uint64_t>(got) < kSearchBufferSize || s.mio > kSearchBufferSize / 4) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle partial allocation", fn);
    ulvomxf_media_release(file, &s.buffer);
    report(s, "recovery failed with: %s", ulvomxf_strerror(ULVOMXF_ERR_ALLOCATION));
    return ULVOMXF_ERR_ALLOCATION;
  }
  // The usable size is a whole number of I/O units: with units of 3000 bytes, 2097000 of the
  // 2097152 bytes are used.
  s.size = kSearchBufferSize - kSearchBufferSize % s.mio;

  // Work on a copy of the reader state; the handle changes only on success.
  ulvomxf_reader_state* saved = static_cast<ulvomxf_reader_state*>(malloc(sizeof(ulvomxf_reader_state)));
  if (!saved) {
    ulvomxf_media_release(file, &s.buffer);
    return ULVOMXF_ERR_ALLOCATION;
  }
  memcpy(saved, &file->rd, sizeof *saved);
  Result result;
  Recovery recovery(s);
  // The saved state and the buffer are raw resources, so an exception such as a failed vector
  // allocation must free both before it travels on to the handler of the function.
  try {
    st = recovery.run(&result);
  } catch (...) {
    free(saved);
    ulvomxf_media_release(file, &s.buffer);
    throw;
  }
  uint64_t frames = result.frames;
  const bool ulvocore = file->rd.picture_type == ULVOMXF_PICTURE_ULVOCORE_CBE || file->rd.picture_type == ULVOMXF_PICTURE_ULVOCORE_VBE;
  // A run without an error must have found at least one frame; zero is turned into an error before
  // anything is committed.
  if (st == ULVOMXF_OK && frames == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: res %ld but frame_count %lu, probably internal error", fn, 0l, 0ul);
    st = ULVOMXF_ERR_INTERNAL;
  }
  if (st == ULVOMXF_OK) st = commit(file, result, recovery.layout(), recovery.frames(), recovery.firstCp(), recovery.grid());
  if (st == ULVOMXF_OK && ulvocore && frames > 1) {
    // The last ULVOCORE package found is not kept: the recording ends where the package before it ends
    // (at the dropped package or at the partition that holds it).
    file->rd.clip_duration = frames;
    uint64_t offset = 0;
    uint32_t length = 0;
    st = ulvomxf_get_cp_offset(file, frames - 2, &offset);
    if (st == ULVOMXF_OK) st = ulvomxf_get_cp_length(file, frames - 2, &length);
    if (st == ULVOMXF_OK) file->rd.footer_offset = offset + length;
  }
  // Covers a failed commit and failed lookups alike: all fields of the reader state go back to
  // their values from before the run.
  if (st != ULVOMXF_OK) memcpy(&file->rd, saved, sizeof *saved);
  free(saved);
  ulvomxf_media_release(file, &s.buffer);
  if (st == ULVOMXF_ERR_RECOVERY_CANCELLED) {
    s.fraction = 0;
    report(s, "recovery was cancelled");
    return st;
  }
  if (st != ULVOMXF_OK) {
    s.fraction = 0;
    report(s, "recovery failed with: %s", ulvomxf_strerror(st));
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: failed, res %ld", fn, static_cast<long>(st));
    return st;
  }
  // The dropped package is taken off the count only now, because the lookups above work with the
  // full number.
  if (ulvocore && frames > 0) --frames;
  file->rd.clip_duration = frames;
  // Cleared only on success, so after a failure or a cancel the call can be made again.
  file->state_flags &= ~ULVOMXF_STATE_RECOVERY_NEEDED;
  s.fraction = 1;
  report(s, "recovery successfully finished");
  ulvomxf_log(ULVOMXF_LOG_INFO, "%s: success, res %ld", fn, 0l);
  // The record is optional. It pairs the UMID with the frame count, which is what
  // ulvomxf_apply_recovery() compares and takes over.
  if (record) {
    memcpy(record->clip_umid, file->rd.clip_umid, 32);
    record->frame_count = frames;
  }
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

}  // extern "C"
