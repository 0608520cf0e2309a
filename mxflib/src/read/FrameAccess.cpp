// Frame access: where a frame's content package, picture and sound lie in the file, by the index
// entries or the edit unit size.
#include "read/FrameAccess.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "core/Bytes.h"
#include "read/BufferKlv.h"
#include "read/IndexReader.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/util.h"

using namespace ulvomxf;
using namespace ulvomxf::reader;

namespace ulvomxf::reader {

// Checks whether a frame can be looked up at all and changes nothing. A constant edit unit size or
// loaded index entries will do.
ulvomxf_status_t prepare(ulvomxf_file_t* file, uint64_t frame) {
  ulvomxf_reader_state& rd = file->rd;
  if (!rd.index_initialised || (!rd.edit_unit_byte_count && !(file->state_flags & ULVOMXF_STATE_INDEX_ENTRIES))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not initialized!", "ulvomxf_prepare_index_entry");
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  // While recovery is needed clip_duration does not limit the frame, so a bad frame number has to
  // be caught by the later offset checks.
  if (!(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) && frame >= rd.clip_duration) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: frame requested %llu, duration %llu", "ulvomxf_prepare_index_entry",
                static_cast<unsigned long long>(frame), static_cast<unsigned long long>(rd.clip_duration));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  return ULVOMXF_OK;
}

// Fills the layout on first use and returns at once afterwards. The picture offsets and sizes in
// rd must not be read before this has succeeded.
ulvomxf_status_t ensureLayout(ulvomxf_file_t* file) {
  if (file->rd.cp_initialised) return ULVOMXF_OK;
  // A streaming handle learns its layout from the first content package it is fed.
  if (file->state_flags & ULVOMXF_STATE_STREAMING) return ULVOMXF_ERR_NOT_INITIALIZED;
  return ulvomxf_init_cp_internals(file);
}

}  // namespace ulvomxf::reader

namespace {

// Triads layout: the essence partition serving a frame's segment and the bytes of the partitions
// between essence partitions passed before it.
ulvomxf_status_t essencePartition(ulvomxf_file_t* file, uint64_t frame, uint64_t* partition, uint64_t* skipped) {
  const ulvomxf_reader_state& rd = file->rd;
  if (rd.file_layout != ULVOMXF_LAYOUT_TRIADS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: only triads layout supported.", "ulvomxf_get_essence_partition_offset");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // segment_duration is the divisor below and in cpOffset, so zero has to be refused here.
  if (!rd.segment_duration || !file->partition_offsets) return ULVOMXF_ERR_INVALID_DATA;
  // Partitions come in groups of three. The essence sits at place 0 of a group for VBE and at
  // place 1 for CBE, and 3 marks a format with no place.
  const uint32_t phase = rd.essence_format == ULVOMXF_ESSENCE_VBE ? 0 : rd.essence_format == ULVOMXF_ESSENCE_CBE ? 1 : 3;
  if (phase == 3) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid essence format", "ulvomxf_get_essence_partition_offset");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // With 100 frames per segment, frame 250 lies in segment 2, which for VBE is partition 6 and for
  // CBE partition 7.
  const uint64_t segment = frame / rd.segment_duration;
  *skipped = 0;
  uint64_t n = 0;
  for (uint32_t i = phase; i < file->partition_count; i += 3, ++n) {
    if (n == segment) {
      *partition = i;
      return ULVOMXF_OK;
    }
    // Bytes from the partition after this essence partition up to the next essence partition.
    if (i + 3 < file->partition_count) {
      // Descending offsets would make the difference wrap. For VBE with offsets[1] = 1000 and
      // offsets[3] = 1500, passing the first segment adds 500 bytes.
      if (file->partition_offsets[i + 3] < file->partition_offsets[i + 1]) return ULVOMXF_ERR_INVALID_DATA;
      *skipped += file->partition_offsets[i + 3] - file->partition_offsets[i + 1];
    }
  }
  // The table holds fewer essence partitions than the frame's segment requires.
  return ULVOMXF_ERR_NOT_AVAILABLE;
}

// Finds the start of a frame's package in one of three ways: index entry plus the bytes between
// segments for VBE, partition start plus position in the segment for CBE triads, or a plain
// multiple of the edit unit size. The sums are overflow-checked, because their inputs come from
// the file.
ulvomxf_status_t cpOffset(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset) {
  ulvomxf_reader_state& rd = file->rd;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  if ((st = prepare(file, frame))) return st;
  uint64_t result = 0, part = 0;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    const uint8_t* e = nullptr;
    if ((st = indexEntry(file, frame, &e))) return st;
    uint64_t overhead = 0, skipped = 0, partition = 0;
    // Each segment before this one adds segment_overhead. A segment_duration of zero means no
    // segments and leaves the overhead at 0.
    if (rd.segment_duration && !mulChecked(frame / rd.segment_duration, rd.segment_overhead, &overhead))
      return ULVOMXF_ERR_INVALID_DATA;
    if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS && (st = essencePartition(file, frame, &partition, &skipped))) return st;
    // Bytes 3 to 10 of an entry hold the stream offset, which does not count partition bytes.
    // First package 20000, stream offset 5000000, overhead 1024 and skipped 3000 give 5024024.
    if (!addChecked(rd.first_cp_offset, be64(e + 3), &part) || !addChecked(part, overhead, &result) ||
        !addChecked(result, skipped, &result))
      return ULVOMXF_ERR_INVALID_DATA;
  } else if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS) {
    uint64_t partition = 0, skipped = 0;
    if ((st = essencePartition(file, frame, &partition, &skipped))) return st;
    // essencePartition has already refused a zero segment_duration. With 100 frames per segment,
    // frame 250 lies 50 edit units behind the start of its own partition and that partition's
    // overhead.
    if (!mulChecked(frame % rd.segment_duration, rd.edit_unit_byte_count, &part) ||
        !addChecked(file->partition_offsets[partition], rd.segment_overhead, &result) || !addChecked(result, part, &result))
      return ULVOMXF_ERR_INVALID_DATA;
  } else {
    if (!mulChecked(frame, rd.edit_unit_byte_count, &part) || !addChecked(rd.first_cp_offset, part, &result))
      return ULVOMXF_ERR_INVALID_DATA;
  }
  // The bound applies only when the file size is known.
  if (file->file_size > 0 && result >= static_cast<uint64_t>(file->file_size)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: offset %" PRIu64 " of frame %" PRIu64 " beyond the file", "ulvomxf_get_cp_offset",
                result, frame);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: index %lu -> offset 0x%08lx", "ulvomxf_get_cp_offset", static_cast<unsigned long>(frame),
              static_cast<unsigned long>(result));
  *offset = result;
  return ULVOMXF_OK;
}

