// Reading a stream from fed buffers: the header partition from the first, a content package from each
// one after it.
#include <cinttypes>
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "read/FileRead.h"
#include "read/EssenceContainers.h"
#include "read/HeaderMetadataReader.h"
#include "read/PartitionPack.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/stream_reader.h"

using namespace ulvomxf;

namespace {

// Copies bytes [offset, offset + length) of a fed buffer to `destination` (host memory or copy_in).
ulvomxf_status_t copyFromBuffer(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t offset,
                                uint64_t length, void* destination) {
  // Comes first so that an empty copy succeeds even without host memory or a copy_in callback.
  if (length == 0) return ULVOMXF_OK;
  if (buffer->data) {
    // The range is taken as given; callers compare it with the buffer's length beforehand.
    memcpy(destination, buffer->data + offset, length);
    return ULVOMXF_OK;
  }
  // copy_in takes a 32-bit length, so a longer copy is refused instead of being cut short.
  if (!file->callbacks.copy_in || length > UINT32_MAX) return ULVOMXF_ERR_NOT_SUPPORTED;
  // A user pointer on the buffer takes precedence over the one registered with the callbacks.
  void* user = buffer->user ? buffer->user : file->callbacks.user;
  const int r = file->callbacks.copy_in(destination, buffer, offset, static_cast<uint32_t>(length), user);
  if (r < 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "error during cpyin: %ld (%s)", static_cast<long>(r), ulvomxf_strerror(r));
    return ULVOMXF_ERR_READ;
  }
  return ULVOMXF_OK;
}

// The first `want` bytes of a fed buffer at `offset` (fewer at its end): the buffer itself when it is host
// memory, else a copy in the scratch buffer.
ulvomxf_status_t bufferWindow(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t length,
                              uint64_t offset, uint64_t want, const uint8_t** bytes, uint64_t* got) {
  *bytes = nullptr;
  *got = 0;
  // An offset equal to the length is allowed and yields 0 bytes. Past this test length - offset
  // cannot wrap: with length 1000, offset 900 and want 512 the window is 100 bytes.
  if (offset > length) return ULVOMXF_ERR_INVALID_DATA;
  const uint64_t k = length - offset < want ? length - offset : want;
  if (buffer->data) {
    *bytes = buffer->data + offset;
    *got = k;
    return ULVOMXF_OK;
  }
  uint32_t delta = 0;
  // The copy of the descriptor carries the fed length as its size, so that rounding up to min_io
  // stops at the bytes that were fed and not at the buffer's full size.
  ulvomxf_media_buffer_t view = *buffer;
  view.size = static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
  // The bytes then lie in the scratch buffer, and the next copy to scratch overwrites them.
  // Callers have to finish with one window before asking for another.
  ulvomxf_status_t st = ulvomxf_copy_to_scratch_aligned(file, &view, offset, k, &delta);
  if (st) return st;
  *bytes = file->scratch.data + delta;
  *got = k;
  return ULVOMXF_OK;
}

