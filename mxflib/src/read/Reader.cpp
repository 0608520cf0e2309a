// Opening a file: synchronisation on the header partition, the partition table from the random index
// pack, the metadata partition and its header metadata, then the index and the clip metadata.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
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
#include "ulvomxf/reader.h"

using namespace ulvomxf;

namespace {

// Opens a file for reading and returns a handle whose header metadata, index and clip metadata
// have been read. Control runs from ulvomxf_open through synchronize, which finds the header
// partition, to readInitHeader, which locates the footer, fills the partition table, chooses the
// header or footer copy of the metadata and loads it into header_buffer. Results pass between the
// steps through file->rd, the partition arrays and state_flags, so the order matters: enterNoRip,
// for one, needs the header's byte counts before the chosen partition's replace them. If the index
// cannot be read and recovery is allowed, the header step runs again with the recovery flag set.
constexpr uint8_t kHeaderPartitionPrefix[11] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02};
// The prefix has to lie wholly inside this window, so the largest run-in that can be found is
// 65560 - 11 = 65549 bytes.
constexpr uint32_t kSyncReadSize = 65560;
constexpr uint32_t kPackReadSize = 512;

// Takes the first match of the 11-byte prefix as the start of the header partition. A file that
// begins with the key gets run_in 0; one with 100 bytes in front gets 100. The search covers the
// bytes actually read, so a file shorter than the window works too.
ulvomxf_status_t synchronize(ulvomxf_file_t* file) {
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, 0, kSyncReadSize, &data, &got);
  if (st) return st;
  const void* hit = ulvomxf_memmem(data, got, kHeaderPartitionPrefix, sizeof kHeaderPartitionPrefix);
  if (!hit) return ULVOMXF_ERR_NO_MXF_CONTENT;
  file->rd.run_in = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data);
  file->rd.cursor = file->rd.run_in;
  return ULVOMXF_OK;
}

// Reads a window at the offset and parses a partition pack from its start. The optional bytes and
// n let the caller look behind the pack, for instance for a fill item; they are set on success
// only and point at the window itself, not at a copy. A caller that needs more behind the pack
// passes a larger length.
ulvomxf_status_t readPack(ulvomxf_file_t* file, uint64_t offset, const ulvomxf_key_t* key, reader::PartitionPack* pp,
                          const uint8_t** bytes = nullptr, uint64_t* n = nullptr, uint64_t length = kPackReadSize) {
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, offset, length, &data, &got);
  if (st) return st;
  st = reader::parsePartitionPack("ulvomxf_read_partition_pack", data, got, key, pp);
  if (st) return st;
  if (bytes) *bytes = data;
  if (n) *n = got;
  return ULVOMXF_OK;
}

// Sets up a table of one partition when there is no usable random index pack. Its offset is
// computed from the sizes in the header's pack: with a header byte count of 16384, a KAG of 512
// and no index bytes it is 16896. The partition arrays must be allocated already, and rd must
// still hold the header partition's values. The flag set at the end keeps readInitHeader from
// reading a pack at this computed offset.
void enterNoRip(ulvomxf_file_t* file) {
  ulvomxf_reader_state& rd = file->rd;
  rd.footer_status = 0;
  rd.footer_header_byte_count = 0;
  file->partition_count = 1;
  file->partition_offsets[0] = rd.header_byte_count + rd.kag_size + rd.index_byte_count;
  file->partition_packs[0] = 0;
  file->state_flags |= ULVOMXF_STATE_NO_RIP;
}