// A constant edit unit is its own length. For VBE the index gives only starts, so the length is
// the distance to whatever comes next: a partition, the next frame, the footer or the file end.
ulvomxf_status_t cpLength(ulvomxf_file_t* file, uint64_t frame, uint64_t* length) {
  ulvomxf_reader_state& rd = file->rd;
  if (rd.essence_format != ULVOMXF_ESSENCE_VBE) {
    ulvomxf_status_t st = ensureLayout(file);
    if (st) return st;
    if ((st = prepare(file, frame))) return st;
    *length = rd.edit_unit_byte_count;
    return ULVOMXF_OK;
  }
  uint64_t offset = 0, end = 0;
  ulvomxf_status_t st = cpOffset(file, frame, &offset);
  if (st) return st;
  // With index_duration 100, frame 99 closes a segment because 100 divides evenly. The next frame
  // then starts behind other partitions, so its offset would give too large a length. The clip's
  // last frame is left to the final branch.
  const bool lastInSegment = ulvomxf_layout_is_segmented(rd.file_layout) && rd.index_duration &&
                             (frame + 1) % rd.index_duration == 0 && frame + 1 < rd.clip_duration;
  if (lastInSegment) {
    uint64_t partition = frame / rd.index_duration;
    // In triads, segment 1 begins at partition 3, and adding one gives partition 4, the one right
    // behind the segment's essence.
    if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS) partition = 3 * partition + (rd.essence_format == ULVOMXF_ESSENCE_CBE ? 1 : 0);
    partition += 1;
    if (partition >= file->partition_count) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: inconsistent partition count for %llu: %llu, %llu", "ulvomxf_get_cp_length",
                  static_cast<unsigned long long>(frame), static_cast<unsigned long long>(partition),
                  static_cast<unsigned long long>(file->partition_count));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    end = file->partition_offsets[partition];
  } else if (frame + 1 < rd.clip_duration) {
    if ((st = cpOffset(file, frame + 1, &end))) return st;
  } else {
    // With neither footer nor file size known the end stays 0, and the check below reports the
    // failure.
    end = rd.footer_offset ? rd.footer_offset : static_cast<uint64_t>(file->file_size > 0 ? file->file_size : 0);
  }
  // A package ends at the next partition at the latest (the closing index partition or header
  // repetition behind the last frame).
  if (file->partition_offsets && file->partition_count) {
    const uint64_t* table = file->partition_offsets;
    // The binary search needs partition_offsets in ascending order. It finds the first partition
    // beyond the package start, and that can only shorten the package, never extend it.
    const uint64_t* next = std::upper_bound(table, table + file->partition_count, offset);
    if (next != table + file->partition_count && *next < end) end = *next;
  }
  // Also keeps end - offset from wrapping when the index entries are out of order.
  if (end <= offset) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: internal error, frame_id %llu, %llu > %llu", "ulvomxf_get_cp_length",
                static_cast<unsigned long long>(frame), static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(end));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *length = end - offset;
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_get_cp_offset(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset) return ULVOMXF_ERR_BAD_PARAMETER;
  return cpOffset(file, frame, offset);
}

