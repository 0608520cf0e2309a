// Header-metadata sets of the clip metadata: the static DM track with its DM segment, the clip
// descriptive metadata framework with one set per descriptive metadata item, and the identification
// sets of adopted earlier generations.
#include <cstring>

#include "core/Bytes.h"
#include "write/SetWriterItems.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/setwriter.h"

using namespace ulvomxf;

namespace {

// Writes the header-metadata sets that describe a clip: the identifications, the static metadata
// track and its segment, and the framework with one set per metadata item. A set that refers to
// another takes a number from the shared uid_counter, writes the UID made from it, and pushes the
// target set with the same number onto the file's write stack. The pushed context tells the
// target's writer which record to use. The identifications are written directly, with fixed
// numbers, and set the counter for the sets that follow. Writers return the bytes they added or a
// negative status.
#define WRITE(expr)            \
  do {                         \
    const int64_t r_ = (expr); \
    if (r_ < 0) return r_;     \
  } while (0)

// Item context of a descriptive metadata set or an adopted identification: the index of its record.
struct IndexContext {
  // Position in the descriptive metadata items or in the adopted identifications, depending on
  // which writer receives it.
  uint32_t index;
  uint8_t padding[52];
};
// push copies exactly sizeof(IndexContext) bytes and indexOf reads as many back. Should the
// context size change, the padding has to follow, and this stops the build until it does.
static_assert(sizeof(IndexContext) == ULVOMXF_ITEM_CONTEXT_SIZE);

// Copies the bytes out instead of casting, so the context needs no particular alignment. A null
// context gives index 0.
IndexContext indexOf(const void* context) {
  IndexContext c{};
  if (context) memcpy(&c, context, sizeof c);
  return c;
}

const ulvomxf_descriptive_metadata_t* dmOf(const ulvomxf_file_t* f) { return f->ws ? &f->ws->cfg.dm : nullptr; }

// The clip descriptive metadata set written with 4-byte BER local lengths (key byte 5 = 0x13).
const ulvomxf_key_t& berCdmdKey() {
  // Built once on first use and kept for the whole run, because a stack entry stores the address
  // of its key. Apart from byte 5 it is a full copy of the ordinary key.
  static const ulvomxf_key_t key = [] {
    ulvomxf_key_t k = ulvomxf_key_clip_descriptive_metadata;
    k.ul[5] = 0x13;
    return k;
  }();
  return key;
}

// The context is copied into the entry and may be a local variable, but the key is kept by address
// and must outlive the entry. `size` must not exceed the item context of the entry.
ulvomxf_status_t push(ulvomxf_file_t* file, const ulvomxf_key_t& key, int64_t offset, const void* context, size_t size) {
  ulvomxf_write_stack_entry_t e{};
  e.key = &key;
  e.instance_selector = static_cast<uint64_t>(offset);
  memcpy(e.item_context, context, size);
  return ulvomxf_write_stack_push(file, &e);
}

// Declared ahead because the key below stores its address, while the definition comes later.
int64_t adoptedIdentification(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context);

// The identification set key with the writer of an adopted record.
const ulvomxf_key_t& adoptedIdentificationKey() {
  static const ulvomxf_key_t key = [] {
    ulvomxf_key_t k = ulvomxf_key_identification_set;
    k.writer = adoptedIdentification;
    return k;
  }();
  return key;
}

// Packs the five numbers into ten bytes, two for each with the high byte first. 1.2.3.4.5 becomes
// 00 01 00 02 00 03 00 04 00 05.
int64_t version5(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, const ulvomxf_product_version_t& v) {
  uint8_t bytes[10];
  const uint16_t n[5] = {v.major, v.minor, v.patch, v.build, v.release};
  for (int i = 0; i < 5; ++i) putBe16(bytes + 2 * i, n[i]);
  return ulvomxf_add_local_tag_bin(file, b, &key, 0, bytes, 10);
}

// An earlier generation's identification keeps its own generation UID and texts.
int64_t adoptedIdentification(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && file->ws);
  const IndexContext c = indexOf(context);
  const ulvomxf_identification_list_t& list = file->ws->cfg.adopted;
  // An index equal to the count is already out of range. This also rejects every index when
  // nothing was adopted.
  if (c.index >= list.count) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index out of bounds", "ulvomxf_write_id");
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  const ulvomxf_identification_t& id = list.sets[c.index];
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_this_generation_uid, 0, id.this_generation_uid, 16));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_company_name, 0, id.company_name.data, id.company_name.length));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_application_name, 0, id.product_name.data, id.product_name.length));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_application_version_string, 0, id.version_string.data,
                                  id.version_string.length));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_product_uid, 0, id.product_uid, 16));
  if (id.product_version_present) WRITE(version5(file, b, ulvomxf_key_application_version_number, id.product_version));
  if (id.toolkit_version_present) WRITE(version5(file, b, ulvomxf_key_toolkit_version, id.toolkit_version));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_modification_date, 0, id.modification_date, 8));
  // The cursor's movement is the size of the set's items, so an omitted version needs no separate
  // accounting.
  return static_cast<int64_t>(b->data - before);
}

}  // namespace

