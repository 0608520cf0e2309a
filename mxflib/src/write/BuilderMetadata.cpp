// Builder and write-handle operations for the clip and per-frame metadata, and the content-package
// template's place in the essence configuration, file creation and the content packages.
#include <cstring>
#include <new>

#include "core/Bytes.h"
#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/util.h"
#include "ulvomxf/partition_writer.h"

using namespace ulvomxf::writer;

namespace {

// Variant 3 alone gives a package a data item. Sizes, containers, labels and stream counts below
// ask here, so they agree on whether the item exists.
bool dataItems(const ulvomxf_builder_config& c) { return c.dynamic_variant == 3; }

// Translates the configuration into the template's inputs. The value-initialised t leaves umid
// zero here; metadataCreate fills it in once the file has one.
ulvomxf_cp_template_config templateConfig(const ulvomxf_builder_config& c) {
  ulvomxf_cp_template_config t{};
  t.header_len = c.sizes.header_len;
  t.extended_umid = (c.al.flags & ULVOMXF_CONSTRAINT_EXTENDED_UMID) != 0;
  t.ptp = c.ptp;
  t.timecode = c.system_timecode;
  t.sound = c.audio_streams > 0;
  t.data = dataItems(c);
  t.legacy_block = c.dynamic_variant == 1;
  t.rate_code = static_cast<uint8_t>(ulvomxf_get_st0326_rate(&c.edit_rate));
  // One of three signs is enough for the multiple-mappings label: the builder's own flag, the
  // constraint flag, or more than one container. With container_count 2 the generic label wins
  // even if c.container is set; with neither case met the label stays zero.
  const bool multiple = c.multiple_mappings || (c.al.flags & ULVOMXF_CONSTRAINT_MULTIPLE_MAPPINGS) || c.container_count > 1;
  if (multiple)
    memcpy(t.label, ulvomxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16);
  else if (c.container)
    memcpy(t.label, c.container->ul, 16);
  t.data_streams = c.data_streams;
  memcpy(t.data_element_key, ulvomxf_key_supplemental_data_element.ul, 16);
  memcpy(t.data_stream_id, c.data[0].subdescriptor.linked_data_stream_id, 16);
  return t;
}

}  // namespace