// Header partition and header metadata of a stream from one fed buffer.
ulvomxf_status_t parseInitHeaderFromBuffer(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t length) {
  ulvomxf_reader_state& rd = file->rd;
  // The start of a buffer outside host memory is read through a 512-byte window in scratch, which
  // therefore has to be at least that large.
  if (file->scratch.size < 512) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s:%d error: read size %lu > buffer size %lu", "ulvomxf_parse_init_header", __LINE__,
                512ul, static_cast<unsigned long>(file->scratch.size));
    return ULVOMXF_ERR_INTERNAL;
  }
  // A host buffer is parsed in place; another one through a 512-byte copy of its start.
  const uint8_t* bytes = nullptr;
  uint64_t avail = 0;
  ulvomxf_status_t st = bufferWindow(file, buffer, length, 0, buffer->data ? length : 512, &bytes, &avail);
  if (st) return st;
  reader::PartitionPack pp{};
  st = reader::parsePartitionPack("ulvomxf_parse_init_header", bytes, avail, &ulvomxf_key_generic_partition_pack, &pp);
  // The header partition key is tried second. If both fail, the result of this second attempt is
  // what the feed function uses to tell a stray frame from damaged data.
  if (st) st = reader::parsePartitionPack("ulvomxf_parse_init_header", bytes, avail, &ulvomxf_key_header_partition_pack, &pp);
  if (st) return st;
  rd.header_status = pp.status;
  rd.kag_size = pp.kag;
  rd.header_byte_count = pp.header_byte_count;
  rd.index_byte_count = pp.index_byte_count;
  if ((st = reader::recogniseContainers(file, pp))) return st;
  const uint64_t fill = reader::fillLength(bytes + pp.pack_size, avail - pp.pack_size);
  // A pack of 136 bytes and a fill of 376 give 512. With no fill the KAG is taken as the start of
  // the metadata if it is larger than the pack.
  rd.partition_pack_skip = pp.pack_size + fill;
  if (!fill && rd.kag_size > pp.pack_size) rd.partition_pack_skip = rd.kag_size;
  uint64_t end = 0;
  // The whole header metadata has to be in this one buffer, since it is not collected over several
  // feeds. The 32-bit limit is tested before the size is narrowed below.
  if (!addChecked(rd.partition_pack_skip, rd.header_byte_count, &end) || end > length || rd.header_byte_count > UINT32_MAX) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header of %" PRIu64 " bytes exceeds the buffer of %" PRIu64, "ulvomxf_parse_init_header",
                end, length);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Called before the old buffer is released because header_region may still point into it.
  reader::forgetHeader(file);
  ulvomxf_media_release(file, &file->header_buffer);
  const uint32_t size = static_cast<uint32_t>(rd.header_byte_count);
  if (ulvomxf_media_alloc(file, &file->header_buffer, size) != size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate header buffer", "ulvomxf_parse_init_header");
    return ULVOMXF_ERR_ALLOCATION;
  }
  // Only the metadata is copied, without the pack, so the region starts at byte 0 of
  // header_buffer. Being a copy, it does not depend on the fed buffer after this call.
  if ((st = copyFromBuffer(file, buffer, rd.partition_pack_skip, size, file->header_buffer.data))) return st;
  file->header_region = {file->header_buffer.data, size};
  st = reader::parseHeader(file);
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: done (res %d)", "ulvomxf_parse_init_header", static_cast<int>(st));
  return st;
}