ulvomxf_status_t ulvomxf_get_cp_length(ulvomxf_file_t* file, uint64_t frame, uint32_t* length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!length) return ULVOMXF_ERR_BAD_PARAMETER;
  uint64_t len = 0;
  ulvomxf_status_t st = cpLength(file, frame, &len);
  if (st) return st;
  // The length is computed in 64 bits, and a value that does not fit the 32-bit result is refused,
  // not cut.
  if (len > UINT32_MAX) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package of %" PRIu64 " bytes", __func__, len);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *length = static_cast<uint32_t>(len);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_index_data(ulvomxf_file_t* file, uint64_t frame, ulvomxf_index_data_t* data) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!data) return ULVOMXF_ERR_BAD_PARAMETER;
  // Fields that do not apply to the file, such as slice and delta values, stay zero. After a
  // failure the fields set so far remain.
  memset(data, 0, sizeof *data);
  ulvomxf_status_t st = ulvomxf_get_cp_offset(file, frame, &data->cp_offset);
  if (st) return st;
  if ((st = ulvomxf_get_cp_length(file, frame, &data->cp_length))) return st;
  ulvomxf_reader_state& rd = file->rd;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    const uint8_t* e = nullptr;
    if ((st = indexEntry(file, frame, &e))) return st;
    data->temporal_offset = e[0];
    data->key_frame_offset = e[1];
    data->flags = e[2];
    // The slice offset follows the 11 fixed bytes of an entry (three single bytes and the 8-byte
    // stream offset) and exists only when the index has slices.
    if (rd.slice_count) data->slice_offset = be32(e + 11);
  }
  // Sound entries start at delta 2 and data follows them, so with 2 sound streams the data is
  // entry 4 and needs a delta_count of at least 5. The 4-byte delta lies behind two single bytes
  // of the entry.
  if (rd.delta_count > 2) {
    if (rd.audio_streams) data->audio_delta = be32(rd.delta[2] + 2);
    if (rd.data_streams && 2 + rd.audio_streams < rd.delta_count) data->data_delta = be32(rd.delta[2 + rd.audio_streams] + 2);
  }
  return ULVOMXF_OK;
}

// The frame number is ignored, because the picture item begins at the same place in each package.
ulvomxf_status_t ulvomxf_get_video_relative_offset(ulvomxf_file_t* file, uint64_t, uint32_t* offset) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  *offset = file->rd.picture_item_offset + file->rd.picture_kl_size;
  return ULVOMXF_OK;
}

