// The content-package layout of a file from its first content package: where the picture, sound and
// data items lie, their key and length sizes and the bytes before each later segment's packages.
#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "read/BufferKlv.h"
#include "read/SystemItem.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/util.h"

using namespace ulvomxf;
using namespace ulvomxf::reader;

extern "C" {

// Measures the first content package and stores its offsets and sizes in the handle's reader
// state. It goes forward through the file: partition pack, system item if there is one, picture,
// sound, then supplemental data, each position being the sum of the sizes before it. The header
// metadata and the index must have been read already, because the delta entries and the picture
// descriptor steer the search. Each window read replaces data and got, so values needed later are
// taken out first. A failure can leave some fields updated, but cp_initialised is set only at the
// very end.
ulvomxf_status_t ulvomxf_init_cp_internals(ulvomxf_file_t* file) {
  ULVOMXF_CHECK_READ_FILE(file);
  const char* fn = "ulvomxf_init_cp_internals";
  ulvomxf_reader_state& rd = file->rd;
  if (!file->header_region.data || !rd.index_initialised) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not initialized", fn);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  // The first essence partition: the first body partition, else the header partition itself.
  bool body = file->partition_count > 0 && (file->partition_packs[0] & ULVOMXF_PARTITION_ESSENCE);
  uint64_t start = body ? file->partition_offsets[0] : rd.run_in;
  // In this layout the flags of partition 0 decide both the essence format and the starting
  // partition. Essence there means variable-size pictures starting in partition 0; index there
  // means constant-size pictures starting in partition 1, which must therefore exist.
  if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS) {
    const uint32_t flags = file->partition_count ? file->partition_packs[0] & 0xa : 0;
    if (flags == ULVOMXF_PARTITION_ESSENCE) {
      rd.essence_format = ULVOMXF_ESSENCE_VBE;
      start = file->partition_offsets[0];
    } else if (flags == ULVOMXF_PARTITION_INDEX && file->partition_count > 1) {
      rd.essence_format = ULVOMXF_ESSENCE_CBE;
      start = file->partition_offsets[1];
    } else {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid file layout", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    body = true;
  }
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, start, 4096, &data, &got);
  if (st) return st;
  // 17 bytes are the least that hold a 16-byte key and one length byte. Either partition key is
  // accepted because the essence may start in the header partition itself.
  if (got < 17 || (ulvomxf_check_key(data, &ulvomxf_key_generic_partition_pack) != 0 &&
                    ulvomxf_check_key(data, &ulvomxf_key_header_partition_pack) != 0)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack key found (1)", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint64_t packSize = 0;
  ulvomxf_region_t pv{};
  // The value must be at least 88 bytes long so that the fixed fields read below, at offsets 4, 32
  // and 40, lie inside it.
  if (klvIn(data, got, &packSize, &pv) || pv.length < 88) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition pack size exceeded", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // These are the alignment grid, the header metadata byte count and the index byte count of this
  // partition.
  const uint32_t kag = be32(pv.data + 4);
  const uint64_t hbc = be64(pv.data + 32), ibc = be64(pv.data + 40);
  uint64_t afterPack = packSize;
  uint64_t fillTotal = 0;
  // A pack with a 4-byte length field and an 88-byte value takes 16 + 4 + 88 = 108 bytes. A
  // following fill of 404 bytes in total moves afterPack to 512.
  if (isFill(data + packSize, got - packSize) && klvIn(data + packSize, got - packSize, &fillTotal, nullptr) == 0)
    afterPack += fillTotal;
  // The grid becomes the largest of the three alignments and is at least 1. A stored size of 0, a
  // pack value of 512 and a min_io of 4096 give 4096.
  rd.grid = rd.kag_size > 1 ? rd.kag_size : 1;
  if (kag > rd.grid) rd.grid = kag;
  if (file->callbacks.min_io > rd.grid) rd.grid = file->callbacks.min_io;
  uint64_t first = 0;
  // The content package starts behind pack, fill, header metadata and index. With start 0,
  // afterPack 512, 15872 metadata bytes and no index, first is 16384. The counts come from the
  // file, so each sum is checked for overflow.
  if (!addChecked(start, afterPack, &first) || !addChecked(first, hbc, &first) || !addChecked(first, ibc, &first))
    return ULVOMXF_ERR_INVALID_DATA;
  rd.first_cp_offset = first;

  if ((st = ulvomxf_read_window(file, first, 4096, &data, &got))) return st;
  uint16_t cc = 0;
  ulvomxf_region_t pms{};
  // A system item is optional, so failing to parse one is no error here. Once one is found,
  // though, its UMID must be readable.
  const bool system = systemItem(data, got, &cc, &pms) == ULVOMXF_OK;
  if (system) {
    const uint8_t* umid = nullptr;
    uint16_t len = 0;
    if (umidOf(pms, &umid, &len)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: ulvomxf_umid_get() failed", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // A basic UMID has 32 bytes and an extended one 64.
    rd.extended_umid = len == 64;
  }
  // A system item takes delta entry 0, which moves the picture to entry 1. Without one the picture
  // has entry 0.
  const uint32_t d = system ? 1 : 0;
  // Variable-size essence cannot do without a delta entry for the picture. Constant-size essence
  // uses the entry if it exists and otherwise searches for the picture key.
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE || rd.delta_count > d) {
    if (rd.delta_count <= d) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error in delta entry array", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // Byte 1 of a delta entry is its slice number. Only in slice 0 does the offset count from the
    // start of the content package, as the use of picture_item_offset requires.
    if (rd.delta[d][1] != 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error in video delta entry", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    rd.picture_item_offset = be32(rd.delta[d] + 2);
    rd.picture_delta_index = d;
  } else {
    rd.picture_delta_index = d;
    // No delta entries: the picture item follows the system item and its fill.
    uint64_t at = 0, t = 0;
    // Each step advances by a whole KLV of at least 16 bytes, so the loop ends. It may also stop
    // without a picture key, at the window's end or at an unreadable item; the key check after the
    // next read catches that.
    while (at < got && ulvomxf_check_key(data + at, rd.picture_element) != 0 && klvIn(data + at, got - at, &t, nullptr) == 0)
      at += t;
    rd.picture_item_offset = static_cast<uint32_t>(at);
  }
  uint64_t picturePos = 0;
  if (!addChecked(first, rd.picture_item_offset, &picturePos)) return ULVOMXF_ERR_INVALID_DATA;
  // 32 bytes are enough for the key and its length field. The picture's value is not needed here,
  // which is why klHeader is used instead of klvIn.
  if ((st = ulvomxf_read_window(file, picturePos, 32, &data, &got))) return st;
  uint64_t plen = 0;
  uint8_t pber = 0;
  if (got < 17 || ulvomxf_check_key(data, rd.picture_element) != 0 || klHeader(data, got, &plen, &pber)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no picture wrapping key found in frame %lu@0x%08lx", fn, 0ul,
                static_cast<unsigned long>(picturePos));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const ulvomxf_picture_essence_descriptor& pd = rd.picture;
  // Both offsets are optional in the descriptor and count as 0 when absent. The lead is added to
  // the key and length size, so picture_kl_size reaches from the item's start to the first image
  // byte: 16 + 4 + 512 = 532 for a lead of 512.
  rd.picture_lead = pd.image_start_offset.present ? pd.image_start_offset.value : 0;
  rd.picture_trail = pd.image_end_offset.present ? pd.image_end_offset.value : 0;
  rd.picture_kl_size = 16 + pber + rd.picture_lead;
  if (rd.essence_format == ULVOMXF_ESSENCE_CBE) {
    // A value shorter than its lead and trail would make the subtraction wrap. A value of 1000
    // with lead 100 and trail 20 leaves a picture length of 880. Variable-size essence has no
    // single length to store.
    if (plen < uint64_t{rd.picture_lead} + rd.picture_trail || plen > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
    rd.picture_length = static_cast<uint32_t>(plen - rd.picture_lead - rd.picture_trail);
  }
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: video offset 0x%08lx, hdr 0x%08lx, offset 0x%08lx", fn,
              static_cast<unsigned long>(rd.picture_item_offset), static_cast<unsigned long>(rd.picture_kl_size),
              static_cast<unsigned long>(first));
  // Sound and data items follow the picture item and its fill.
  uint64_t after = 0;
  if (!addChecked(picturePos, 16 + pber, &after) || !addChecked(after, plen, &after)) return ULVOMXF_ERR_INVALID_DATA;
  if (rd.audio_streams > 0 && (file->state_flags & ULVOMXF_STATE_HAS_AUDIO)) {
    if ((st = ulvomxf_read_window(file, after, 4096, &data, &got))) return st;
    // The fill pads the picture part to the alignment and may be longer than the window: it is
    // skipped by its length and the sound item read behind it.
    uint64_t at = 0;
    // Without a fill, at stays 0 and the sound key is looked for right behind the picture.
    if (isFill(data, got)) {
      uint64_t flen = 0, soundPos = 0;
      uint8_t fber = 0;
      // The fill's size must fit 32 bits because it is stored in sound_part_size below.
      if (klHeader(data, got, &flen, &fber) == 0 && addChecked(16 + uint64_t{fber}, flen, &at) && at <= UINT32_MAX &&
          addChecked(after, at, &soundPos)) {
        if ((st = ulvomxf_read_window(file, soundPos, 32, &data, &got))) return st;
      } else {
        // The sum may already have been written to at. With data still on the fill, the sound key
        // check below then fails.
        at = 0;
      }
    }
    uint64_t slen = 0;
    uint8_t sber = 0;
    if (got < 17 || ulvomxf_check_key(data, &ulvomxf_key_aes_audio_frame_wrapping) != 0 ||
        klHeader(data, got, &slen, &sber)) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: error checking for audio: %ld (%s)", fn, -6l, ulvomxf_strerror(-6));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    rd.sound_kl_size = 16 + sber;
    rd.sound_part_size = static_cast<uint32_t>(at);
    const ulvomxf_rational_t sr = rd.sound[0].sample_rate;
    // The sample count per frame need not be whole: 48000 Hz at 24 frames per second gives 2000,
    // but at 30000/1001 it gives 1601.6, so a sequence of differing counts is needed.
    if (ulvomxf_setup_audio_sample_sequence(&rd.audio_sequence, sr.numerator, sr.denominator, rd.edit_rate.numerator,
                                            rd.edit_rate.denominator))
      return ULVOMXF_ERR_INVALID_DATA;
    if (rd.sound[0].quantization_bits == 0) return ULVOMXF_ERR_INVALID_DATA;
  }
  if (rd.dynamic_metadata_variant == 3) {
    // The data item follows the picture and, when there is sound, the sound items with their fills.
    uint64_t dataPos = after;
    // The bound allows a sound item and a fill for each possible stream, plus two spare steps. The
    // walk ends earlier at the first item that is neither.
    for (uint32_t step = 0; step < 2 * ULVOMXF_MAX_SOUND_STREAMS + 2; ++step) {
      if ((st = ulvomxf_read_window(file, dataPos, 64, &data, &got))) return st;
      uint64_t len = 0;
      uint8_t ber = 0;
      if (got < 17 || (!isFill(data, got) && ulvomxf_check_key(data, &ulvomxf_key_aes_audio_frame_wrapping) != 0) ||
          klHeader(data, got, &len, &ber))
        break;
      if (!addChecked(dataPos, 16 + uint64_t{ber}, &dataPos) || !addChecked(dataPos, len, &dataPos))
        return ULVOMXF_ERR_INVALID_DATA;
    }
    // The header walk needed only 64 bytes, but klvIn accepts only KLVs that lie wholly in the
    // buffer, so a window of 12288 bytes is read again from the same position.
    if ((st = ulvomxf_read_window(file, dataPos, 8192 + 4096, &data, &got))) return st;
    uint64_t at = 0, t = 0;
    while (at < got && isFill(data + at, got - at) && klvIn(data + at, got - at, &t, nullptr) == 0) at += t;
    uint64_t dt = 0, ft = 0;
    if (got - at < 17 || ulvomxf_check_key(data + at, &ulvomxf_key_supplemental_data_element) != 0 ||
        klvIn(data + at, got - at, &dt, nullptr)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no data wrapping key found in frame %lu@0x%08lx", fn, 0ul,
                  static_cast<unsigned long>(after));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // The data item must be followed by a fill, since data_part_size covers both: 8000 bytes of
    // data and 192 of fill give 8192.
    if (!isFill(data + at + dt, got - at - dt) || klvIn(data + at + dt, got - at - dt, &ft, nullptr)) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: fill item after data is missing", fn);
      return ULVOMXF_ERR_NO_SMPTE_KEY;
    }
    rd.data_part_size = static_cast<uint32_t>(dt + ft);
  }
  // The plain sum cannot overflow: the same terms, with start added, already passed the checked
  // additions for first.
  if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS) {
    // Every essence partition is laid out like the first: pack, fill and index bytes before its CPs.
    rd.segment_overhead = afterPack + hbc + ibc;
  } else if (ulvomxf_layout_is_segmented(rd.file_layout) && file->partition_count > 1) {
    const uint8_t* pd2 = nullptr;
    if ((st = ulvomxf_read_window(file, file->partition_offsets[1], 4096, &pd2, &got))) return st;
    uint64_t ps = 0, fl = 0;
    ulvomxf_region_t v2{};
    if (got < 17 || ulvomxf_check_key(pd2, &ulvomxf_key_generic_partition_pack) != 0 || klvIn(pd2, got, &ps, &v2) ||
        v2.length < 88) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack key found (2)", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // If this fill cannot be parsed, fl stays 0, because klvIn writes the total only on success.
    if (isFill(pd2 + ps, got - ps)) klvIn(pd2 + ps, got - ps, &fl, nullptr);
    // Pack, fill, repeated header metadata (streaming files) and index before each later segment.
    uint64_t overhead = 0;
    // ps + fl needs no check because both KLVs lie within the 4096-byte window. The two byte
    // counts come from the file and do.
    if (!addChecked(ps + fl, be64(v2.data + 32), &overhead) || !addChecked(overhead, be64(v2.data + 40), &overhead))
      return ULVOMXF_ERR_INVALID_DATA;
    rd.segment_overhead = overhead;
  }
  rd.cp_initialised = true;
  return ULVOMXF_OK;
}

}  // extern "C"
