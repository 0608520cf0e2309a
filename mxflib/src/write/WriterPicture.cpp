// Picture kinds of the writer: containers and keys by picture coding, the constant-size index segment,
// the system-item timecode, and the copies of the picture descriptor's sub-records.
#include <cstddef>
#include <cstring>

#include "core/Bytes.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"

namespace {

// Turns a picture coding label into the keys, sizes and index treatment the rest of the writer
// works with, and deep-copies the picture descriptor's sub-records into a buffer of the caller.
// derivePicture comes first, because pictureSizes, constantSize and estimateFrameSize read the
// picture_type and index_kind it leaves in the config. For one family of codings estimateFrameSize
// also needs the picture size already stored in c.sizes. The descriptor keys, index segment and
// timecode functions work on the state of a file being written. The copy function shares none of
// this and relies on Packer, which fills its buffer from the end downwards.
enum : uint8_t { kCbe = 1, kVbe = 2 };

// Element and container keys of one picture coding; the ULVORAW codings take theirs from the static
// metadata variant instead (null here).
struct PictureKind {
  const ulvomxf_key_t* coding;
  uint32_t type;
  // A starting value: derivePicture can still turn kVbe into kCbe when the configuration sets
  // vbe_constant.
  uint8_t index;
  const ulvomxf_key_t* element;
  const ulvomxf_key_t* container;
};

// ProRes has no entry, because derivePicture recognises it with isProRes before it searches this
// table.
const PictureKind kKinds[] = {
    {&ulvomxf_key_mpeg_2_422p_hl_long_gop, ULVOMXF_PICTURE_MPEG, kVbe, &ulvomxf_key_mpeg_picture_essence_wrapping,
     &ulvomxf_key_mxf_gc_frame_wrapped_mpeg_es_videostream_0_sid},
    {&ulvomxf_key_ulvoraw_picture_essence_coding, ULVOMXF_PICTURE_ULVORAW, kCbe, nullptr, nullptr},
    {&ulvomxf_key_ulvoraw_essence_12_bit_coding, ULVOMXF_PICTURE_ULVORAW, kCbe, nullptr, nullptr},
    {&ulvomxf_key_ulvoraw_essence_12_bit_reverse_coding, ULVOMXF_PICTURE_ULVORAW, kCbe, nullptr, nullptr},
    {&ulvomxf_key_ulvoraw_essence_13_bit_coding, ULVOMXF_PICTURE_ULVORAW, kCbe, nullptr, nullptr},
    {&ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding, ULVOMXF_PICTURE_ULVORAW_VRX, kVbe, nullptr, nullptr},
    {&ulvomxf_key_ulvoraw_essence_12_bit_reverse_high_density_coding, ULVOMXF_PICTURE_ULVORAW_VRX, kVbe, nullptr, nullptr},
    {&ulvomxf_key_ulvoraw_essence_13_bit_high_density_coding, ULVOMXF_PICTURE_ULVORAW_VRX, kVbe, nullptr, nullptr},
    {&ulvomxf_key_ulvocore_cbe_standard_profile, ULVOMXF_PICTURE_ULVOCORE_CBE, kCbe, &ulvomxf_key_ulvocore_picture_element,
     &ulvomxf_key_ulvocore_frame_wrapped_cbe_essence_container},
    {&ulvomxf_key_ulvocore_vbe_standard_profile, ULVOMXF_PICTURE_ULVOCORE_VBE, kVbe, &ulvomxf_key_ulvocore_picture_element,
     &ulvomxf_key_ulvocore_frame_wrapped_vbe_essence_container},
};

// Copies `length` bytes below *top (aligned down to `align`), staying above `floor`.
bool packBelow(uint8_t*& top, uint8_t* floor, const void* source, uint64_t length, size_t align, void** copy) {
  const uintptr_t t = reinterpret_cast<uintptr_t>(top);
  // The room is compared before anything is subtracted, since t - length would wrap around for a
  // very large length.
  if (t - reinterpret_cast<uintptr_t>(floor) < length) return false;
  // Rounding down moves the copy lower, so the floor has to be tested a second time. With top
  // 1000, floor 900, length 50 and align 8, 950 becomes 944 and the six bytes from 994 to 999 stay
  // unused. The mask works only when align is a power of two.
  uintptr_t at = (t - length) & ~(uintptr_t{align} - 1);
  if (at < reinterpret_cast<uintptr_t>(floor)) return false;
  top = reinterpret_cast<uint8_t*>(at);
  if (length) memcpy(top, source, length);
  *copy = top;
  return true;
}

// Hands out space from the end of the buffer towards floor. Everything from top upwards is taken
// and top - floor bytes are left; a request that does not fit leaves top where it was.
struct Packer {
  uint8_t* top;
  uint8_t* floor;
  const char* fn;
  uint64_t space() const { return static_cast<uint64_t>(top - floor); }
  // A record copy; the item name is the one the failure names.
  template <typename T>
  ulvomxf_status_t record(const T* source, T** copy, const char* name) {
    void* p = nullptr;
    // The copy is shallow: data pointers inside the record still refer to the source's memory
    // until block() has been run on each of them.
    if (!packBelow(top, floor, source, sizeof(T), alignof(T), &p)) return noRoom(sizeof(T), name);
    *copy = static_cast<T*>(p);
    return ULVOMXF_OK;
  }
  // Replaces b->data in place, so b must lie in a record already copied by record(); a block of
  // the source would have its pointer changed under the caller. An empty block takes no space and
  // gets a null pointer whatever it held before, while a length without data is an error.
  ulvomxf_status_t block(ulvomxf_data_block_t* b, const char* name) {
    if (b->length == 0) {
      b->data = nullptr;
      return ULVOMXF_OK;
    }
    if (!b->data) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s has %lu bytes but no data", fn, name, static_cast<unsigned long>(b->length));
      return ULVOMXF_ERR_BAD_PARAMETER;
    }
    void* p = nullptr;
    if (!packBelow(top, floor, b->data, b->length, 1, &p)) return noRoom(b->length, name);
    b->data = static_cast<uint8_t*>(p);
    return ULVOMXF_OK;
  }
  ulvomxf_status_t noRoom(uint64_t size, const char* name) const {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "buffer space %lu insufficient for size %lu of %s in %s",
                static_cast<unsigned long>(space()), static_cast<unsigned long>(size), name, fn);
    return ULVOMXF_ERR_NO_SPACE;
  }
};