namespace ulvomxf::writer {

// Writes the history identifications, then the adopted ones, then this file's own, and returns
// their total bytes. The adopted sets and the own set take numbers in steps of 2 starting at 7.
// With two adopted records these are 7, 9 and 11, and the counter continues at 13.
int64_t writeIdentifications(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m) {
  const uint32_t n = f->ws ? f->ws->cfg.adopted.count : 0;
  int64_t total = f->ws ? writeHistoryIdentifications(f, m) : 0;
  if (total < 0) return total;
  for (uint32_t i = 0; i < n; ++i) {
    IndexContext c{};
    c.index = i;
    const int64_t r = ulvomxf_write_generic_structure(f, m, &adoptedIdentificationKey(), 7 + 2 * int64_t{i}, &c);
    if (r < 0) return r;
    total += r;
  }
  const int64_t r = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_identification_set, 7 + 2 * int64_t{n}, nullptr);
  if (r < 0) return r;
  // Set only after all identifications succeeded. Sets that later draw from the counter get higher
  // numbers than the ones used here, so it must not be advanced before this call.
  f->wr.uid_counter = 9 + 2 * n;
  return total + r;
}

}  // namespace ulvomxf::writer

extern "C" {

// Decides for the set as a whole whether two-byte lengths suffice. A name of 10, a media type of
// 20 and a payload of 65473 add up to 65535 with the fixed 32, which still fits; one more byte
// switches to BER. The sum is 64 bits wide, so large lengths cannot wrap.
int ulvomxf_cdmd_needs_ber_encoding(const ulvomxf_dm_item_t* item) {
  if (!item) return 0;
  uint64_t n = uint64_t{item->name.length} + item->media_type.length + item->payload_length + 32;
  if (item->schema_uri_present) n += uint64_t{item->schema_uri.length} + 4;
  return n > 0xFFFF;
}

int64_t ulvomxf_write_cdmf(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_descriptive_metadata_t* dm = dmOf(file);
  // Without a writer state, or with more items than the arrays below can hold, the framework is
  // written with no references.
  const uint32_t count = dm && dm->count <= ULVOMXF_MAX_DM_ITEMS ? dm->count : 0;
  uint8_t uids[ULVOMXF_MAX_DM_ITEMS][16] = {};
  int64_t offsets[ULVOMXF_MAX_DM_ITEMS];
  for (uint32_t i = 0; i < count; ++i) {
    // All numbers are drawn before any set is pushed, so the items have consecutive ones. The same
    // value goes into the reference here and into the stack entry below.
    offsets[i] = file->wr.uid_counter++;
    ulvomxf_status_t st = ulvomxf_write_uid(file, uids[i], offsets[i]);
    if (st) return st;
  }
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_descriptive_metadata, 0, count, 16, uids));
  // Pushed last first, so the sets follow in item order.
  for (uint32_t i = count; i-- > 0;) {
    IndexContext c{};
    c.index = i;
    // ulvomxf_write_cdmd calls the same test to pick its length format. Key and lengths must
    // agree, so the item may not change between the two calls.
    const ulvomxf_key_t& key =
        ulvomxf_cdmd_needs_ber_encoding(&dm->items[i]) ? berCdmdKey() : ulvomxf_key_clip_descriptive_metadata;
    ulvomxf_status_t st = push(file, key, offsets[i], &c, sizeof c);
    if (st) return st;
  }
  return static_cast<int64_t>(b->data - before);
}