// Fills the partition table from the random index pack at `offset`; 1 when there is none and recovery
// is not allowed.
ulvomxf_status_t initRandomIndexPack(ulvomxf_file_t* file, uint64_t offset) {
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, offset, 20, &data, &got);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "error during read of random index pack (%d/%s)", errno, strerror(errno));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // 17 bytes are the 16-byte key and the first byte of the length, the least that can be examined
  // here.
  if (got < 17 || ulvomxf_check_key(data, &ulvomxf_key_random_index_pack) != 0) {
    if (file->open_flags & ULVOMXF_OPEN_ALLOW_RECOVERY) {
      enterNoRip(file);
      return ULVOMXF_OK;
    }
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no random index pack key found - recovery needed but not allowed",
                "ulvomxf_init_random_index_pack");
    // A positive result keeps this case apart from the error codes; the caller turns it into
    // ULVOMXF_ERR_INVALID_DATA.
    return 1;
  }
  uint64_t len = 0;
  uint8_t fs = 0;
  // Three entries of 12 bytes and the closing 4-byte length make 40. This floor also keeps the
  // subtraction entries - 2 below from wrapping.
  if (ulvomxf_parse_length(data + 16, got - 16, &len, &fs) || len < 40) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: less than three random index pack key entries found", "ulvomxf_init_random_index_pack");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // A length of 64 gives (64 - 4) / 12 = 5 entries: the header, three body partitions and the
  // footer. The header and footer take no slot in the partition table, so entries - 2 is compared
  // with the capacity before anything is stored.
  const uint64_t entries = (len - 4) / 12;
  if (entries - 2 > file->partition_capacity) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %" PRIu64 " partitions exceed the capacity of %u", "ulvomxf_init_random_index_pack",
                entries - 2, file->partition_capacity);
    return ULVOMXF_ERR_NO_SPACE;
  }
  // Where the file size is known, an overlong pack is refused before the loop starts reading its
  // entries.
  if (file->file_size > 0 && len > static_cast<uint64_t>(file->file_size)) return ULVOMXF_ERR_INVALID_DATA;
  // The entries start after the key and a length field of fs bytes: a pack at 1000 with a 4-byte
  // length has its first entry at 1020.
  const uint64_t valueStart = offset + 16 + fs;
  uint64_t previous = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* e = nullptr;
    st = ulvomxf_read_window(file, valueStart + i * 12, 12, &e, &got);
    if (st || got < 12) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "error during read of random index pack chunk (%d/%s)", errno, strerror(errno));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // An entry is a 4-byte stream ID followed by the 8-byte partition offset; the ID is not used
    // here.
    const uint64_t at = be64(e + 4);
    // Partition offsets must increase and stay inside the file.
    if ((i > 0 && at <= previous) || (file->file_size > 0 && at >= static_cast<uint64_t>(file->file_size))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition offset %" PRIu64 " of entry %" PRIu64 " is out of order",
                  "ulvomxf_init_random_index_pack", at, i);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    previous = at;
    // The last entry is the footer and replaces the offset taken from the file's tail. Entry 0,
    // the header, is checked for order but not stored, so entry i lands in slot i - 1: of five
    // entries, 1 to 3 fill slots 0 to 2.
    if (i == entries - 1)
      file->rd.footer_offset = at;
    else if (i > 0)
      file->partition_offsets[i - 1] = at;
  }
  // The count is set after the loop, so a pack refused halfway leaves it at the 0 set by the
  // caller.
  file->partition_count = static_cast<uint32_t>(entries - 2);
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: done", "ulvomxf_init_random_index_pack");
  return ULVOMXF_OK;
}

// Finds the footer through the last 12 bytes of the file, which hold the last entry's offset and
// the overall length of the random index pack. A tail that does not fit is logged and still
// returns ULVOMXF_OK; success shows in rd.footer_offset, which then is no longer 0, and the caller
// tests that instead of the result.
ulvomxf_status_t footerFromTail(ulvomxf_file_t* file) {
  ulvomxf_reader_state& rd = file->rd;
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  if (file->file_size < 12) return ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_status_t st = ulvomxf_read_window(file, static_cast<uint64_t>(file->file_size) - 12, 12, &data, &got);
  if (st || got < 12) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "error during (RIP) read (%ld/%ld)", static_cast<long>(got), 12l);
    return ULVOMXF_OK;
  }
  // Both values are decoded now because the next read replaces data.
  const uint64_t tentative = be64(data);
  const uint32_t overall = be32(data + 8);
  if (tentative == UINT64_MAX) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "tentative footer partition offset invalid");
    return ULVOMXF_OK;
  }
  // The pack cannot be longer than the file, nor shorter than a key and one length byte, 17 in
  // all. The check also keeps the subtraction from the file size below from going negative.
  if (tentative >= static_cast<uint64_t>(file->file_size) || overall > file->file_size || overall < 17) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "tentative footer partition offset inconsistent: %llu > %llu",
                static_cast<unsigned long long>(tentative), static_cast<unsigned long long>(file->file_size));
    return ULVOMXF_OK;
  }
  // The overall length counts back from the end of the file: with 1000000 bytes and a length of 64
  // the key must stand at 999936. Finding it there confirms that the last 12 bytes really belong
  // to a random index pack.
  st = ulvomxf_read_window(file, static_cast<uint64_t>(file->file_size) - overall, 16, &data, &got);
  if (st || got < 16) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: not enough bytes read for checking RIP key - tentative buffer offset invalid",
                "ulvomxf_read_init_header");
    return ULVOMXF_OK;
  }
  if (ulvomxf_check_key(data, &ulvomxf_key_random_index_pack) != 0) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no random index pack key found - tentative buffer offset invalid",
                "ulvomxf_read_init_header");
    return ULVOMXF_OK;
  }
  rd.footer_offset = tentative;
  ulvomxf_log((file->open_flags & ULVOMXF_OPEN_ALLOW_RECOVERY) ? ULVOMXF_LOG_WARNING : ULVOMXF_LOG_DEBUG,
              "footer offset from RIP: 0x%016llx/%llu", static_cast<unsigned long long>(tentative),
              static_cast<unsigned long long>(tentative));
  return ULVOMXF_OK;
}