// The counts come from the caller's records and bound the loops over arrays inside them, so they
// are checked before an element is touched.
ulvomxf_status_t countCheck(uint32_t count, uint32_t limit, const char* name, const char* fn) {
  if (count <= limit) return ULVOMXF_OK;
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s count %u exceeds %u", fn, name, count, limit);
  return ULVOMXF_ERR_INVALID_DATA;
}

// Picture bytes of one frame at the configured bit rate; UINT64_MAX when it does not fit.
uint64_t bytesPerFrame(const ulvomxf_builder_config& c) {
  uint64_t b = 0;
  // Multiplying by the denominator before the division keeps fractional rates accurate: 200000000
  // bit/s at 24000/1001 gives 25000000 * 1001 / 24000 = 1042708 bytes. Both callers turn
  // UINT64_MAX into a failure through their own size limits.
  if (!c.edit_rate.numerator || !ulvomxf::mulChecked(c.vbe_bit_rate / 8, c.edit_rate.denominator, &b)) return UINT64_MAX;
  return b / c.edit_rate.numerator;
}

}  // namespace

namespace ulvomxf::writer {

// Finds the coding, completes the keys of the ULVORAW types, then settles the index kind, from
// which per_frame_entries follows. The results are cleared first, so a second run does not see the
// keys or type of the one before.
ulvomxf_status_t derivePicture(ulvomxf_builder_config& c) {
  const char* fn = "ulvomxf_cp_derived_data_calculate";
  const uint8_t* coding = c.picture.picture_essence_coding;
  c.picture_type = 0;
  c.element = c.container = nullptr;
  c.index_kind = 0;
  if (isProRes(coding)) {
    c.picture_type = ULVOMXF_PICTURE_PRORES;
    c.index_kind = kVbe;
    c.element = &ulvomxf_key_picture_essence_element_prores;
    c.container = &ulvomxf_key_picture_essence_container_prores;
  }
  for (const PictureKind& k : kKinds) {
    // A non-zero picture_type means that ProRes or an earlier entry has matched, so the first
    // match wins and the remaining entries are skipped.
    if (c.picture_type || memcmp(coding, k.coding->ul, 16) != 0) continue;
    c.picture_type = k.type;
    c.index_kind = k.index;
    c.element = k.element;
    c.container = k.container;
  }
  if (!c.picture_type) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid container type %u", fn, 0u);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const bool raw = c.picture_type == ULVOMXF_PICTURE_ULVORAW || c.picture_type == ULVOMXF_PICTURE_ULVORAW_VRX;
  if (raw) {
    // A depth of 0 counts as not given and is taken from the coding label. pictureSizes multiplies
    // by the depth, so it has to be filled in by then; a non-zero depth is kept.
    if (c.picture.component_depth == 0) ulvomxf_component_depth_from_picture_essence_coding(&c.picture);
    // Decided by picture_type and not by index_kind, so a Vrx picture of constant size still gets
    // the Vrx container key.
    const bool cbe = c.picture_type == ULVOMXF_PICTURE_ULVORAW;
    if (c.static_variant == 3) {
      c.element = &ulvomxf_key_ulvoraw_picture_element;
      c.container = cbe ? &ulvomxf_key_ulvoraw_frame_wrapped_packed_essence_container
                        : &ulvomxf_key_ulvoraw_frame_wrapped_vrx_encoded_essence_container;
    } else {
      c.element = &ulvomxf_key_ulvoraw_picture_essence_frame_wrapping;
      c.container = cbe ? &ulvomxf_key_ulvoraw_picture_essence_container : &ulvomxf_key_ulvoraw_vrx_picture_essence_container;
    }
  }
  if (c.index_kind == kVbe) {
    // ProRes has been written without VBE data by earlier callers; the data only feeds the estimate.
    if (!(c.essence_flags & 0x10) && c.picture_type != ULVOMXF_PICTURE_PRORES) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: VBE configuration missing", fn);
      return ULVOMXF_ERR_NOT_INITIALIZED;
    }
    // Must precede the assignment of per_frame_entries below. picture_type stays as it is, which
    // is how pictureSizes later recognises these pictures and takes their size from the bit rate.
    if (c.vbe_constant && c.picture_type != ULVOMXF_PICTURE_MPEG && c.picture_type != ULVOMXF_PICTURE_PRORES) c.index_kind = kCbe;
  }
  c.per_frame_entries = c.index_kind == kVbe;
  c.system_timecode = c.picture_type == ULVOMXF_PICTURE_MPEG;
  return ULVOMXF_OK;
}