// Content-package layout from the first content package of a stream.
ulvomxf_status_t streamInitCpInternals(ulvomxf_file_t* file, const uint8_t* cp, uint64_t n) {
  ulvomxf_reader_state& rd = file->rd;
  rd.picture_length = 0;
  rd.sound_part_size = rd.data_part_size = 0;
  const uint64_t window = n < 8192 ? n : 8192;
  uint64_t at = 0, t = 0;
  // Items before the picture (system item, fills) are stepped over KLV by KLV.
  while (at + 17 <= window && ulvomxf_check_key(cp + at, rd.picture_element) != 0) {
    uint64_t len = 0;
    uint8_t fs = 0;
    // The step is key, length field and value: an item with a 4-byte length field and 57 bytes of
    // value takes 16 + 4 + 57 = 77. An unreadable length or an item running past the bytes at hand
    // ends the walk, and the test below then finds no picture key.
    if (ulvomxf_parse_length(cp + at + 16, n - at - 16, &len, &fs) || !addChecked(16 + uint64_t{fs}, len, &t) || t > n - at) break;
    at += t;
  }
  uint64_t plen = 0;
  uint8_t ber = 0;
  if (at + 17 > window || ulvomxf_check_key(cp + at, rd.picture_element) != 0 ||
      ulvomxf_parse_length(cp + at + 16, n - at - 16, &plen, &ber)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no picture wrapping key found in frame", "ulvomxf_stream_init_cp_internals");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  rd.picture_item_offset = static_cast<uint32_t>(at);
  // Missing image offsets count as 0. The start offset is added to the key and length, so a 4-byte
  // length field gives 20 without an offset and 28 with one of 8.
  rd.picture_lead = rd.picture.image_start_offset.present ? rd.picture.image_start_offset.value : 0;
  rd.picture_trail = rd.picture.image_end_offset.present ? rd.picture.image_end_offset.value : 0;
  rd.picture_kl_size = 16 + ber + rd.picture_lead;
  rd.cp_initialised = true;
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

// Creates a handle for fed buffers. Nothing is read here and no read callback is required, because
// the bytes come in through ulvomxf_stream_feed. The streaming flag is what that function checks
// to refuse handles made by ulvomxf_open.
ulvomxf_file_t* ulvomxf_stream_init(const ulvomxf_callbacks_t* callbacks, uint32_t options, ulvomxf_status_t* status) {
  ulvomxf_status_t dummy = 0;
  if (!status) status = &dummy;
  if (!callbacks) {
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  if (callbacks->alloc && !callbacks->release) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "release callback is needed");
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  ulvomxf_file_t* file = ulvomxf::reader::newReadFile(callbacks, options, status);
  if (!file) return nullptr;
  file->state_flags |= ULVOMXF_STATE_STREAMING;
  return file;
}

// Copies a range to the scratch buffer, widened to multiples of min_io, and reports in delta where
// the wanted bytes begin. With min_io 4096, offset 5000 and length 100, the copy starts at 4096,
// takes 4096 bytes, and delta is 904.
ulvomxf_status_t ulvomxf_copy_to_scratch_aligned(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t offset,
                                                  uint64_t length, uint32_t* delta) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!buffer || !delta) return ULVOMXF_ERR_BAD_PARAMETER;
  const uint64_t io = file->callbacks.min_io ? file->callbacks.min_io : 1;
  const uint64_t diff = offset % io;
  const uint64_t from = offset - diff;
  uint64_t want = 0;
  // Adding io - 1 and cutting the remainder rounds up; the additions are checked because a wrapped
  // sum would pass as a small size.
  if (!addChecked(length, diff, &want) || !addChecked(want, io - 1, &want)) return ULVOMXF_ERR_OUT_OF_RANGE;
  want -= want % io;
  // Rounding up never reaches past the bytes the buffer holds.
  uint64_t end = 0;
  if (!addChecked(offset, length, &end)) return ULVOMXF_ERR_OUT_OF_RANGE;
  if (buffer->size) {
    if (end > buffer->size) return ULVOMXF_ERR_OUT_OF_RANGE;
    // With a size of 6000 the 4096 bytes from 4096 shrink to 1904, which still holds the wanted
    // range because its end was compared with the size just before.
    if (want > buffer->size - from) want = buffer->size - from;
  }
  if (!file->scratch.data || want > file->scratch.size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error: read size %lu > buffer size %lu", __func__, static_cast<unsigned long>(want),
                static_cast<unsigned long>(file->scratch.size));
    return ULVOMXF_ERR_INTERNAL;
  }
  ulvomxf_status_t st = copyFromBuffer(file, buffer, from, want, file->scratch.data);
  if (st) return st;
  *delta = static_cast<uint32_t>(diff);
  return ULVOMXF_OK;
}