namespace ulvomxf::writer {

// The builder's template, built on first use (essence flag 0x40).
ulvomxf_status_t builderTemplate(ulvomxf_builder_t* b) {
  ulvomxf_builder_config& c = *b->cfg;
  // calculate runs first while bit 0x20 is clear, because templateConfig below reads c.sizes and
  // the stream counts. Its error goes back to the caller before a template is built.
  if (!(c.essence_flags & 0x20)) {
    ulvomxf_status_t st = calculate(c);
    if (st) return st;
  }
  if (c.essence_flags & 0x40) return ULVOMXF_OK;
  c.tplc = templateConfig(c);
  ulvomxf_status_t st = ulvomxf_create_cp_template(&c.tplc, &c.tpl);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error creating content package template", "ulvomxfb_put_frame_metadata");
    return st;
  }
  // The bit is set after success alone, so a failed build is tried again on the next call instead
  // of leaving an unusable template marked as ready.
  c.essence_flags |= 0x40;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::writer

namespace {

// Copies the payloads after checking count and room; `room` is what the metadata buffer has free.
ulvomxf_status_t copyDm(const char* fn, const ulvomxf_descriptive_metadata_t& in, uint64_t room,
                        ulvomxf_descriptive_metadata_t* dm, std::vector<uint8_t>* payloads, uint32_t offsets[]) {
  // The count is checked before the loops, since both index in.items and the second also fills the
  // caller's offsets array.
  if (in.count > ULVOMXF_MAX_DM_ITEMS) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: count %lu exceeds limit %lu", fn, static_cast<unsigned long>(in.count),
                static_cast<unsigned long>(ULVOMXF_MAX_DM_ITEMS));
    return ULVOMXF_ERR_NO_SPACE;
  }
  // Summing in 64 bits keeps two payloads of 0x80000000 bytes at 0x100000000; a 32-bit sum would
  // wrap to 0 and pass the room test.
  uint64_t sum = 0;
  for (uint32_t i = 0; i < in.count; ++i) {
    const ulvomxf_dm_item_t& item = in.items[i];
    // A null payload is accepted when its length is zero; such an item is kept and takes no room.
    if (item.payload_length && !item.payload) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", fn);
      return ULVOMXF_ERR_BAD_PARAMETER;
    }
    // A length equal to the array's size passes, so the text may fill its array with no
    // terminator. Readers must go by the length.
    if (item.name.length > sizeof item.name.data || item.media_type.length > sizeof item.media_type.data ||
        item.schema_uri.length > sizeof item.schema_uri.data) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: text of descriptive metadata set %lu too long", fn, static_cast<unsigned long>(i));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    sum += item.payload_length;
  }
  if (sum > room) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: remaining space %lu not enough for %lu", fn, static_cast<unsigned long>(room),
                static_cast<unsigned long>(sum));
    return ULVOMXF_ERR_NO_SPACE;
  }
  // Work happens in local copies, and the outputs change only after the last failing return. A
  // rejected call therefore leaves the previously stored sets, payloads and offsets as they were.
  std::vector<uint8_t> bytes;
  try {
    // Reserving the full sum up front means the inserts below don't reallocate, so running out of
    // memory shows up here, where it becomes a status.
    bytes.reserve(sum);
  } catch (const std::bad_alloc&) {
    return ULVOMXF_ERR_ALLOCATION;
  }
  ulvomxf_descriptive_metadata_t copy = in;
  for (uint32_t i = 0; i < in.count; ++i) {
    // Offsets are recorded instead of pointers because the bytes move again later. Lengths 10, 0
    // and 5 give offsets 0, 10 and 10, with 15 bytes in total.
    offsets[i] = static_cast<uint32_t>(bytes.size());
    if (in.items[i].payload_length)
      bytes.insert(bytes.end(), in.items[i].payload, in.items[i].payload + in.items[i].payload_length);
    // The caller's pointer is dropped, as its memory need not outlive the call. metadataCreate and
    // ulvomxf_descriptive_metadata_set rebuild pointers from the offsets once the bytes lie in the
    // file's buffer.
    copy.items[i].payload = nullptr;
  }
  *dm = copy;
  *payloads = std::move(bytes);
  return ULVOMXF_OK;
}

// The buffer fills from the front while its end is held for other data; what lies between is free.
// Size 100 with 30 in front and 20 behind leaves 50; with 30 and 80 the result is 0 rather than a
// wrapped difference.
uint64_t freeMetadata(uint32_t size, uint32_t front, uint32_t back) {
  const uint64_t used = uint64_t{front} + back;
  return size > used ? size - used : 0;
}

}  // namespace