// Leaves video_size at 0 when the picture size varies from frame to frame. video_len_size is the
// width of the KLV length field, and video_hdr adds the 16-byte key to it.
ulvomxf_status_t pictureSizes(ulvomxf_builder_config& c, ulvomxf_cp_sizes_t& z) {
  const char* fn = "ulvomxfb_cp_video_item_sizes";
  const uint32_t S = c.al.picture_start_alignment ? c.al.picture_start_alignment : 1;
  uint64_t size = 0;
  switch (c.picture_type) {
    case ULVOMXF_PICTURE_MPEG:
      z.video_len_size = 4;
      break;
    case ULVOMXF_PICTURE_PRORES:
      z.video_len_size = 5;
      break;
    case ULVOMXF_PICTURE_ULVORAW: {
      uint64_t bits = 0;
      // A product that overflows becomes UINT64_MAX, which is still far above the limit after the
      // division by 8 and is refused by the test below.
      if (!ulvomxf::mulChecked(uint64_t{c.picture.stored_width} * c.picture.stored_height, c.picture.component_depth, &bits))
        bits = UINT64_MAX;
      size = bits / 8;
      if (size == 0 || size > UINT32_MAX - 65536) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: picture of %ux%u at %u bits not usable", fn, c.picture.stored_width,
                    c.picture.stored_height, c.picture.component_depth);
        return ULVOMXF_ERR_INVALID_DATA;
      }
      // A 4-byte length field has three bytes for the value, so it ends at 16777215. The test
      // leaves room for S - 1 bytes of padding twice. A 4096x2160 picture at 12 bits has 13271040
      // bytes; with S = 512 the sum is 13272062, so 4 is enough unless the layout is triads.
      z.video_len_size = c.layout == ULVOMXF_LAYOUT_TRIADS || size + 2 * uint64_t{S} - 2 >= 16777216 ? 8 : 4;
      break;
    }
    case ULVOMXF_PICTURE_ULVOCORE_CBE:
      if (!c.cbe_size_set) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no CBE video size is set for CBE ULVOCORE", fn);
        return ULVOMXF_ERR_NOT_INITIALIZED;
      }
      size = c.cbe_image_size;
      z.video_len_size = 8;
      break;
    default:
      z.video_len_size = 8;
      break;
  }
  // A constant-size Vrx or ULVOCORE VBE picture holds the bytes of one frame at the configured rate.
  if (c.index_kind == kCbe && (c.picture_type == ULVOMXF_PICTURE_ULVORAW_VRX || c.picture_type == ULVOMXF_PICTURE_ULVOCORE_VBE)) {
    if (!c.vbe_bit_rate || !c.edit_rate.numerator) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: constant-size pictures need a bit rate", fn);
      return ULVOMXF_ERR_NOT_INITIALIZED;
    }
    size = bytesPerFrame(c);
  }
  // Catches a CBE size of 0, a bit rate too low to give one byte per frame, and the UINT64_MAX of
  // bytesPerFrame. The upper bound also makes the cast to 32 bits below lossless.
  if (c.index_kind == kCbe && (size == 0 || size > UINT32_MAX - 65536)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: picture size %lu not usable", fn, static_cast<unsigned long>(size));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  z.video_size = static_cast<uint32_t>(size);
  z.video_hdr = 16 + z.video_len_size;
  return ULVOMXF_OK;
}