// Without verification a CBE span comes from the layout alone, with no read of the picture header.
// Otherwise the header is read and the picture length is taken from it and checked against the
// package.
ulvomxf_status_t ulvomxf_get_video_frame_span(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset, uint32_t* length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset || !length) return ULVOMXF_ERR_BAD_PARAMETER;
  uint64_t cp = 0;
  ulvomxf_status_t st = cpOffset(file, frame, &cp);
  if (st) return st;
  ulvomxf_reader_state& rd = file->rd;
  const uint64_t itemPos = cp + rd.picture_item_offset;
  *offset = cp + rd.picture_item_offset + rd.picture_kl_size;
  const bool verify = file->open_flags & ULVOMXF_OPEN_VERIFY_FRAMES;
  if (!verify && rd.essence_format == ULVOMXF_ESSENCE_CBE) {
    *length = rd.picture_length;
    return ULVOMXF_OK;
  }
  // Only the item headers are read, never the essence.
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  // Verification starts at the package's beginning, so the window covers everything up to the
  // picture header. Without it, 32 bytes at the picture item are enough for key and length.
  const uint64_t headerBytes = verify ? uint64_t{rd.picture_item_offset} + 32 : 32;
  if ((st = ulvomxf_read_window(file, verify ? cp : itemPos, headerBytes, &data, &got))) return st;
  if (verify) {
    const ulvomxf_region_t region = regionOf(data, got);
    if ((st = ulvomxf_check_smp_cont_count(file, frame, &region))) return st;
    // Moves from the package start to the picture item, so both paths parse the same header below.
    // A short read leaves got at 0 and fails the next check.
    data += rd.picture_item_offset;
    got = got > rd.picture_item_offset ? got - rd.picture_item_offset : 0;
  }
  uint64_t plen = 0;
  uint8_t ber = 0;
  if (got < 17 || ulvomxf_check_key(data, rd.picture_element) != 0 || klHeader(data, got, &plen, &ber)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no picture wrapping key found in frame %llu", __func__,
                static_cast<unsigned long long>(frame));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The value must hold at least lead and trail, or the subtraction would wrap.
  if (plen < uint64_t{rd.picture_lead} + rd.picture_trail || plen - rd.picture_lead - rd.picture_trail > UINT32_MAX)
    return ULVOMXF_ERR_INVALID_DATA;
  // The span must lie inside the frame's content package.
  uint64_t cpLen = 0;
  if ((st = cpLength(file, frame, &cpLen))) return st;
  // With the item at 500, ber 4 and plen 100000, the package must have at least 100520 bytes.
  if (uint64_t{rd.picture_item_offset} + 16 + ber + plen > cpLen) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: CP incomplete (%lu, %lu)", __func__,
                static_cast<unsigned long>(rd.picture_item_offset + 16 + ber + plen), static_cast<unsigned long>(cpLen));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *length = static_cast<uint32_t>(plen - rd.picture_lead - rd.picture_trail);
  return ULVOMXF_OK;
}