namespace ulvomxf::writer {

// The single way bytes reach a package: straight into memory when the package has a data pointer,
// otherwise through copy_out. The put and fill helpers below rely on its bounds check against
// cp.size. Zero length succeeds before anything is looked at.
ulvomxf_status_t emit(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t offset, const void* bytes, uint64_t length) {
  if (!length) return ULVOMXF_OK;
  if (offset + length > cp->cp.size) return ULVOMXF_ERR_NO_SPACE;
  if (cp->cp.data) {
    memcpy(cp->cp.data + offset, bytes, length);
    return ULVOMXF_OK;
  }
  if (!f->callbacks.copy_out) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", "ulvomxf_cpyout");
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  // The package's own user pointer takes precedence; the one registered with the callbacks is the
  // fallback.
  void* user = cp->cp.user ? cp->cp.user : f->callbacks.user;
  const int r = f->callbacks.copy_out(&cp->cp, offset, bytes, static_cast<uint32_t>(length), user);
  // Negative results alone count as failure; zero and positive values are accepted as success.
  if (r < 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: copy_out failed (%d)", "ulvomxf_cpyout", r);
    return ULVOMXF_ERR_WRITE;
  }
  return ULVOMXF_OK;
}

// Sends zeros in pieces of at most 4096 bytes, so no buffer of the full length is needed. A length
// of 10000 goes out as 4096, 4096 and 1808. The loop ends at the first error and returns it.
ulvomxf_status_t emitZeros(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t at, uint64_t length) {
  static const uint8_t kZero[4096] = {};
  ulvomxf_status_t st = ULVOMXF_OK;
  for (uint64_t end = at + length; !st && at < end; at += sizeof kZero)
    st = emit(f, cp, at, kZero, end - at < sizeof kZero ? end - at : sizeof kZero);
  return st;
}

// Overwrites the 8 timecode bytes for one frame. Offset 0 means the template has no place for
// them. If the place lies in the header, this must follow putTemplateHeader, which copies the
// header from byte 0 and would cover the value.
ulvomxf_status_t putSystemTimecode(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t frame) {
  const ulvomxf_cp_template& t = f->ws->cfg.tpl;
  if (!t.user_stamp_offset) return ULVOMXF_OK;
  uint8_t tc[8];
  systemItemTimecode(f, frame, tc);
  return emit(f, cp, t.user_stamp_offset, tc, sizeof tc);
}

// Covers the bytes from `from` up to `to` with one fill item: a 16-byte key, a 4-byte length and
// zeros. An empty gap needs nothing, but a gap of 1 to 19 bytes can't hold the key and length and
// is refused.
ulvomxf_status_t emitFill(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t from, uint64_t to) {
  if (to == from) return ULVOMXF_OK;
  if (to < from + 20) return ULVOMXF_ERR_INTERNAL;
  uint8_t head[20];
  ulvomxf_wbuffer_t b{head, sizeof head};
  // Used here for the key; the length it writes for a 20-byte item is replaced next with the real
  // one.
  const int64_t n = ulvomxf_write_fill(&b, 20);
  if (n < 0) return static_cast<ulvomxf_status_t>(n);
  // 0x83 announces a length held in the next three bytes. A gap from 100 to 512 has 412 bytes,
  // less 20 leaves 392, so the field reads 83 00 01 88.
  ulvomxf::putBe32(head + 16, static_cast<uint32_t>(0x83000000u | ((to - from - 20) & 0xFFFFFFu)));
  // Three bytes hold at most 0xFFFFFF. The masked value above would be wrong beyond that, so the
  // call ends here, before anything is emitted.
  if (to - from - 20 > 0xFFFFFFu) return ULVOMXF_ERR_NO_SPACE;
  ulvomxf_status_t st = emit(f, cp, from, head, sizeof head);
  return st ? st : emitZeros(f, cp, from + 20, to - from - 20);
}

// Makes a view into part of the parent, keeping its other fields such as user. The caller must
// keep offset plus size within the parent.
void deriveBuffer(ulvomxf_media_buffer_t* out, const ulvomxf_media_buffer_t& parent, uint32_t offset, uint32_t size) {
  *out = parent;
  // Without mapped memory the pointer must stay null, since emit takes a non-null data pointer as
  // permission to write directly.
  out->data = parent.data ? parent.data + offset : nullptr;
  // The address is moved only when the parent marks it valid; otherwise it is copied unchanged and
  // has no meaning.
  if (parent.valid) out->address = parent.address + offset;
  out->size = size;
}

// Writes the count big-endian over two bytes of the package, leaving the shared template
// untouched. It has to come after putTemplateHeader when the place lies in the header. An empty
// header means there is no template and nothing to patch.
ulvomxf_status_t putContinuityCount(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint16_t count) {
  const ulvomxf_cp_template& t = f->ws->cfg.tpl;
  if (t.header.empty()) return ULVOMXF_OK;
  uint8_t v[2];
  ulvomxf::putBe16(v, count);
  return emit(f, cp, t.continuity_offset, v, 2);
}

}  // namespace ulvomxf::writer