bool constantSize(const ulvomxf_builder_config& c) { return c.index_kind == kCbe; }

// Adds up one content package from its header, picture, sound and a flat allowance for
// dynamic_variant 3, with the padding between them. A result of 0 means failure: an alignment step
// failed or the picture size does not fit in 32 bits. ULVORAW pictures take their size from
// c.sizes, so the outcome of pictureSizes must be there already.
uint64_t estimateFrameSize(const ulvomxf_builder_config& c) {
  const uint32_t A = c.al.alignment_size ? c.al.alignment_size : 1;
  const uint32_t S = c.al.picture_start_alignment ? c.al.picture_start_alignment : 1;
  const uint32_t E = c.al.picture_end_alignment ? c.al.picture_end_alignment : 1;
  uint64_t picture = 0;
  if (c.picture_type == ULVOMXF_PICTURE_ULVOCORE_CBE)
    picture = c.cbe_image_size;
  else if (c.picture_type == ULVOMXF_PICTURE_ULVORAW)
    picture = c.sizes.video_size;
  else if ((picture = bytesPerFrame(c)) > UINT32_MAX)
    return 0;
  uint64_t x = uint64_t{c.sizes.header_len} + 20;
  // c.picture_start_alignment is a separate setting from the c.al field behind S; when it is set,
  // no padding before the picture is counted.
  if (!c.picture_start_alignment && !alignUp(&x, S, 0)) return 0;
  x += picture;
  if (!alignUp(&x, E, 0)) return 0;
  uint64_t sound = uint64_t{c.sizes.audio_item_size} * c.audio_streams;
  // The sound of all streams is padded once as a single block, not stream by stream.
  if ((c.al.flags & ULVOMXF_CONSTRAINT_ALIGN_PARTS) && !alignUp(&sound, A, 0)) return 0;
  x += sound + (c.dynamic_variant == 3 ? 8192 : 0);
  return alignUp(&x, A, 20) ? x : 0;
}