// Reads everything up to the parsed header metadata. It may run twice on one handle: a footer
// offset already found and the partition arrays are kept, while the partition count and the header
// buffer are made anew.
ulvomxf_status_t readInitHeader(ulvomxf_file_t* file) {
  ulvomxf_reader_state& rd = file->rd;
  reader::PartitionPack hp{};
  ulvomxf_status_t st = readPack(file, rd.run_in, &ulvomxf_key_header_partition_pack, &hp);
  if (st) return st;
  rd.header_status = hp.status;
  rd.kag_size = hp.kag;
  rd.header_byte_count = hp.header_byte_count;
  rd.index_byte_count = hp.index_byte_count;

  // An offset of 0 means that no footer is known yet.
  if (rd.footer_offset == 0) {
    if (!file->callbacks.get_file_size) {
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: no attrib callback set", "ulvomxf_file_attribs_get");
    } else {
      int64_t size = 0;
      // A failed callback or a size of 0 leaves file_size as it was. Without a positive size the
      // tail cannot be searched and the comparisons with the file size are skipped.
      if (file->callbacks.get_file_size(&size, file->callbacks.user) >= 0 && size > 0) file->file_size = size;
    }
    if (file->file_size > 0) footerFromTail(file);
  }

  if (!file->partition_offsets) {
    // Zeroed arrays matter: partitions whose packs are not read below keep flags of 0.
    file->partition_offsets = static_cast<uint64_t*>(calloc(file->partition_capacity, sizeof(uint64_t)));
    file->partition_packs = static_cast<uint32_t*>(calloc(file->partition_capacity, sizeof(uint32_t)));
    if (!file->partition_offsets || !file->partition_packs) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not initialize partition offsets", "ulvomxf_init_partition_offsets");
      return ULVOMXF_ERR_ALLOCATION;
    }
  }
  file->partition_count = 0;
  const bool recovery = file->open_flags & ULVOMXF_OPEN_ALLOW_RECOVERY;
  reader::PartitionPack fp{};
  const uint8_t* fbytes = nullptr;
  uint64_t fn = 0;
  // A missing footer gets an error status by hand so that it takes the same branch as an
  // unreadable one.
  st = rd.footer_offset ? readPack(file, rd.footer_offset, &ulvomxf_key_generic_partition_pack, &fp, &fbytes, &fn)
                        : ULVOMXF_ERR_NO_MATCHING_KEY;
  // Kind 0x04 is a footer partition. Another kind at this offset means the offset is wrong, even
  // though the pack itself parsed.
  if (st || fp.kind != 0x04) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no partition pack key found (3)", "ulvomxf_init_partition_offsets");
    if (!recovery) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: recovery needed but not allowed", "ulvomxf_init_partition_offsets");
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // The offset is cleared so that a footer which failed the test is not taken for a known one
    // later.
    rd.footer_offset = 0;
    enterNoRip(file);
  } else {
    rd.footer_status = fp.status;
    rd.footer_header_byte_count = fp.header_byte_count;
    // Statuses 2 and 4 are the closed ones, whose metadata is final. The footer counts as a source
    // only if it also carries header metadata, which it may omit.
    if (fp.header_byte_count && (fp.status == 2 || fp.status == 4)) file->state_flags |= ULVOMXF_STATE_FOOTER_USABLE;
    // The length passed on is 0 when the window ends at the pack, so the search for a fill item
    // does not run past the bytes read.
    uint64_t ripOffset = fp.pack_size + reader::fillLength(fbytes + fp.pack_size, fn > fp.pack_size ? fn - fp.pack_size : 0);
    uint64_t sum = 0;
    if (!addChecked(ripOffset, rd.partition_pack_skip, &sum) || !addChecked(sum, fp.header_byte_count, &sum) ||
        !addChecked(sum, fp.index_byte_count, &sum) || !addChecked(sum, rd.footer_offset, &sum))
      return ULVOMXF_ERR_INVALID_DATA;
    // With recovery allowed, a missing key here still returns ULVOMXF_OK, but with the single
    // computed partition of enterNoRip.
    st = initRandomIndexPack(file, sum);
    if (st < 0) return st;
    if (st == 1) return ULVOMXF_ERR_INVALID_DATA;
  }

  uint32_t n = file->partition_count;
  // Unless all flags are asked for, three packs at most are read to keep opening quick on files
  // with many partitions. This limits the flags only; partition_count and the offsets stay
  // complete.
  if (!(file->open_flags & ULVOMXF_OPEN_ALL_PARTITION_FLAGS) && n > 3) n = 3;
  if (n == 0 && !(file->state_flags & ULVOMXF_STATE_NO_RIP)) {
    // A file whose essence lies in the header partition: no body partitions.
    ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: no body partitions", "ulvomxf_init_partition_flags");
  }
  for (uint32_t i = 0; i < n && !(file->state_flags & ULVOMXF_STATE_NO_RIP); ++i) {
    reader::PartitionPack bp{};
    st = readPack(file, file->partition_offsets[i], &ulvomxf_key_generic_partition_pack, &bp);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack at %" PRIu64, "ulvomxf_init_partition_flags",
                  file->partition_offsets[i]);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    file->partition_packs[i] = reader::partitionFlags(bp);
  }

  const unsigned level = recovery ? ULVOMXF_LOG_WARNING : ULVOMXF_LOG_DEBUG;
  // The footer wins when its status is at least the header's. Header 1 and footer 4 choose the
  // footer; header 4 and footer 2 keep the header. After enterNoRip the footer status is 0, which
  // loses against a header status of 1 to 4.
  if (rd.footer_status >= rd.header_status && (file->state_flags & ULVOMXF_STATE_FOOTER_USABLE)) {
    ulvomxf_log(level, "%s: using metadata from footer partition (stat %u/%u)", "ulvomxf_read_init_header", rd.header_status,
                rd.footer_status);
    rd.metadata_partition_offset = rd.footer_offset;
    file->state_flags |= ULVOMXF_STATE_METADATA_FROM_FOOTER;
  } else {
    ulvomxf_log(level, "%s: using metadata from header partition (stat %u/%u)", "ulvomxf_read_init_header", rd.header_status,
                rd.footer_status);
    rd.metadata_partition_offset = rd.run_in;
  }
  reader::PartitionPack mp{};
  const uint8_t* mbytes = nullptr;
  uint64_t mn = 0;
  // The chosen partition may be the footer, read above with the generic key, or the header, read
  // with its own, so both keys are tried. The larger window leaves room to see the fill item
  // behind the pack.
  st = readPack(file, rd.metadata_partition_offset, &ulvomxf_key_generic_partition_pack, &mp, &mbytes, &mn, 4096);
  if (st) {
    st = readPack(file, rd.metadata_partition_offset, &ulvomxf_key_header_partition_pack, &mp, &mbytes, &mn, 4096);
    if (st) return st;
  }
  // From here rd describes the partition the metadata comes from, no longer necessarily the
  // header.
  rd.kag_size = mp.kag;
  rd.header_byte_count = mp.header_byte_count;
  rd.index_byte_count = mp.index_byte_count;
  st = reader::recogniseContainers(file, mp);
  if (st) return st;
  // The header metadata starts after the pack and a fill item that follows it.
  const uint64_t fill = reader::fillLength(mbytes + mp.pack_size, mn > mp.pack_size ? mn - mp.pack_size : 0);
  // A pack of 136 bytes with a fill of 376 puts the metadata at 512. Without a fill, a KAG of 512
  // leads to the same 512 by assumption, and a KAG of 0 or 1 puts it right behind the pack at 136.
  if (fill) {
    rd.partition_pack_skip = mp.pack_size + fill;
  } else if (rd.kag_size > 1) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: guessing partition_pack_skip from KAG", "ulvomxf_parse_metadata_partition_pack");
    rd.partition_pack_skip = rd.kag_size > mp.pack_size ? rd.kag_size : mp.pack_size;
  } else {
    rd.partition_pack_skip = mp.pack_size;
  }
  // Refuse a header size above the file or above what one buffer can hold.
  uint64_t headerSize = 0;
  // The sizes come from the file, so the sum is checked for overflow. The 65536 bytes held back
  // are room for the alignment added below, as the buffer size is passed on as a 32-bit number.
  if (!addChecked(rd.header_byte_count, rd.partition_pack_skip, &headerSize) || headerSize > UINT32_MAX - 65536 ||
      (file->file_size > 0 && headerSize > static_cast<uint64_t>(file->file_size))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header byte count %" PRIu64 " invalid", "ulvomxf_read_init_header", rd.header_byte_count);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint64_t mio = file->callbacks.min_io;
  // Reads start and end on multiples of min_io. With the partition at 10000, min_io 4096 and a
  // header size of 20000, the read starts at 8192, 1808 bytes early; 21808 bytes are then rounded
  // up to 24576.
  const uint64_t aligned = rd.metadata_partition_offset - rd.metadata_partition_offset % mio;
  uint64_t bufferSize = headerSize + (rd.metadata_partition_offset - aligned);
  if (bufferSize % mio) bufferSize += mio - bufferSize % mio;
  // On a second pass header_region still points into the old buffer, so forgetHeader comes before
  // the release and the region is set again below.
  reader::forgetHeader(file);
  ulvomxf_media_release(file, &file->header_buffer);
  const int64_t got = ulvomxf_media_alloc(file, &file->header_buffer, static_cast<uint32_t>(bufferSize));
  // A result of another size is no use, and a positive one still has to be given back.
  if (got != static_cast<int64_t>(bufferSize)) {
    if (got > 0) ulvomxf_media_release(file, &file->header_buffer);
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate header buffer", "ulvomxf_read_init_header");
    return ULVOMXF_ERR_ALLOCATION;
  }
  const int64_t r = ulvomxf_file_read(file, &file->header_buffer, 0, static_cast<int64_t>(aligned), bufferSize);
  if (r < 0) return ULVOMXF_ERR_READ;
  // The lead covers the bytes read early and the pack with its fill. For a partition at 10000 read
  // from 8192 with a skip of 512 it is 1808 + 512 = 2320.
  const uint64_t lead = rd.metadata_partition_offset - aligned + rd.partition_pack_skip;
  // A short read shrinks the region to the bytes that arrived, down to 0 if it ended inside the
  // lead, so that the parser does not see unread memory.
  const uint64_t available = static_cast<uint64_t>(r) > lead ? static_cast<uint64_t>(r) - lead : 0;
  file->header_region = {file->header_buffer.data + lead, available < rd.header_byte_count ? available : rd.header_byte_count};
  st = reader::parseHeader(file);
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: done (res %d)", "ulvomxf_read_init_header", static_cast<int>(st));
  return st;
}

