// The file builder: configuration, derived containers and content-package sizes, file creation.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "core/Bytes.h"
#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"

using namespace ulvomxf::writer;

namespace ulvomxf::writer {

// The configuration's containers and content-package sizes.
ulvomxf_status_t calculate(ulvomxf_builder_config& c) {
  const char* fn = "ulvomxfb_cp_data_calculate";
  // Three setters must have run before this point: ulvomxfb_identification_set_set sets config bit
  // 4, ulvomxfb_constraints_alignments_set sets essence bit 0x01, and ulvomxfb_file_layout stores
  // a layout, where 0 counts as not chosen. Bit 0x02, tested next, comes from the picture
  // descriptor.
  if (!(c.config_flags & 4) || !(c.essence_flags & 0x01) || !c.layout) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: prerequisites missing", fn);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  if (!(c.essence_flags & 0x02)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: either video or data stream needs to be configured",
                "ulvomxf_essence_descriptors_consistency_check");
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  // This one coding is accepted only with static and dynamic variant both 2; any other pair ends
  // the calculation.
  if (memcmp(c.picture.picture_essence_coding, ulvomxf_key_mpeg_2_422p_hl_long_gop.ul, 16) == 0 &&
      (c.static_variant != 2 || c.dynamic_variant != 2)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: static (%lu) or dynamic (%lu) MD variant not valid for XDCAM",
                "ulvomxf_essence_descriptors_consistency_check", static_cast<unsigned long>(c.static_variant),
                static_cast<unsigned long>(c.dynamic_variant));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Only the streams in use need a descriptor. The extra hw_streams slots are just reserved space
  // and are not checked here.
  for (uint32_t i = 0; i < c.audio_streams; ++i)
    if (!c.sound_set[i]) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: audio stream %lu not configured", fn, static_cast<unsigned long>(i));
      return ULVOMXF_ERR_NOT_INITIALIZED;
    }
  // The rate's parts are tested while still signed, because the casts below would turn a negative
  // value into a huge unsigned one. A non-zero denominator also matters later, when createFile
  // divides by it.
  if (c.picture.sample_rate.numerator <= 0 || c.picture.sample_rate.denominator <= 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid edit rate", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  c.edit_rate = {static_cast<uint32_t>(c.picture.sample_rate.numerator),
                 static_cast<uint32_t>(c.picture.sample_rate.denominator)};
  ulvomxf_status_t st = derivePicture(c);
  if (st) return st;
  // Per-frame entries have no place in one index segment written before the frames.
  if (c.per_frame_entries && (c.layout == ULVOMXF_LAYOUT_SINGLE_HEADER || c.layout == ULVOMXF_LAYOUT_SINGLE_BODY)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: SINGLE HEADER and SINGLE BODY layouts not allowed for VBE",
                "ulvomxfb_essence_configuration_done_trigger");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // A zero alignment means none and becomes 1, so the roundings and the modulo below have a usable
  // unit.
  const uint32_t K = c.al.kag_size ? c.al.kag_size : 1, A = c.al.alignment_size ? c.al.alignment_size : 1;
  const uint32_t S = c.al.picture_start_alignment ? c.al.picture_start_alignment : 1;
  const uint32_t E = c.al.picture_end_alignment ? c.al.picture_end_alignment : 1;
  // P is the unit the sound and data must start on after the picture: A when the parts are to be
  // aligned, otherwise only the KAG.
  const uint32_t P = (c.al.flags & ULVOMXF_CONSTRAINT_ALIGN_PARTS) ? A : K;
  ulvomxf_cp_sizes_t& z = c.sizes;
  // All sizes start from zero on each run. Fields that later branches skip, such as the sound
  // sizes without hardware streams, thus hold 0 and not the result of an earlier configuration.
  z = {};
  if ((st = metadataSizes(c))) return st;
  c.picture_start_alignment = (c.al.flags & ULVOMXF_CP_FLAG_ALIGN_PICTURE_ESSENCE_NOT_KLV) && S > 1;
  if ((st = pictureSizes(c, z))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unable to set up content package", fn);
    return st;
  }
  // H is the unit the package header is rounded to. If the picture start is aligned as well, H
  // must serve both: 512 with S 4096 is raised to 4096, 4096 with S 512 stays, and 1000 with S 512
  // is refused because 1000 % 512 is not 0.
  uint32_t H = (c.al.flags & ULVOMXF_CONSTRAINT_ALIGN_PARTS) ? A : K;
  if (c.picture_start_alignment) {
    if (H < S)
      H = S;
    else if (H % S) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: alignment_size and picture_start_alignment do not match (%u, %u)",
                  "ulvomxf_calculate_cp_header_length", H, S);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  const uint64_t R = (c.al.flags & ULVOMXF_CONSTRAINT_EXTENDED_UMID) ? 164 : 132;
  // With an aligned picture start, the picture's own header is counted into the rounding and then
  // taken off again, so that header_len + video_hdr ends on H. For H 4096 and a video_hdr of 20,
  // 132 + 20 becomes 4096 and header_len is 4076. Otherwise L is 0 and header_len itself ends on
  // H.
  const uint64_t L = c.picture_start_alignment ? z.video_hdr : 0;
  uint64_t header = R + L;
  if (!alignUp(&header, H, 20) || header - L > 0xFFFFFFu) return ULVOMXF_ERR_INVALID_DATA;
  z.header_len = static_cast<uint32_t>(header - L);
  // Both offsets go back to 0 on each run, since the constant-size branches below only overwrite
  // the values and a variable-size picture passes through neither.
  c.picture.image_start_offset = {1, 0};
  c.picture.image_end_offset = {1, 0};
  const bool cbe = constantSize(c);
  // Constant-size pictures: the key and length padded so that the picture value starts on S.
  if (cbe && !c.picture_start_alignment) {
    // The gap up to S becomes part of video_hdr. For example, header_len 512 and video_hdr 20 give
    // b 532; with S 512 the start is 1024, so image_start_offset is 492 and video_hdr grows to
    // 512. A gap above 0xFFFF is an error.
    const uint64_t b = uint64_t{z.header_len} + z.video_hdr;
    uint64_t start = b;
    if (!alignUp(&start, S, 0) || start - b > 0xFFFFu) return ULVOMXF_ERR_INVALID_DATA;
    c.picture.image_start_offset.value = static_cast<uint32_t>(start - b);
    z.video_hdr += static_cast<uint32_t>(start - b);
  }
  if (c.hw_streams) {
    // The first stream's descriptor sets the item size for all hardware streams.
    const ulvomxf_sound_essence_descriptor_t& s = c.sound[0];
    // Samples must fill whole bytes, because audioItem later divides the bits by 8 to get the byte
    // count.
    if (s.quantization_bits == 0 || s.quantization_bits % 8) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid sound sample size %u", fn, s.quantization_bits);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    st = ulvomxf_setup_audio_sample_sequence(&c.sequence, s.sample_rate.numerator, s.sample_rate.denominator,
                                             c.edit_rate.numerator, c.edit_rate.denominator);
    if (st) return st;
    z.audio_item_size = ulvomxf_audio_channel_offset(&c.sequence, s.quantization_bits, K);
    // Space is reserved for hw_streams items, not just for audio_streams, so the sound part keeps
    // its size when some slots are unused. The trailer of the last used stream covers the rest.
    uint64_t total = uint64_t{z.audio_item_size} * c.hw_streams;
    if ((c.al.flags & ULVOMXF_CONSTRAINT_ALIGN_PARTS) && !alignUp(&total, A, 0)) return ULVOMXF_ERR_INVALID_DATA;
    if (total > 0xFFFFFFu) return ULVOMXF_ERR_INVALID_DATA;
    z.audio_total = static_cast<uint32_t>(total);
    z.audio_hdr = 20;
  }
  // The package can be laid out in advance only when the picture size is constant. In the other
  // case total and audio_offset stay 0 from the reset above.
  if (cbe) {
    uint64_t x = uint64_t{z.header_len} + z.video_hdr + z.video_size;
    uint64_t end = x;
    // The picture's end is padded to E, and the padding is kept in image_end_offset. It must fit
    // 16 bits, as at the start.
    if (!alignUp(&end, E, 0) || end - x > 0xFFFFu) return ULVOMXF_ERR_INVALID_DATA;
    c.picture.image_end_offset.value = static_cast<uint32_t>(end - x);
    x = end;
    // The position after the picture is rounded to P, then sound and data are added and the sum is
    // rounded to A to give the package size.
    if (!alignUp(&x, P, 20)) return ULVOMXF_ERR_INVALID_DATA;
    x += uint64_t{z.audio_total} + z.data_size;
    if (!alignUp(&x, A, 20) || x > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
    z.total = static_cast<uint32_t>(x);
    // The offset is counted back from the end, so the gap from the last rounding lies before the
    // sound. With the picture part ending at 10240, 2560 bytes of sound, no data and A 4096, 12800
    // rounds up to 16384 and the sound starts at 13824.
    if (c.hw_streams) z.audio_offset = z.total - z.data_size - z.audio_total;
  }
  // This points to the picture value when its start is aligned, and otherwise to the key in front
  // of it.
  z.video_offset = z.header_len + (c.picture_start_alignment ? z.video_hdr : 0);
  // When the picture size varies and sound or data follows it, their position differs from frame
  // to frame, so a second slice is needed in the index. With constant sizes fixed offsets are
  // enough.
  c.slice_count = !cbe && (c.audio_streams || z.data_size) ? 1 : 0;
  c.multiple_mappings = c.audio_streams || z.data_size || c.picture_type == ULVOMXF_PICTURE_MPEG ||
                        c.picture_type == ULVOMXF_PICTURE_PRORES;
  // The count restarts at 0 so that a repeated calculation does not append the same labels again.
  // The picture container comes first, then sound, then whatever metadataContainers contributes.
  c.container_count = 0;
  memcpy(c.containers[c.container_count++], c.container->ul, 16);
  if (c.audio_streams) memcpy(c.containers[c.container_count++], ulvomxf_key_aes_audio_frame_wrapped_container.ul, 16);
  metadataContainers(c);
  // An upper bound: never below the constant package size (the estimate counts 20 bytes of key and length).
  c.estimate = estimateFrameSize(c);
  if (c.estimate < z.total) c.estimate = z.total;
  // Set last, so this run marks the sizes as valid only after each step succeeded. createFile
  // refuses a builder without this bit, while ulvomxfb_cp_sizes and audioItem use it to skip the
  // calculation.
  c.essence_flags |= 0x20;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::writer

extern "C" {

// The pointer is cleared after the delete, so a second call deletes null and does nothing.
void ulvomxf_builder_config_free(ulvomxf_builder_t* builder) {
  if (!builder) return;
  delete builder->cfg;
  builder->cfg = nullptr;
}

// Order matters here: the frame buffer is a member of the session and must be released before the
// session is deleted. A primer that points into the session's header buffer would dangle
// afterwards, so it is reset; a primer stored elsewhere is left alone.
void ulvomxf_write_session_free(ulvomxf_file_t* file) {
  if (!file || !file->ws) return;
  if (file->ws->fb.data) ulvomxf_media_release(file, &file->ws->fb);
  if (file->primer.data && file->primer.data >= file->ws->header.data() &&
      file->primer.data < file->ws->header.data() + file->ws->header.size())
    file->primer = {};
  delete file->ws;
  file->ws = nullptr;
}

// The configuration is made together with the builder. If either fails, the builder is freed again
// and the caller gets null.
ulvomxf_builder_t* ulvomxf_builder_create(void) try {
  ulvomxf_builder_t* b = ulvomxf_builder_alloc();
  if (!b || !config(b)) {
    ulvomxf_builder_free(b);
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate builder", __func__);
    return nullptr;
  }
  return b;
} ULVOMXF_GUARDED_NULL(nullptr)

void ulvomxf_builder_destroy(ulvomxf_builder_t* builder) { ulvomxf_builder_free(builder); }

// write and generate_uuid are mandatory, and alloc needs a matching release, since memory handed
// out by the caller must go back to the caller. The checks come before the first assignment, so a
// refused call leaves the earlier callbacks in place.
ulvomxf_status_t ulvomxfb_callbacks(ulvomxf_builder_t* builder, const ulvomxf_callbacks_t* cb) try {
  ULVOMXF_CHECK_ARGS(builder && cb && config(builder));
  if (!cb->write || !cb->generate_uuid) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with (void*) 0 pointer", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (cb->alloc && !cb->release) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: release callback needed when alloc callback is given", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  builder->callbacks = {};
  builder->callbacks.write = cb->write;
  builder->callbacks.reserve = cb->reserve;
  builder->callbacks.alloc = cb->alloc;
  builder->callbacks.release = cb->release;
  builder->callbacks.generate_uuid = cb->generate_uuid;
  builder->callbacks.copy_out = cb->copy_out;
  builder->callbacks.user = cb->user;
  // A write unit of 0 becomes 1, because createFile takes the alignment modulo this value.
  builder->callbacks.min_io = cb->min_io ? cb->min_io : 1;
  builder->cfg->config_flags |= 2;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_constraints_alignments_set(ulvomxf_builder_t* builder, const ulvomxf_alignments_t* al) try {
  ULVOMXF_CHECK_ARGS(builder && al && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  if (c.layout == ULVOMXF_LAYOUT_SINGLE_HEADER && (al->flags & ULVOMXF_CONSTRAINT_PURE_LINEAR)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not combine \"index in header\" and \"pure linear write\" flags", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  c.al = *al;
  // The stored zeros are replaced by 1 because createFile copies these two values to the session,
  // where they serve as rounding units.
  if (!c.al.kag_size) c.al.kag_size = 1;
  if (!c.al.alignment_size) c.al.alignment_size = 1;
  c.essence_flags |= 0x01;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_file_layout(ulvomxf_builder_t* builder, uint32_t layout) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  if (layout < ULVOMXF_LAYOUT_SINGLE_HEADER || layout > ULVOMXF_LAYOUT_TRIADS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid layout %u", __func__, layout);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  builder->cfg->layout = layout;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_set_partition_duration(ulvomxf_builder_t* builder, uint32_t seconds) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  // The value is not judged here. createFile converts it to a segment duration with the edit rate
  // and refuses 0 or more than ULVOMXF_MAX_PENDING_INDEX_ENTRIES.
  builder->cfg->partition_duration = seconds;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_number_of_audio_streams_set(ulvomxf_builder_t* builder, uint32_t streams, uint32_t hw) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  // streams is the number that carry sound, hw the number of slots reserved in each package.
  // Together the two checks keep both counts within ULVOMXF_MAX_SOUND_STREAMS, which bounds the
  // per-stream loops.
  if (hw < streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: number of streams greater than number of hw streams (%u streams / %u hw streams)",
                __func__, streams, hw);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (hw > ULVOMXF_MAX_SOUND_STREAMS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: at most %u sound streams (%u)", __func__, ULVOMXF_MAX_SOUND_STREAMS, hw);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  builder->cfg->audio_streams = streams;
  builder->cfg->hw_streams = hw;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_aes3_sound_essence_descriptor_set(ulvomxf_builder_t* builder, uint32_t index,
                                                            const ulvomxf_sound_essence_descriptor_t* d) try {
  ULVOMXF_CHECK_ARGS(builder && d && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  // The index is checked against the configured count, so the number of audio streams has to be
  // set before the first descriptor.
  if (index >= c.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: stream_index out of range (%u / %u)", __func__, index, c.audio_streams);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  c.sound[index] = *d;
  c.sound_set[index] = true;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_picture_essence_descriptor_set(ulvomxf_builder_t* builder,
                                                         const ulvomxf_picture_essence_descriptor* d) try {
  ULVOMXF_CHECK_ARGS(builder && d && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  // The sub-records and their blocks are copied into the end of the metadata buffer, replacing an
  // earlier descriptor's copies; the caller's memory is not used after this call.
  ulvomxf_picture_essence_descriptor copy{};
  // space is the capacity of the metadata buffer on the way in and the number of bytes taken on
  // the way out, which is what metadata_end_used stores below.
  uint64_t space = builder->static_metadata ? builder->static_metadata_size : 0;
  const ulvomxf_status_t st = ulvomxf_essence_subdescriptors_copy(d, &copy, builder->static_metadata, &space);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: copying picture essence descriptor data failed, %ld (%s)", __func__,
                static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  // The record was filled in a local variable first, so a failed copy does not replace c.picture
  // or touch the flags.
  c.picture = copy;
  c.metadata_end_used = static_cast<uint32_t>(space);
  c.essence_flags |= 0x02;
  // A new descriptor can change every size, so the earlier result is declared stale.
  // ulvomxfb_cp_sizes then calculates again, and createFile refuses the builder until that has
  // happened.
  c.essence_flags &= ~0x20u;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_cbe_image_size_set(ulvomxf_builder_t* builder, uint64_t size) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  builder->cfg->cbe_image_size = size;
  // The separate flag keeps a given size of 0 apart from a size that was never set.
  builder->cfg->cbe_size_set = true;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_identification_set_set(ulvomxf_builder_t* builder, const ulvomxf_identification_t* id) try {
  ULVOMXF_CHECK_ARGS(builder && id && config(builder));
  builder->cfg->identification = *id;
  // A missing toolkit version is filled in and marked present in the builder's copy only; the
  // caller's record stays as it is.
  if (!id->toolkit_version_present) {
    builder->cfg->identification.toolkit_version = {4, 4, 16, 0, 0};
    builder->cfg->identification.toolkit_version_present = 1;
  }
  builder->cfg->config_flags |= 4;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_metadata_variants_set(ulvomxf_builder_t* builder, uint32_t static_variant,
                                                uint32_t dynamic_variant) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  c.static_variant = static_variant;
  c.dynamic_variant = dynamic_variant;
  c.data_streams = static_variant == 3 ? 1 : 0;
  // For variants other than 3 the extended UMID makes calculate start from 164 header bytes and
  // not 132. Variant 3 leaves the flag as the alignments set it.
  if (static_variant != 3) c.al.flags |= ULVOMXF_CONSTRAINT_EXTENDED_UMID;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_vbe_data_set(ulvomxf_builder_t* builder, uint64_t bit_rate, int constant_size) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  builder->cfg->vbe_bit_rate = bit_rate;
  builder->cfg->vbe_constant = constant_size;
  builder->cfg->essence_flags |= 0x10;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_essence_configuration_done_trigger(ulvomxf_builder_t* builder) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  // Unlike ulvomxfb_cp_sizes, this calculates even if bit 0x20 is already set. It is the way to
  // bring the sizes up to date after a setter that leaves the bit alone, such as the one for the
  // number of audio streams.
  return calculate(*builder->cfg);
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_cp_sizes(ulvomxf_builder_t* builder, ulvomxf_cp_sizes_t* sizes) try {
  ULVOMXF_CHECK_ARGS(builder && sizes && config(builder));
  if (!(builder->cfg->essence_flags & 0x20)) {
    ulvomxf_status_t st = calculate(*builder->cfg);
    if (st) return st;
  }
  *sizes = builder->cfg->sizes;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

static ulvomxf_status_t audioItem(ulvomxf_builder_t* builder, uint8_t* buffer, uint32_t length, uint32_t stream,
                                   uint32_t extra, const char* fn, uint64_t* sampleBytes) {
  // Common checks for the sound header and trailer. On success sampleBytes holds the length of
  // this frame's samples, without key and length.
  ULVOMXF_CHECK_ARGS(builder && buffer && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  if (!(c.essence_flags & 0x20)) {
    ulvomxf_status_t st = calculate(c);
    if (st) return st;
  }
  // Both callers write a 16-byte key and a 4-byte length.
  if (length < 20) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not enough space", fn);
    return ULVOMXF_ERR_NO_SPACE;
  }
  if (!c.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no audio configured", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (stream >= c.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: stream_index out of range (%u / %u)", fn, stream, c.audio_streams);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  // The extra samples count only when the sequence has a length, that is, when the sample count
  // changes between frames. With base 1601, one extra sample and 24 bits, 1602 * 3 gives 4806
  // bytes.
  const uint64_t samples = uint64_t{c.sequence.base} + (c.sequence.length ? extra : 0);
  *sampleBytes = samples * (c.sound[0].quantization_bits / 8);
  if (*sampleBytes + 20 > c.sizes.audio_item_size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %lu sound samples do not fit the sound item", fn, static_cast<unsigned long>(samples));
    return ULVOMXF_ERR_NO_SPACE;
  }
  return ULVOMXF_OK;
}

// Writes the 20 bytes in front of a stream's samples. Byte 13 of the key carries the number of
// sound elements and byte 15 the zero-based number of this one. The length covers the samples
// only; calculate keeps the whole sound part within 0xFFFFFF, which fits the three value bytes of
// a four-byte BER length.
ulvomxf_status_t ulvomxfb_get_audio_header(ulvomxf_builder_t* builder, uint8_t* buffer, uint32_t length,
                                           uint32_t stream_index, uint32_t extra_samples) try {
  uint64_t bytes = 0;
  ulvomxf_status_t st = audioItem(builder, buffer, length, stream_index, extra_samples, __func__, &bytes);
  if (st) return st;
  memcpy(buffer, ulvomxf_key_aes_audio_frame_wrapping.ul, 16);
  buffer[13] = static_cast<uint8_t>(builder->cfg->audio_streams);
  buffer[15] = static_cast<uint8_t>(stream_index);
  putBer(buffer + 16, 4, bytes);
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_get_audio_trailer(ulvomxf_builder_t* builder, uint8_t* buffer, uint32_t length,
                                            uint32_t stream_index, uint32_t extra_samples) try {
  uint64_t bytes = 0;
  ulvomxf_status_t st = audioItem(builder, buffer, length, stream_index, extra_samples, __func__, &bytes);
  if (st) return st;
  const ulvomxf_builder_config& c = *builder->cfg;
  // The 40 bytes are the key and length of the sound item plus those of the fill item that follows
  // it.
  if (bytes + 40 > c.sizes.audio_item_size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no room for a fill item after the samples", __func__);
    return ULVOMXF_ERR_NO_SPACE;
  }
  // fill is the length of the fill value alone. An item size of 6144 with 5760 bytes of samples
  // leaves 6144 - 5760 - 40 = 344.
  uint64_t fill = c.sizes.audio_item_size - bytes - 40;
  // The last used stream's fill also spans the unused slots and any rounding of the sound part.
  // With 4 of 8 slots used, an item size of 6144 and a total of 49152, it grows by 49152 - 24576 =
  // 24576.
  if (stream_index + 1 == c.audio_streams) fill += c.sizes.audio_total - uint64_t{c.audio_streams} * c.sizes.audio_item_size;
  uint8_t fs = 4;
  const int64_t n = ulvomxf_write_filler_header(buffer, fill, &fs);
  // A negative result is an error status and is passed on; any other result only means success
  // here.
  return n < 0 ? static_cast<ulvomxf_status_t>(n) : ULVOMXF_OK;
} ULVOMXF_GUARDED

void ulvomxf_fill_umid_smpte_header(uint8_t umid[16]) {
  // Only the first 16 of the 32 UMID bytes are set; the caller supplies the rest. The result
  // passes the header check in createFile.
  static const uint8_t h[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                0x01, 0x01, 0x0D, 0x43, 0x13, 0x00, 0x00, 0x00};
  if (umid) memcpy(umid, h, 16);
}

ulvomxf_file_t* ulvomxf_file_create(ulvomxf_builder_t* builder, const uint8_t umid[32], ulvomxf_status_t* status) try {
  return createFile(builder, umid, status, false, __func__);
} ULVOMXF_GUARDED_NULL(status)
}  // extern "C"

namespace ulvomxf::writer {

// Builds a write handle from a calculated builder: checks, allocation, a private copy of the
// configuration, the writer state, then the buffers. Each failure sets status and returns null.
// Once the session hangs on the handle, failures go through ulvomxf_release, so a new step that
// can fail must do the same.
ulvomxf_file_t* createFile(ulvomxf_builder_t* builder, const uint8_t umid[32], ulvomxf_status_t* status, bool streaming,
                           const char* fn) {
  // With the stand-by variable the code below can store a status without testing the pointer each
  // time.
  ulvomxf_status_t dummy = 0;
  if (!status) status = &dummy;
  if (!builder || !umid) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with (void*) 0 pointer", fn);
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  if (!builder->cfg || !(builder->cfg->essence_flags & 0x20) || !(builder->cfg->config_flags & 2)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: prerequisites missing, could not create file", fn);
    *status = ULVOMXF_ERR_NOT_INITIALIZED;
    return nullptr;
  }
  // Only these positions must match. Bytes 1, 7, 11 and 13 to 15 may differ, so a UMID with
  // another instance number is accepted too.
  static const int kCompared[] = {0, 2, 3, 4, 5, 6, 8, 9, 10, 12};
  static const uint8_t kHeader[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                      0x01, 0x01, 0x0D, 0x43, 0x13, 0x00, 0x00, 0x00};
  for (int i : kCompared)
    if (umid[i] != kHeader[i]) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: UMID must start with SMPTE header!", fn);
      *status = ULVOMXF_ERR_INVALID_DATA;
      return nullptr;
    }
  ulvomxf_file_t* f = ulvomxf_file_alloc(builder);
  ulvomxf_write_session* s = f ? new (std::nothrow) ulvomxf_write_session() : nullptr;
  if (!s) {
    ulvomxf_file_free(f);
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate ulvomxf_file_t object", fn);
    *status = ULVOMXF_ERR_ALLOCATION;
    return nullptr;
  }
  f->ws = s;
  // The session works on its own copy, so later calls on the builder do not change the settings of
  // a file already created. The picture's sub-records still refer to the builder's buffer until
  // they are copied further down.
  s->cfg = *builder->cfg;
  const ulvomxf_builder_config& c = s->cfg;
  f->state_flags |= ULVOMXF_STATE_WRITE_FILE;
  f->callbacks = builder->callbacks;
  s->kag = c.al.kag_size;
  s->align = c.al.alignment_size;
  s->min_io = builder->callbacks.min_io ? builder->callbacks.min_io : 1;
  // Aligned positions must also be whole write units. An alignment of 4096 with a unit of 512
  // passes, 512 with 4096 does not, and the default alignment of 1 works only with a unit of 1.
  if (s->align % s->min_io) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: alignment %u is no multiple of the write unit %u", fn, s->align, s->min_io);
    *status = ULVOMXF_ERR_INVALID_DATA;
    ulvomxf_release(f);
    return nullptr;
  }
  if (streaming && (*status = streamingCreate(f, fn))) {
    ulvomxf_release(f);
    return nullptr;
  }
  s->segment_duration = ulvomxf_calc_segment_duration(c.edit_rate.numerator, c.edit_rate.denominator, c.partition_duration);
  // A segment needs at least one frame, and no more frames than the pending index entries can
  // hold.
  if (!s->segment_duration || s->segment_duration > ULVOMXF_MAX_PENDING_INDEX_ENTRIES) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: segment duration %u not usable", fn, s->segment_duration);
    *status = ULVOMXF_ERR_INVALID_DATA;
    ulvomxf_release(f);
    return nullptr;
  }
  ulvomxf_writer_state& w = f->wr;
  memcpy(w.clip_umid, umid, 32);
  w.extended_umid = (c.al.flags & ULVOMXF_CONSTRAINT_EXTENDED_UMID) != 0;
  w.edit_rate = c.edit_rate;
  w.sizes = c.sizes;
  w.system_item = true;
  w.audio_streams = c.audio_streams;
  w.slice_count = c.slice_count;
  w.per_frame_entries = c.per_frame_entries;
  w.has_identification = true;
  w.identification = c.identification;
  w.container_count = c.container_count;
  memcpy(w.containers, c.containers, sizeof w.containers);
  w.multiple_mappings = c.multiple_mappings || (c.al.flags & ULVOMXF_CONSTRAINT_MULTIPLE_MAPPINGS);
  if (streaming) {
    w.mxf_live = true;
    // Constant-size streams keep no index for a random index pack and always list multiple mappings.
    if (!c.per_frame_entries) w.no_rip = w.multiple_mappings = true;
  }
  w.running_timecode = streaming || c.layout == ULVOMXF_LAYOUT_TRIADS;
  w.static_variant = c.static_variant;
  // The division rounds up, so fractional rates get their nominal timecode base: 30000/1001 gives
  // 31000 / 1001 = 30, and 25/1 stays 25.
  w.rounded_timecode_base = static_cast<uint16_t>((c.edit_rate.numerator + c.edit_rate.denominator - 1) / c.edit_rate.denominator);
  w.descriptor_uid_offset = 200;
  w.picture_element = c.element;
  w.picture_container = c.container;
  w.picture_type = c.picture_type;
  w.mpeg_picture = c.picture_type == ULVOMXF_PICTURE_MPEG;
  w.system_timecode = c.system_timecode;
  if (c.audio_streams) w.sound = c.sound[0];
  for (uint32_t i = 0; i < ULVOMXF_MAX_SOUND_STREAMS; ++i) {
    w.labels[i] = c.labels[i];
    // Labels of streams beyond the configured count are ignored, so any_label is not raised by a
    // label whose stream does not exist.
    w.label_set[i] = c.label_set[i] && i < c.audio_streams;
    w.any_label = w.any_label || w.label_set[i];
  }
  if ((*status = pictureDescriptorKeys(c, w))) {
    ulvomxf_release(f);
    return nullptr;
  }
  // The handle's own copies of the descriptor's sub-records, in its metadata buffer.
  uint64_t space = f->static_metadata ? uint64_t{f->static_metadata_size} - f->static_metadata_fill - f->static_metadata_reserved : 0;
  *status = ulvomxf_essence_subdescriptors_copy(&c.picture, &w.picture, f->static_metadata ? f->static_metadata + f->static_metadata_fill : nullptr, &space);
  // The caller gets ULVOMXF_ERR_INVALID_DATA whatever the cause; the precise status appears only
  // in the log.
  if (*status) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: copying picture essence descriptor data failed, %ld (%s)", fn,
                static_cast<long>(*status), ulvomxf_strerror(*status));
    *status = ULVOMXF_ERR_INVALID_DATA;
    ulvomxf_release(f);
    return nullptr;
  }
  // space now holds the bytes the copies took at the buffer's end. Adding them to the reserved
  // part keeps them out of the free space computed from size, fill and reserve.
  f->static_metadata_reserved += static_cast<uint32_t>(space);
  // From here on the session's configuration refers to the handle's copies, no longer to the
  // builder's metadata buffer.
  s->cfg.picture = w.picture;
  if ((*status = metadataCreate(f))) {
    ulvomxf_release(f);
    return nullptr;
  }
  // Size of a partition pack: 20 bytes of key and length, 88 fixed bytes and 16 for each container
  // label, with one more label for multiple mappings. Two containers with multiple mappings give
  // 108 + 48 = 156, which a KAG of 512 rounds up to 512.
  uint64_t pps = 108 + 16 * (uint64_t{w.container_count} + (w.multiple_mappings ? 1 : 0));
  alignUp(&pps, s->kag, 20);
  s->pps = static_cast<uint32_t>(pps);
  uint64_t headerSize = uint64_t{f->static_metadata_size} + 65536;
  if (streaming) {
    // Room for the index segment of a whole segment after each header repetition.
    uint64_t index = indexSegmentLength(ULVOMXF_MAX_DELTA_ENTRIES, 15, s->segment_duration);
    alignUp(&index, s->align, 20);
    headerSize += index + 63;
  }
  // Caught here and not left to the handler of the calling function, which does not know the
  // handle and could not release it.
  try {
    s->header.assign(headerSize, 0);
    s->scratch.assign(ULVOMXF_SCRATCH_BUFFER_SIZE, 0);
  } catch (const std::bad_alloc&) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header buffer alloc failed (needed %lu bytes)", fn,
                static_cast<unsigned long>(headerSize));
    *status = ULVOMXF_ERR_ALLOCATION;
    ulvomxf_release(f);
    return nullptr;
  }
  // Both buffer records point straight into the vectors, so they are set up only after the vectors
  // have their final size. Resizing header or scratch later would leave these pointers dangling.
  s->hb = {0, s->header.data(), 0, 1, nullptr, static_cast<uint32_t>(s->header.size())};
  s->sb = {0, s->scratch.data(), 0, 1, nullptr, static_cast<uint32_t>(s->scratch.size())};
  *status = ULVOMXF_OK;
  return f;
}

}  // namespace ulvomxf::writer

extern "C" {

ulvomxf_status_t ulvomxf_creation_time(ulvomxf_file_t* file, const uint8_t timestamp[8]) try {
  ULVOMXF_CHECK_WRITE_SESSION(file, timestamp);
  memcpy(file->wr.creation_date, timestamp, 8);
  // The flag records that the date came from the caller.
  file->ws->creation_set = true;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_modification_time(ulvomxf_file_t* file, const uint8_t timestamp[8]) try {
  ULVOMXF_CHECK_WRITE_SESSION(file, timestamp);
  memcpy(file->wr.modified_date, timestamp, 8);
  // The modification date is kept in two places, the writer state and the identification, and both
  // must be changed together to stay equal.
  memcpy(file->wr.identification.modification_date, timestamp, 8);
  file->ws->modification_set = true;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED
}  // extern "C"