// The count is cleared first and the key array is filled only after both variable keys are known,
// so a caller finds either no subdescriptors or all three, also after an error.
ulvomxf_status_t pictureDescriptorKeys(const ulvomxf_builder_config& c, ulvomxf_writer_state& w) {
  const char* fn = "ulvomxf_file_create";
  w.picture_descriptor_key = nullptr;
  w.subdescriptor_count = 0;
  const ulvomxf_key_t* processing = nullptr;
  switch (c.picture_type) {
    case ULVOMXF_PICTURE_ULVORAW:
    case ULVOMXF_PICTURE_ULVORAW_VRX:
      if (c.static_variant != 3) {
        w.picture_descriptor_key = &ulvomxf_key_ulvoraw_picture_essence_descriptor;
        return ULVOMXF_OK;
      }
      w.picture_descriptor_key = &ulvomxf_key_picture_descriptor;
      processing = &ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor;
      break;
    case ULVOMXF_PICTURE_MPEG:
      w.picture_descriptor_key = &ulvomxf_key_mpeg_video_descriptor;
      return ULVOMXF_OK;
    case ULVOMXF_PICTURE_PRORES:
      w.picture_descriptor_key = &ulvomxf_key_cdci_descriptor;
      if (c.static_variant != 3) return ULVOMXF_OK;
      processing = &ulvomxf_key_picture_essence_processing_subdescriptor;
      break;
    case ULVOMXF_PICTURE_ULVOCORE_CBE:
    case ULVOMXF_PICTURE_ULVOCORE_VBE:
      // Without clip metadata sets the picture descriptor is written all the same: a file package
      // without a descriptor cannot be read.
      w.picture_descriptor_key = &ulvomxf_key_picture_descriptor;
      if (c.static_variant != 3) return ULVOMXF_OK;
      processing = &ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor;
      break;
    default:
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid video container type", fn);
      return ULVOMXF_ERR_INVALID_DATA;
  }
  // Reached only with static_variant 3, and not for MPEG. The generation of the texture record is
  // told by the key stored in it, so the record must be present here.
  const ulvomxf_texture_processing_subdescriptor_t* texture = c.picture.texture_processing_subdescriptor;
  if (!texture) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: texture processing subdescriptor missing", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const ulvomxf_key_t* textureKey = nullptr;
  for (const ulvomxf_key_t* k : {&ulvomxf_key_texture_gen1_processing_subdescriptor, &ulvomxf_key_texture_gen2_processing_subdescriptor})
    if (memcmp(texture->key, k->ul, 16) == 0) textureKey = k;
  if (!textureKey) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid texture processing subdescriptor", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  w.subdescriptor_keys[0] = processing;
  w.subdescriptor_keys[1] = textureKey;
  w.subdescriptor_keys[2] = &ulvomxf_key_clip_subdescriptor;
  w.subdescriptor_count = 3;
  return ULVOMXF_OK;
}

// An index segment without entries for constant-size content packages (EditUnitByteCount = the
// content-package size); while finalising it covers every frame. The running start position stays.
int64_t writeCbeIndexSegment(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b) {
  ulvomxf_writer_state& w = f->wr;
  const uint64_t start = w.index_start_position;
  const uint32_t pending = w.pending_count;
  // Both fields are cleared just for the call, so that the shared segment writer starts at frame 0
  // with nothing pending.
  w.index_start_position = 0;
  w.pending_count = 0;
  const int64_t n = ulvomxf_write_index_segment(f, b);
  // Put back even when n is negative, so a failed write does not lose the running position.
  w.index_start_position = start;
  w.pending_count = pending;
  return n;
}

void systemItemTimecode(const ulvomxf_file_t* f, uint64_t frame, uint8_t out[8]) {
  const ulvomxf_writer_state& w = f->wr;
  // The rate in thousandths of a frame per second, rounded down: 24000/1001 gives 23976 and
  // 30000/1001 gives 29970. A zero denominator yields 0 instead of a division by zero.
  const uint64_t milli = w.edit_rate.denominator ? uint64_t{w.edit_rate.numerator} * 1000 / w.edit_rate.denominator : 0;
  const uint32_t tc = ulvomxf_tc_from_frames(static_cast<uint32_t>(milli), w.drop_frame, w.start_timecode + frame);
  // Frames, seconds, minutes, hours; the frames byte carries the drop-frame mark in bit 6.
  out[0] = static_cast<uint8_t>((tc & 0x7F) | (w.drop_frame ? 0x40 : 0));
  out[1] = static_cast<uint8_t>(tc >> 8);
  out[2] = static_cast<uint8_t>(tc >> 16);
  out[3] = static_cast<uint8_t>(tc >> 24);
  memset(out + 4, 0, 4);
}

}  // namespace ulvomxf::writer