// Works out the segment duration in edit units. Index entries give it directly; otherwise it is
// estimated from the distance between two partitions. It has to run after the index step, which
// decides whether there are entries to use.
ulvomxf_status_t segmentDuration(ulvomxf_file_t* file) {
  ulvomxf_reader_state& rd = file->rd;
  if (file->state_flags & ULVOMXF_STATE_INDEX_ENTRIES) {
    rd.segment_duration = rd.index_duration;
    return ULVOMXF_OK;
  }
  // Too few partitions to measure a distance between them, so a fixed value is used.
  if (file->partition_count <= 2) {
    rd.segment_duration = 1200;
    return ULVOMXF_OK;
  }
  if (rd.edit_unit_byte_count == 0) return ULVOMXF_ERR_NOT_INITIALIZED;
  rd.segment_duration = 0;
  // The first partition flagged as essence is measured up to its successor: offsets 1000000 and
  // 61000000 with 500000 bytes per edit unit give 120. The last partition has no successor and is
  // left out. If no partition qualifies, the duration stays 0 and the call still succeeds.
  for (uint32_t i = 0; i + 1 < file->partition_count; ++i) {
    if (!(file->partition_packs[i] & ULVOMXF_PARTITION_ESSENCE)) continue;
    if (file->partition_offsets[i + 1] <= file->partition_offsets[i]) return ULVOMXF_ERR_INVALID_DATA;
    rd.segment_duration = (file->partition_offsets[i + 1] - file->partition_offsets[i]) / rd.edit_unit_byte_count;
    break;
  }
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

// Returns a handle that the caller owns, or null with the reason in status. Each failure after the
// handle exists releases it here. Where the loop ends with a result that is not negative, status
// becomes ULVOMXF_ERR_INVALID_DATA, so that null does not come with a success code.
ulvomxf_file_t* ulvomxf_open(const ulvomxf_callbacks_t* callbacks, uint32_t options, ulvomxf_status_t* status) {
  ulvomxf_status_t dummy = 0;
  if (!status) status = &dummy;
  if (!callbacks || !callbacks->read) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "read callback is needed");
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  // Memory from a caller's alloc could not be given back without the matching release.
  if (callbacks->alloc && !callbacks->release) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "release callback is needed");
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 48 & 47 is 32 and
  // is refused. The value 0 passes as well.
  if (callbacks->min_io & (callbacks->min_io - 1)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: min_io %u is no power of two", __func__, callbacks->min_io);
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  ulvomxf_file_t* file = ulvomxf::reader::newReadFile(callbacks, options, status);
  if (!file) return nullptr;
  ulvomxf_status_t st = ULVOMXF_OK;
  if ((st = synchronize(file))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_synchronize failed:%d", static_cast<int>(st));
    *status = st;
    ulvomxf_release(file);
    return nullptr;
  }
  // The loop is there for one retry. The continue sets ULVOMXF_STATE_RECOVERY_NEEDED, and an index
  // failure with that flag set breaks out instead of trying again.
  for (;;) {
    if ((st = readInitHeader(file))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_read_init_header failed: %d", static_cast<int>(st));
      break;
    }
    st = ulvomxf_init_index_access(file);
    if (st) {
      if ((file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) || !(options & ULVOMXF_OPEN_ALLOW_RECOVERY)) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_init_index_access failed: %d", static_cast<int>(st));
        break;
      }
      ulvomxf_log(ULVOMXF_LOG_WARNING, "reading index failed - enforce recovery");
      file->state_flags |= ULVOMXF_STATE_RECOVERY_NEEDED;
      continue;
    }
    // In recovery the segment duration is not computed, as the index it relies on could not be
    // read.
    if (!(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) && (st = segmentDuration(file)) < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not initialize segment duration", "ulvomxf_open");
      break;
    }
    if ((st = ulvomxf_set_active_generation_index(file, -1))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_set_active_generation_index: %d", static_cast<int>(st));
      break;
    }
    if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_RDD55)
      st = ulvomxf_read_ulvo_metadata_rdd55(file);
    else if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_XML)
      st = ulvomxf_find_xdcam_xml_metadata(file);
    else if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_LEGACY)
      st = ulvomxf_read_ulvo_metadata(file);
    else {
      // This leaves the loop ahead of the lenient test, so an unknown variant fails the open even
      // with ULVOMXF_OPEN_LENIENT.
      ulvomxf_log(ULVOMXF_LOG_ERROR, "invalid metadata_variant");
      st = ULVOMXF_ERR_INVALID_DATA;
      break;
    }
    // In lenient mode unreadable clip metadata does not fail the open, and the status below does
    // not tell the caller about it.
    if (st && !(options & ULVOMXF_OPEN_LENIENT)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_read_ulvo_metadata failed: %d", static_cast<int>(st));
      break;
    }
    *status = (file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) ? ULVOMXF_RECOVERY_NEEDED : ULVOMXF_OK;
    return file;
  }
  *status = st < 0 ? st : ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_release(file);
  return nullptr;
}

}  // extern "C"