// Handles one buffer: until a header has been parsed the buffer is tried as the header partition,
// afterwards as a content package that may follow a partition pack. A result of 0 can also mean
// that the buffer was dropped as unusable; errors are negative, and for a delivered package the
// result is that of stream_frame.
int64_t ulvomxf_stream_feed(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer, uint64_t length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!buffer) return ULVOMXF_ERR_BAD_PARAMETER;
  if (!(file->state_flags & ULVOMXF_STATE_STREAMING)) return ULVOMXF_ERR_WRONG_FILE_MODE;
  if (!buffer->data && !file->callbacks.copy_in) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: a buffer outside host memory needs the copy_in callback", __func__);
    return ULVOMXF_ERR_NOT_SUPPORTED;
  }
  // The length is the filled part of the buffer and may be smaller than its size.
  if (buffer->size && length > buffer->size) return ULVOMXF_ERR_OUT_OF_RANGE;
  ulvomxf_reader_state& rd = file->rd;
  if (!(file->state_flags & ULVOMXF_STATE_HEADER_SEEN)) {
    ulvomxf_status_t st = parseInitHeaderFromBuffer(file, buffer, length);
    if (st == ULVOMXF_OK) {
      // Set before the clip metadata is read, so that an error there does not make the next buffer
      // be parsed as a header again.
      file->state_flags |= ULVOMXF_STATE_HEADER_SEEN;
      if ((st = ulvomxf_set_active_generation_index(file, -1)))
        ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_set_active_generation_index: %d", static_cast<int>(st));
      else if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_RDD55)
        st = ulvomxf_read_ulvo_metadata_rdd55(file);
      else if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_LEGACY)
        st = ulvomxf_read_ulvo_metadata(file);
      if (st && (file->open_flags & ULVOMXF_OPEN_LENIENT)) st = ULVOMXF_OK;
    }
    // Without a partition key the buffer is probably a frame from the middle of a stream.
    // Returning 0 lets the caller go on feeding until a header arrives.
    if (st == ULVOMXF_ERR_NO_MATCHING_KEY || st == ULVOMXF_ERR_NO_SMPTE_KEY) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: possibly frame received but no header seen yet", __func__);
      return 0;
    }
    if (st) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: probably out of sync (%ld / %s)", __func__, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  // Partition packs and their fill are read from the buffer's first bytes.
  const uint8_t* bytes = nullptr;
  uint64_t avail = 0;
  ulvomxf_status_t wst = bufferWindow(file, buffer, length, 0, buffer->data ? length : 512, &bytes, &avail);
  if (wst) return wst;
  uint64_t start = 0;
  if (avail >= 17 && ulvomxf_check_key(bytes, &ulvomxf_key_generic_partition_pack) == 0) {
    if (length <= 112) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: not enough data", "ulvomxf_stream_parse_body_partition_header");
      // Too short to parse, so the skip of the last partition is used, capped at the length so
      // that length - start cannot wrap.
      start = rd.partition_pack_skip < length ? rd.partition_pack_skip : length;
    } else {
      reader::PartitionPack pp{};
      if (reader::parsePartitionPack("ulvomxf_stream_parse_body_partition_header", bytes, avail, &ulvomxf_key_generic_partition_pack, &pp))
        return 0;
      rd.kag_size = pp.kag;
      rd.header_byte_count = pp.header_byte_count;
      rd.index_byte_count = pp.index_byte_count;
      const uint8_t* after = nullptr;
      uint64_t afterLength = 0;
      // This window may overwrite the one in bytes; the pack's values are already in pp and bytes
      // is not used again.
      if ((wst = bufferWindow(file, buffer, length, pp.pack_size, 24, &after, &afterLength))) return wst;
      uint64_t skip = pp.pack_size + reader::fillLength(after, afterLength);
      // The content package starts after the pack, its fill, any header metadata and the index.
      // These counts come from the stream, so an overflow drops the buffer.
      if (!addChecked(skip, pp.header_byte_count, &skip) || !addChecked(skip, pp.index_byte_count, &skip)) return 0;
      rd.partition_pack_skip = skip;
      // The partition fills the whole buffer and no content package follows, which is not an
      // error.
      if (skip >= length) return 0;
      start = skip;
    }
  }
  const uint64_t n = length - start;
  if (n == 0) return 0;
  // Offsets and sizes of media buffers are 32-bit, so the casts below need this limit.
  if (start > UINT32_MAX || n > UINT32_MAX) return 0;
  // The layout is learned from the first usable package and then kept for the later ones.
  if (!rd.cp_initialised) {
    const uint8_t* cp = nullptr;
    uint64_t got = 0;
    if ((wst = bufferWindow(file, buffer, length, start, 8192, &cp, &got))) return wst;
    if (streamInitCpInternals(file, cp, got)) return 0;
  }
  ulvomxf_cp_data_t d{};
  ulvomxf_media_buffer_offset(&d.cp, buffer, static_cast<uint32_t>(start));
  d.cp.user = buffer->user;
  // The package is everything from start to the end of the fed length, not to the end of the
  // buffer.
  d.cp.size = static_cast<uint32_t>(n);
  d.cp_length = d.cp.size;
  if (ulvomxf_get_cp_data(file, 0, &d)) return 0;
  // Tested only here, so a handle without stream_frame can still take in the header and gets the
  // error with the first complete package.
  if (!file->callbacks.stream_frame) return ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: success", "ulvomxf_stream_feed_frame");
  return file->callbacks.stream_frame(&d, file->callbacks.user);
}

}  // extern "C"