int64_t ulvomxf_write_cdmd(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_descriptive_metadata_t* dm = dmOf(file);
  const IndexContext c = indexOf(context);
  // The index arrives through the stack entry, so it is checked again against both the item count
  // and the limit.
  if (!dm || c.index >= dm->count || c.index >= ULVOMXF_MAX_DM_ITEMS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index out of bounds", __func__);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  const ulvomxf_dm_item_t& item = dm->items[c.index];
  const int ber = ulvomxf_cdmd_needs_ber_encoding(&item);
  // A null payload is accepted only with length 0, in which case an empty payload item is still
  // written.
  if (item.payload_length && !item.payload) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_descriptive_metadata_name, ber, item.name.data, item.name.length));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_descriptive_metadata_media_type, ber, item.media_type.data,
                                  item.media_type.length));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_descriptive_metadata_payload, ber, item.payload, item.payload_length));
  if (item.schema_uri_present)
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_descriptive_metadata_schema_uri, ber, item.schema_uri.data,
                                    item.schema_uri.length));
  return static_cast<int64_t>(b->data - before);
}

int64_t ulvomxf_write_smst(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && context);
  ulvomxf_track_context_t c{};
  // A local copy is used for the fields and handed on unchanged to the sequence, which thereby
  // receives the same track values.
  memcpy(&c, context, sizeof c);
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_generic_track_id, 0, &c.track_id));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_generic_track_number, 0, &c.track_number));
  const int64_t offset = file->wr.uid_counter++;
  uint8_t uid[16];
  ulvomxf_status_t st = ulvomxf_write_uid(file, uid, offset);
  if (st) return st;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_generic_track_sequence, 0, uid, 16));
  // Pushed after the reference is written, with the same offset, so the sequence set can be
  // matched to it.
  if ((st = push(file, ulvomxf_key_generic_sequence, offset, &c, sizeof c))) return st;
  return static_cast<int64_t>(b->data - before);
}

// Writes the data definition for every track kind, and a framework reference for the two
// descriptive metadata kinds only. Those branches differ just in the framework key they push. A
// null context is read as a zeroed one.
int64_t ulvomxf_write_smds(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  ulvomxf_track_context_t c{};
  if (context) memcpy(&c, context, sizeof c);
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_structural_component_data_definition, 0,
                                  ulvomxf_key_descriptive_metadata_track_data_definition_label.ul, 16));
  // The DM track of the clip metadata names the clip descriptive metadata framework.
  if (c.kind == ULVOMXF_TRACK_KIND_DM) {
    const int64_t offset = file->wr.uid_counter++;
    uint8_t uid[16];
    ulvomxf_status_t st = ulvomxf_write_uid(file, uid, offset);
    if (st) return st;
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_descriptive_metadata_framework, 0, uid, 16));
    // The framework has no record to select, so it gets index 0. The item indexes are assigned
    // later by ulvomxf_write_cdmf.
    const IndexContext none{};
    if ((st = push(file, ulvomxf_key_clip_descriptive_metadata_framework, offset, &none, sizeof none))) return st;
  } else if (c.kind == ULVOMXF_TRACK_KIND_LIVE_DM) {
    const int64_t offset = file->wr.uid_counter++;
    uint8_t uid[16];
    ulvomxf_status_t st = ulvomxf_write_uid(file, uid, offset);
    if (st) return st;
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_descriptive_metadata_framework, 0, uid, 16));
    const IndexContext none{};
    if ((st = push(file, ulvomxf_key_mxf_live_descriptive_metadata_framework_set, offset, &none, sizeof none))) return st;
  }
  return static_cast<int64_t>(b->data - before);
}

}  // extern "C"