// The result counts from the package start to the first sound byte: slice offset, delta of the
// stream's entry, and the item's key and length. For formats other than VBE the slice part is 0.
ulvomxf_status_t ulvomxf_get_audio_relative_offset(ulvomxf_file_t* file, uint64_t frame, uint32_t stream,
                                                   uint32_t* offset) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_reader_state& rd = file->rd;
  if (!(file->state_flags & ULVOMXF_STATE_HAS_AUDIO) || rd.audio_streams == 0) return ULVOMXF_ERR_NOT_AVAILABLE;
  if (stream >= rd.audio_streams) return ULVOMXF_ERR_OUT_OF_RANGE;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  uint32_t slice = 0;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    if ((st = prepare(file, frame))) return st;
    const uint8_t* e = nullptr;
    if ((st = indexEntry(file, frame, &e))) return st;
    if (rd.slice_count) slice = be32(e + 11);
  }
  // Sound entries follow the picture's entry (entry 2 when a system item comes first).
  const uint32_t entry = rd.picture_delta_index + 1 + stream;
  // The delta table comes from the file and may hold fewer entries than there are sound streams.
  if (entry >= rd.delta_count) return ULVOMXF_ERR_INVALID_DATA;
  // Slice 500000, key and length 20 and delta 512 give 500532. The sum is built in 64 bits so the
  // limit check below sees the true value.
  const uint64_t result = uint64_t{slice} + rd.sound_kl_size + be32(rd.delta[entry] + 2);
  if (result > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  *offset = static_cast<uint32_t>(result);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_audio_frame_span(ulvomxf_file_t* file, uint64_t frame, uint32_t stream, uint64_t* offset,
                                              uint32_t* length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset || !length) return ULVOMXF_ERR_BAD_PARAMETER;
  uint64_t cp = 0;
  uint32_t rel = 0;
  ulvomxf_status_t st = cpOffset(file, frame, &cp);
  if (st) return st;
  if ((st = ulvomxf_get_audio_relative_offset(file, frame, stream, &rel))) return st;
  const ulvomxf_reader_state& rd = file->rd;
  // The sample count is asked for per frame, as frame rates like 30000/1001 do not give a whole
  // number of 48 kHz samples per frame.
  const uint64_t samples = ulvomxf_audio_samples_of_frame(&rd.audio_sequence, frame);
  // Multiplying first avoids rounding: 1920 samples at 24 bits make 5760 bytes. The bit depth of
  // the first stream is used for all streams.
  const uint64_t bytes = samples * rd.sound[0].quantization_bits / 8;
  if (bytes > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  *offset = cp + rel;
  *length = static_cast<uint32_t>(bytes);
  return ULVOMXF_OK;
}

// Compares the span computed from the index with the sound item found in the package. The item
// header comes from cp_data when given, otherwise from the file.
ulvomxf_status_t ulvomxf_check_audio_frame_item(ulvomxf_file_t* file, uint64_t frame, uint32_t stream,
                                                const uint8_t* cp_data, uint64_t cp_size) {
  ULVOMXF_CHECK_READ_FILE(file);
  uint64_t offset = 0;
  uint32_t length = 0;
  ulvomxf_status_t st = ulvomxf_get_audio_frame_span(file, frame, stream, &offset, &length);
  if (st) return st;
  const ulvomxf_reader_state& rd = file->rd;
  uint64_t cp = 0, cpLen = 0;
  if ((st = cpOffset(file, frame, &cp)) || (st = cpLength(file, frame, &cpLen))) return st;
  // A caller's buffer may hold less than the whole package, and the smaller size sets the bound.
  if (cp_data) cpLen = std::min(cpLen, cp_size);
  // The span starts past the item's key and length, all inside the content package.
  const uint64_t rel = offset - cp;
  // The first test keeps the step back to the item key from going before the package start.
  if (rel < rd.sound_kl_size || rel + length > cpLen) return ULVOMXF_ERR_INVALID_DATA;
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  if (cp_data) {
    data = cp_data + (rel - rd.sound_kl_size);
    got = rd.sound_kl_size;
  } else if ((st = ulvomxf_read_window(file, offset - rd.sound_kl_size, rd.sound_kl_size, &data, &got))) {
    return st;
  }
  uint64_t slen = 0;
  uint8_t sber = 0;
  // The header size must equal sound_kl_size, or the computed span would not start at the first
  // sample. The item may be longer than the span but not shorter.
  if (got < rd.sound_kl_size || ulvomxf_check_key(data, &ulvomxf_key_aes_audio_frame_wrapping) != 0 ||
      klHeader(data, got, &slen, &sber) || 16u + sber != rd.sound_kl_size || slen < length)
    return ULVOMXF_ERR_INVALID_DATA;
  return ULVOMXF_OK;
}

// Counts from frame 0 and stops at the first one whose span cannot be found. *count is then the
// number of good leading frames, even though a failure status is returned.
ulvomxf_status_t ulvomxf_count_frames(ulvomxf_file_t* file, uint64_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!count) return ULVOMXF_ERR_BAD_PARAMETER;
  *count = 0;
  ulvomxf_status_t st = ULVOMXF_OK;
  for (uint64_t f = 0; f < file->rd.clip_duration; ++f) {
    uint64_t offset = 0;
    uint32_t length = 0;
    if ((st = ulvomxf_get_video_frame_span(file, f, &offset, &length))) break;
    ++*count;
  }
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: found %llu complete frames, res %ld", __func__, static_cast<unsigned long long>(*count),
              static_cast<long>(st));
  return st;
}

// CBE answers from the edit unit size. VBE computes the length of each frame in the clip, so the
// cost grows with the duration, and one bad frame fails the whole call.
ulvomxf_status_t ulvomxf_max_cp_size(ulvomxf_file_t* file, uint32_t* size) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!size) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  const ulvomxf_reader_state& rd = file->rd;
  if (rd.essence_format == ULVOMXF_ESSENCE_CBE) {
    *size = rd.edit_unit_byte_count;
    return ULVOMXF_OK;
  }
  if (rd.essence_format != ULVOMXF_ESSENCE_VBE) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t best = 0;
  for (uint64_t f = 0; f < rd.clip_duration; ++f) {
    uint64_t len = 0;
    // Whatever the cause, the caller sees invalid data here, not the status of the failed frame.
    if (cpLength(file, f, &len)) return ULVOMXF_ERR_INVALID_DATA;
    if (len > best) best = len;
  }
  if (best > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  *size = static_cast<uint32_t>(best);
  return ULVOMXF_OK;
}

}  // extern "C"