namespace ulvomxf::writer {

// Settles what the dynamic metadata variant demands of the configuration: the matching static
// variant, a configured stream and room for the data part. It then discards the template, since
// that was built from the earlier values.
ulvomxf_status_t metadataSizes(ulvomxf_builder_config& c) {
  const char* fn = "ulvomxf_essence_descriptors_consistency_check";
  if (dataItems(c) && c.static_variant != 3) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: dynamic MD variant 3 needs static MD variant 3 (%lu)", fn,
                static_cast<unsigned long>(c.static_variant));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Data items need at least one stream, so an unset count becomes 1; the loop below then still
  // demands a descriptor for it.
  if (dataItems(c) && c.data_streams == 0) c.data_streams = 1;
  // Only a file with per-frame data items writes a data stream and so needs its descriptors.
  for (uint32_t i = 0; dataItems(c) && i < c.data_streams; ++i)
    if (!c.data_set[i]) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: data stream %lu not configured", fn, static_cast<unsigned long>(i));
      return ULVOMXF_ERR_NOT_INITIALIZED;
    }
  // Without data items the size must return to 0, or putTemplateData would go on treating the
  // package as having a data part.
  c.sizes.data_size = dataItems(c) ? uint32_t{ULVOMXF_CP_DATA_PART_SIZE} : 0u;
  // The template is built again; the PTP time put on the builder is kept.
  const uint32_t seconds = c.tpl.ptp_seconds, nanoseconds = c.tpl.ptp_nanoseconds;
  c.tpl = ulvomxf_cp_template{};
  c.tpl.ptp_seconds = seconds;
  c.tpl.ptp_nanoseconds = nanoseconds;
  // Clearing the bit makes builderTemplate build anew on next use. Of the old template, the two
  // PTP fields alone are carried over.
  c.essence_flags &= ~0x40u;
  return ULVOMXF_OK;
}

// Three states in two bits: 0x20 forces yes, 0x40 forces no, and with neither set the answer
// follows the presence of data items.
bool distinguishedValues(const ulvomxf_builder_config& c) {
  return (c.config_flags & 0x20) || (!(c.config_flags & 0x40) && dataItems(c));
}

// Appends the data container to the list, which stops at 8 entries. A second call would append it
// again, so call it once per configuration. multiple_mappings then steers templateConfig to the
// generic label.
void metadataContainers(ulvomxf_builder_config& c) {
  if (!dataItems(c) || c.container_count >= 8) return;
  memcpy(c.containers[c.container_count++], ulvomxf_key_supplemental_data_essence_container.ul, 16);
  c.multiple_mappings = true;
  // The data item follows the picture: variable-size packages index its place by a slice.
  if (c.sizes.total == 0) c.slice_count = 1;
}

