/*
 * Turns the essence container labels of a partition pack into the reader state that later parsing
 * relies on: picture type, picture keys, sound type and dynamic metadata variant. Picture labels
 * are looked up in a table whose rows supply the matching element and descriptor keys, while
 * sound, data and multiple-mapping labels are tested one by one. Unknown labels only cause a
 * warning, but a pack that yields no picture container is refused. Some rows count only for a
 * lenient open, and the refusal message says so when that is the cause.
 */
#include "read/EssenceContainers.h"

#include "ulvomxf/klv.h"
#include "ulvomxf/util.h"

namespace ulvomxf::reader {

namespace {

// One picture container label and what follows from it. The kind must be non-zero, because zero in
// picture_type means that no picture was found yet. The message takes a single %s, the function
// name.
struct ContainerRow {
  const ulvomxf_key_t* container;
  uint32_t kind;
  const ulvomxf_key_t* element;
  const ulvomxf_key_t* descriptor;
  bool lenient_only;
  const char* message;
};

// Searched from the top, and the first row with a matching label wins. Several containers share
// element and descriptor keys, so the container label alone decides the kind.
const ContainerRow kPictureContainers[] = {
    {&ulvomxf_key_ulvoraw_picture_essence_container, ULVOMXF_PICTURE_ULVORAW,
     &ulvomxf_key_ulvoraw_picture_essence_frame_wrapping, &ulvomxf_key_ulvoraw_picture_essence_descriptor, false,
     "%s: detected ULVORAW picture essence (legacy)"},
    {&ulvomxf_key_ulvoraw_vrx_picture_essence_container, ULVOMXF_PICTURE_ULVORAW_VRX,
     &ulvomxf_key_ulvoraw_picture_essence_frame_wrapping, &ulvomxf_key_ulvoraw_picture_essence_descriptor, false,
     "%s: detected ULVORAW Vrx picture essence (legacy)"},
    {&ulvomxf_key_ulvoraw_frame_wrapped_packed_essence_container, ULVOMXF_PICTURE_ULVORAW,
     &ulvomxf_key_ulvoraw_picture_element, &ulvomxf_key_picture_descriptor, false,
     "%s: detected ULVORAW picture essence (RDD 54)"},
    {&ulvomxf_key_ulvoraw_frame_wrapped_vrx_encoded_essence_container, ULVOMXF_PICTURE_ULVORAW_VRX,
     &ulvomxf_key_ulvoraw_picture_element, &ulvomxf_key_picture_descriptor, false,
     "%s: detected ULVORAW Vrx-Encoded essence (RDD 54)"},
    {&ulvomxf_key_ulvocore_frame_wrapped_cbe_essence_container, ULVOMXF_PICTURE_ULVOCORE_CBE,
     &ulvomxf_key_ulvocore_picture_element, &ulvomxf_key_picture_descriptor, false, "%s: detected ULVOCORE CBE essence"},
    {&ulvomxf_key_ulvocore_frame_wrapped_vbe_essence_container, ULVOMXF_PICTURE_ULVOCORE_VBE,
     &ulvomxf_key_ulvocore_picture_element, &ulvomxf_key_picture_descriptor, false, "%s: detected ULVOCORE VBE essence"},
    {&ulvomxf_key_mxf_gc_frame_wrapped_mpeg_es_videostream_0_sid, ULVOMXF_PICTURE_MPEG,
     &ulvomxf_key_mpeg_picture_essence_wrapping, &ulvomxf_key_mpeg_video_descriptor, true,
     "%s: detected MPEG picture essence"},
    {&ulvomxf_key_picture_essence_container_prores, ULVOMXF_PICTURE_PRORES, &ulvomxf_key_picture_essence_element_prores,
     &ulvomxf_key_cdci_descriptor, true, "%s: detected ProRes picture essence"},
};

}  // namespace

ulvomxf_status_t recogniseContainers(ulvomxf_file_t* file, const PartitionPack& pp) {
  const char* fn = "ulvomxf_parse_metadata_partition_pack";
  ulvomxf_reader_state& rd = file->rd;
  uint32_t count = 0;
  // The batch must hold 16-byte labels, between one and four of them. The loops below index the
  // batch by this count without further bounds checks.
  if (ulvomxf_batch_check(&pp.containers, 16, &count) || count < 1 || count > 4) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error setting up essence containers %d", fn, static_cast<int>(count));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Results of an earlier parse are cleared first. Variant 1 stays unless a supplemental data
  // label raises it to 3.
  rd.dynamic_metadata_variant = 1;
  rd.picture_type = 0;
  rd.sound_type = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The batch starts with a 4-byte count and a 4-byte item size, so label 2 lies at byte 8 + 32
    // = 40.
    const uint8_t* label = pp.containers.data + 8 + uint64_t{i} * 16;
    // This label only says that several mappings are present and names no essence, so it sets a
    // flag and the search goes on.
    if (ulvomxf_check_key(label, &ulvomxf_key_smpte_generic_essence_multiple_mappings_container) == 0) {
      file->state_flags |= ULVOMXF_STATE_MULTIPLE_MAPPINGS;
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: multiple mappings signalled", fn);
      continue;
    }
    bool matched = false;
    // The first picture container is kept. A second one skips the table and ends up in the
    // unknown-label warning.
    if (rd.picture_type == 0) {
      for (const ContainerRow& r : kPictureContainers) {
        // Without the lenient flag such a row is passed over as if it were not in the table.
        if (r.lenient_only && !(file->open_flags & ULVOMXF_OPEN_LENIENT)) continue;
        if (ulvomxf_check_key(label, r.container) != 0) continue;
        rd.picture_type = r.kind;
        rd.picture_container = r.container;
        rd.picture_element = r.element;
        rd.picture_descriptor_key = r.descriptor;
        ulvomxf_log(ULVOMXF_LOG_DETAIL, r.message, fn);
        matched = true;
        break;
      }
    }
    // The break above leaves only the table loop, so this flag carries the match to the label
    // loop.
    if (matched) continue;
    if (ulvomxf_check_key(label, &ulvomxf_key_aes_audio_frame_wrapped_container) == 0) {
      // A repeated sound label is accepted without a second message.
      if (rd.sound_type == 0) {
        rd.sound_type = ULVOMXF_SOUND_AES3;
        ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: detected AES3 sound essence", fn);
      }
      continue;
    }
    if (ulvomxf_check_key(label, &ulvomxf_key_supplemental_data_essence_container) == 0) {
      rd.dynamic_metadata_variant = 3;
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: detected ULVO RDD55 frame-wrapped dynamic metadata", fn);
      continue;
    }
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: unknown container UL %s", fn, ulvomxf_ul_pretty_format(label));
  }
  if (rd.picture_type == 0) {
    // Name the flag when a lenient open would take the picture container.
    const char* lenientKind = nullptr;
    // A second pass looks for lenient-only rows, and only when the flag was not given. It serves
    // the message alone, and the status is the same either way.
    for (uint32_t i = 0; i < count && !lenientKind && !(file->open_flags & ULVOMXF_OPEN_LENIENT); ++i)
      for (const ContainerRow& r : kPictureContainers)
        if (r.lenient_only && ulvomxf_check_key(pp.containers.data + 8 + uint64_t{i} * 16, r.container) == 0)
          lenientKind = r.kind == ULVOMXF_PICTURE_PRORES ? "ProRes" : "MPEG";
    if (lenientKind)
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle video essence: %s pictures need ULVOMXF_OPEN_LENIENT", fn, lenientKind);
    else
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle video essence", fn);
    return ULVOMXF_ERR_NOT_SUPPORTED;
  }
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::reader