// On entry *space is the capacity of buffer, on success the number of bytes used, and the copies
// occupy that many bytes at its end. After an error *space is unchanged, but target may already
// point to some of the copies. target may be the same object as source. Since target points into
// buffer, the buffer must outlive it.
extern "C" ulvomxf_status_t ulvomxf_essence_subdescriptors_copy(const ulvomxf_picture_essence_descriptor* source,
                                                                ulvomxf_picture_essence_descriptor* target,
                                                                uint8_t* buffer, uint64_t* space) {
  const char* fn = __func__;
  // A null buffer is accepted with a space of 0: a descriptor without sub-records is then still
  // copied, and one with sub-records ends in ULVOMXF_ERR_NO_SPACE.
  if (!source || !target || !space || (!buffer && *space)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", fn);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (target != source) *target = *source;
  Packer p{buffer + *space, buffer, fn};
  ulvomxf_status_t st = ULVOMXF_OK;
  if (source->image_essence_processing_subdescriptor) {
    ulvomxf_image_essence_processing_subdescriptor_t* proc = nullptr;
    if ((st = p.record(source->image_essence_processing_subdescriptor, &proc, "image_essence_processing_subdescriptor")))
      return st;
    target->image_essence_processing_subdescriptor = proc;
    if ((st = countCheck(proc->model_parameter_table_count, ULVOMXF_MAX_MODEL_PARAMETER_TABLES,
                         "image processing model parameter tables", fn)))
      return st;
    // When present is not 1 the block is left alone, so its pointer keeps the value copied from
    // the source.
    if (proc->unit_calibration_data.present == 1 &&
        (st = p.block(&proc->unit_calibration_data.value, "image_essence_processing_subdescriptor->unit_calibration_data.data")))
      return st;
    for (uint32_t i = 0; i < proc->model_parameter_table_count; ++i)
      if ((st = p.block(&proc->tables[i].data,
                        "image_essence_processing_subdescriptor->model_parameter_tables.tables[i].data.data")))
        return st;
  }
  if (source->texture_processing_subdescriptor) {
    ulvomxf_texture_processing_subdescriptor_t* texture = nullptr;
    if ((st = p.record(source->texture_processing_subdescriptor, &texture, "texture_processing_subdescriptor"))) return st;
    target->texture_processing_subdescriptor = texture;
    // The gen2 member is read only under the gen2 key; with another key the record copy is all
    // there is to do.
    if (memcmp(texture->key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul, 16) == 0 &&
        (st = p.block(&texture->u.gen2.texture_data, "texture_processing_subdescriptor->gen2.texture_data.data")))
      return st;
  }
  if (source->clip_subdescriptor) {
    ulvomxf_clip_subdescriptor_t* clip = nullptr;
    if ((st = p.record(source->clip_subdescriptor, &clip, "clip_subdescriptor"))) return st;
    target->clip_subdescriptor = clip;
    ulvomxf_color_processing_t& cp = clip->color_processing;
    // All three counts are checked before the first block of this record is copied, so an
    // excessive count uses no further buffer space.
    if ((st = countCheck(cp.lut_3d_count, ULVOMXF_MAX_LUT3DS, "3D LUT", fn)) ||
        (st = countCheck(cp.forward_tbcc.count, ULVOMXF_MAX_TBCC_TABLES, "forward TBCC table", fn)) ||
        (st = countCheck(cp.inverse_tbcc.count, ULVOMXF_MAX_TBCC_TABLES, "inverse TBCC table", fn)))
      return st;
    ulvomxf_opt_data_block_t& mask = clip->sensor_characteristics.sensor_user_pixel_mask_data;
    if (mask.present == 1 &&
        (st = p.block(&mask.value, "clip_subdescriptor->sensor_characteristics.sensor_user_pixel_mask_data.data")))
      return st;
    for (uint32_t i = 0; i < cp.lut_3d_count; ++i)
      if ((st = p.block(&cp.lut_3ds[i].lut_3d_data, "clip_subdescriptor->color_processing.lut_3ds[i].lut_3d_data.data")))
        return st;
    for (uint32_t i = 0; i < cp.forward_tbcc.count; ++i)
      if ((st = p.block(&cp.forward_tbcc.data[i], "clip_subdescriptor->color_processing.forward_tbcc.data[i].data")))
        return st;
    for (uint32_t i = 0; i < cp.inverse_tbcc.count; ++i)
      if ((st = p.block(&cp.inverse_tbcc.data[i], "clip_subdescriptor->color_processing.inverse_tbcc.data[i].data")))
        return st;
  }
  *space = static_cast<uint64_t>(buffer + *space - p.top);
  return ULVOMXF_OK;
}