// Completes the handle's metadata after its session holds the configuration: timecode, data
// streams, identification ids, descriptive payloads, and lastly the template, which needs the
// file's UMID. An error ends the sequence and leaves the earlier steps done.
ulvomxf_status_t metadataCreate(ulvomxf_file_t* f) {
  const char* fn = "ulvomxf_file_create";
  ulvomxf_write_session& s = *f->ws;
  ulvomxf_builder_config& c = s.cfg;
  ulvomxf_writer_state& w = f->wr;
  if (c.essence_flags & 0x08) {
    // A base of 0 in the descriptor keeps the value the writer state already has, while the
    // drop-frame flag is taken over either way.
    if (c.timecode.rounded_timecode_base) w.rounded_timecode_base = c.timecode.rounded_timecode_base;
    w.drop_frame = c.timecode.drop_frame ? 1 : 0;
  }
  // The count is zero without data items even if descriptors were configured, so the copies made
  // below don't by themselves announce a stream.
  w.data_streams = dataItems(c) ? c.data_streams : 0;
  for (uint32_t i = 0; i < c.data_streams && i < ULVOMXF_MAX_DATA_STREAMS; ++i) w.data[i] = c.data[i];
  w.adopted_identifications = c.adopted.count;
  historyIdentificationUids(c, &w);
  // The number passed grows by two for each adopted identification: none gives 8, three give 14.
  ulvomxf_status_t st = ulvomxf_write_uid(f, w.identification.this_generation_uid, 8 + 2 * int64_t{c.adopted.count});
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unable set generation uid for identification set", fn);
    return st;
  }
  // The descriptive metadata payloads move into the handle's metadata buffer.
  const uint64_t room = freeMetadata(f->static_metadata_size, f->static_metadata_fill, f->static_metadata_reserved);
  // A missing buffer is an error only if there are payloads to place; a file without them needs no
  // buffer.
  if (c.dm_payloads.size() > room || (!c.dm_payloads.empty() && !f->static_metadata)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: remaining space %lu not enough for %lu", "ulvomxf_descriptive_metadata_set",
                static_cast<unsigned long>(room), static_cast<unsigned long>(c.dm_payloads.size()));
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error copying descriptive metadata", fn);
    return ULVOMXF_ERR_NO_SPACE;
  }
  uint8_t* at = f->static_metadata ? f->static_metadata + f->static_metadata_fill : nullptr;
  if (!c.dm_payloads.empty()) memcpy(at, c.dm_payloads.data(), c.dm_payloads.size());
  // Turns the stored offsets into pointers now that the bytes have their place in the handle.
  // Zero-length items keep a null pointer.
  for (uint32_t i = 0; i < c.dm.count; ++i)
    c.dm.items[i].payload = c.dm.items[i].payload_length ? at + c.dm_offsets[i] : nullptr;
  // Moves the front mark past the copied bytes, so a later ulvomxf_descriptive_metadata_set places
  // its payloads behind them.
  f->static_metadata_fill += static_cast<uint32_t>(c.dm_payloads.size());
  // Template with this file's package UMID; values put on the builder are kept.
  uint8_t umid[32];
  if ((st = ulvomxf_write_umid(f, umid, 2))) return st;
  ulvomxf_cp_template_config tc = templateConfig(c);
  memcpy(tc.umid, umid, 32);
  // A template already built on the builder is patched, not rebuilt, because a rebuild would lose
  // values put there earlier. Only its 32 UMID bytes change, and umid_offset 0 means it has none
  // to change.
  if (!c.tpl.built) {
    st = ulvomxf_create_cp_template(&tc, &c.tpl);
  } else if (c.tpl.umid_offset) {
    memcpy(c.tpl.header.data() + c.tpl.umid_offset, umid, 32);
  }
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error creating content package template", fn);
    return st;
  }
  // The configuration is stored with the template because ulvomxf_put_frame_metadata later passes
  // both together.
  c.tplc = tc;
  return ULVOMXF_OK;
}

// Writes the template header at the start of the package. The PTP time is put into the template's
// own bytes first, so the last time set is repeated in later packages until another is put.
ulvomxf_status_t putTemplateHeader(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp) {
  ulvomxf_cp_template& t = f->ws->cfg.tpl;
  if (t.header.empty()) return ULVOMXF_OK;
  if (t.ptp_offset) {
    // The item's first two bytes stay as built; seconds go into bytes 2 to 5 and nanoseconds into
    // bytes 6 to 9, both big-endian.
    uint8_t* q = t.header.data() + t.ptp_offset;
    ulvomxf::putBe32(q + 2, t.ptp_seconds);
    ulvomxf::putBe32(q + 6, t.ptp_nanoseconds);
  }
  return emit(f, cp, 0, t.header.data(), t.header.size());
}

// Writes the template's data part at `at` and describes it in cp->data. With no data part
// configured, data_bytes becomes 0 and cp->data is left alone.
ulvomxf_status_t putTemplateData(ulvomxf_file_t* f, ulvomxf_cp_structures_t* cp, uint64_t at) {
  const ulvomxf_cp_template& t = f->ws->cfg.tpl;
  const uint32_t size = f->wr.sizes.data_size;
  cp->data_bytes = size;
  if (!size) return ULVOMXF_OK;
  // A mismatch is logged but doesn't stop the write; the bytes written and the sizes reported
  // follow the template's real length.
  if (t.data.size() != size)
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: buffer size mismatch, %lu != %lu", "ulvomxf_add_cp_structures",
                static_cast<unsigned long>(t.data.size()), static_cast<unsigned long>(size));
  ulvomxf_status_t st = emit(f, cp, at, t.data.data(), t.data.size());
  if (st) return st;
  cp->data = cp->cp;
  cp->data.data = cp->cp.data ? cp->cp.data + at : nullptr;
  cp->data.size = static_cast<uint32_t>(t.data.size());
  cp->data_bytes = static_cast<uint32_t>(t.data.size());
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::writer

extern "C" {

ulvomxf_status_t ulvomxfb_timecode_descriptor_consistency_check(const ulvomxf_timecode_descriptor_t* timecode,
                                                                const void* other) try {
  ULVOMXF_CHECK_ARGS(timecode && other);
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_timecode_descriptor_set(ulvomxf_builder_t* builder, const ulvomxf_timecode_descriptor_t* timecode) try {
  ULVOMXF_CHECK_ARGS(builder && timecode && config(builder));
  builder->cfg->timecode = *timecode;
  // metadataCreate applies the timecode only if this bit is set; otherwise the writer state's own
  // base and drop-frame flag stand.
  builder->cfg->essence_flags |= 0x08;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_number_of_data_streams_set(ulvomxf_builder_t* builder, uint32_t count) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  if (count != 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: currently, only supports a single data stream in case of RDD 55", __func__);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  builder->cfg->data_streams = count;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_data_essence_descriptor_set(ulvomxf_builder_t* builder, uint32_t index,
                                                      const ulvomxf_data_essence_descriptor_t* descriptor) try {
  ULVOMXF_CHECK_ARGS(builder && descriptor && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  // The index is checked against the configured count, so the number of streams must be set first:
  // while it is 0, even index 0 is refused.
  if (index >= c.data_streams || index >= ULVOMXF_MAX_DATA_STREAMS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: stream_index out of range (%u / %u)", __func__, index, c.data_streams);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  c.data[index] = *descriptor;
  // metadataSizes looks at this mark, not at the descriptor's content, to decide whether a stream
  // was configured.
  c.data_set[index] = true;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_metadata_dynamic_md_udam_label_set(ulvomxf_builder_t* builder, const uint8_t* label) try {
  ULVOMXF_CHECK_ARGS(builder && label && config(builder));
  // The pointer is stored, not the bytes, so the caller must keep the label alive for as long as
  // the configuration is used.
  builder->cfg->udam_label = label;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_metadata_distinguished_values_flag_set(ulvomxf_builder_t* builder, int flag) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  if (c.essence_flags & 0x20) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: ulvomxfb_essence_configuration_done_trigger() already called.", __func__);
    return ULVOMXF_ERR_ALREADY_INITIALIZED;
  }
  // Both bits are cleared first so that they can't be set together. Passing 0 sets 0x40, an
  // explicit no, which differs from not calling at all, where distinguishedValues decides by the
  // data items.
  c.config_flags &= ~(0x20u | 0x40u);
  c.config_flags |= flag ? 0x20u : 0x40u;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_descriptive_metadata_set(ulvomxf_builder_t* builder, const ulvomxf_descriptive_metadata_t* sets) try {
  ULVOMXF_CHECK_ARGS(builder && sets && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  // The picture descriptor's sub-descriptor data shares the metadata buffer.
  const uint64_t room = freeMetadata(builder->static_metadata_size, 0, c.metadata_end_used);
  // The front mark is 0 because a new set replaces the builder's earlier one instead of adding to
  // it. Payload pointers in c.dm stay null until metadataCreate places the bytes in a file.
  return copyDm(__func__, *sets, room, &c.dm, &c.dm_payloads, c.dm_offsets);
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_descriptive_metadata_set(ulvomxf_file_t* file, const ulvomxf_descriptive_metadata_t* sets) try {
  ULVOMXF_CHECK_WRITE_SESSION(file, sets);
  ulvomxf_write_session& s = *file->ws;
  if (s.started) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip has already been started", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_builder_config& c = s.cfg;
  // New payloads go behind what is already there, and a replaced set's room isn't given back. With
  // a fill of 40 and 25 new bytes, they start at 40 and the fill becomes 65.
  const uint32_t before = file->static_metadata_fill;
  const uint64_t room = freeMetadata(file->static_metadata_size, before, file->static_metadata_reserved);
  // Built in locals so that a failed copyDm leaves the file's current sets in force; the session
  // takes over the result at the end.
  ulvomxf_descriptive_metadata_t dm{};
  std::vector<uint8_t> payloads;
  uint32_t offsets[ULVOMXF_MAX_DM_ITEMS] = {};
  ulvomxf_status_t st = copyDm(__func__, *sets, room, &dm, &payloads, offsets);
  if (st) return st;
  uint8_t* at = file->static_metadata + before;
  if (!payloads.empty()) memcpy(at, payloads.data(), payloads.size());
  for (uint32_t i = 0; i < dm.count; ++i) dm.items[i].payload = dm.items[i].payload_length ? at + offsets[i] : nullptr;
  file->static_metadata_fill = before + static_cast<uint32_t>(payloads.size());
  c.dm = dm;
  c.dm_payloads = std::move(payloads);
  memcpy(c.dm_offsets, offsets, sizeof offsets);
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_adopt_identification_list(ulvomxf_builder_t* builder, const ulvomxf_identification_list_t* list) try {
  ULVOMXF_CHECK_ARGS(builder && list && config(builder));
  if (list->count == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: identification_list has no entries", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (list->count > ULVOMXF_MAX_IDENTIFICATION_LIST) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: identification_list has too many entries", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The whole list is checked before it is stored, so one overlong text rejects it and an earlier
  // adopted list remains. A length of exactly 256 is accepted.
  for (uint32_t i = 0; i < list->count; ++i) {
    const ulvomxf_identification_t& id = list->sets[i];
    if (id.company_name.length > 256 || id.product_name.length > 256 || id.version_string.length > 256) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: text of identification %u too long", __func__, i);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  builder->cfg->adopted = *list;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_ptp_timestamp_set_flag(ulvomxf_builder_t* builder, int flag) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  // Repeating the current setting does nothing, which keeps a built template and the frame values
  // in it. A real change discards them.
  if (c.ptp != (flag != 0)) {
    c.ptp = flag != 0;
    // The time survives the reset, so a timestamp may be put before the flag is switched on.
    const uint32_t seconds = c.tpl.ptp_seconds, nanoseconds = c.tpl.ptp_nanoseconds;
    c.tpl = ulvomxf_cp_template{};  // rebuilt with or without the PTP item
    c.tpl.ptp_seconds = seconds;
    c.tpl.ptp_nanoseconds = nanoseconds;
    c.essence_flags &= ~0x40u;
  }
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_put_ptp_timestamp(ulvomxf_builder_t* builder, uint32_t seconds, uint32_t nanoseconds) try {
  ULVOMXF_CHECK_ARGS(builder && config(builder));
  // The time is kept in fields beside the header bytes, so no template has to exist yet;
  // putTemplateHeader merges it when a package is written.
  builder->cfg->tpl.ptp_seconds = seconds;
  builder->cfg->tpl.ptp_nanoseconds = nanoseconds;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_put_ptp_timestamp(ulvomxf_file_t* file, uint32_t seconds, uint32_t nanoseconds) try {
  ULVOMXF_CHECK_WRITE_SESSION(file, true);
  file->ws->cfg.tpl.ptp_seconds = seconds;
  file->ws->cfg.tpl.ptp_nanoseconds = nanoseconds;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxfb_put_frame_metadata(ulvomxf_builder_t* builder, const ulvomxf_dynamic_metadata_t* record) try {
  ULVOMXF_CHECK_ARGS(builder && record && config(builder));
  // The record goes into the template, so one has to be built first. This can also trigger
  // calculate, whose error is returned here.
  ulvomxf_status_t st = builderTemplate(builder);
  if (st) return st;
  return ulvomxf_put_frame_metadata_cp(&builder->cfg->tplc, &builder->cfg->tpl, record);
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_put_frame_metadata(ulvomxf_file_t* file, const ulvomxf_dynamic_metadata_t* record) try {
  ULVOMXF_CHECK_WRITE_SESSION(file, record);
  // No build is needed on a file handle, as metadataCreate has already stored a template and its
  // matching configuration in the session.
  ulvomxf_builder_config& c = file->ws->cfg;
  return ulvomxf_put_frame_metadata_cp(&c.tplc, &c.tpl, record);
} ULVOMXF_GUARDED

}  // extern "C"
