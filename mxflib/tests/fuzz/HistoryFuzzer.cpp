// Opens arbitrary bytes as an MXF file and carries its metadata history into a new file: the adopted
// identification and colour processing sets are rewritten to the new file's tags and written out.
#include <cstdint>
#include <cstring>

#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/MemoryFile.h"

namespace {

// Carries the metadata history of an opened input into a newly built file whose bytes are thrown
// away. The entry point opens the input as the source, sets up a builder, adopts the source's
// history, then creates, starts and finalizes a clip without frames. This pointer tells the write
// callback which handle to report finished buffers to, and it is set just around start and
// finalize.
ulvomxf_file_t* g_writing = nullptr;

// The new file goes nowhere; its buffers are released at once.
int64_t discard(ulvomxf_media_buffer_t*, uint64_t, const ulvomxf_file_position_t*, uint64_t length, void*,
                ulvomxf_media_buffer_t* completion) {
  // Without this report the library would go on treating the buffer as in use.
  if (completion && g_writing) ulvomxf_notify_write_done(g_writing, completion);
  return static_cast<int64_t>(length);
}

// A constant value keeps runs repeatable: the same input gives the same identifiers.
void uuid(uint8_t u[16]) { memset(u, 0x5A, 16); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    ulvomxf_log_init(0, [](const char*, unsigned) {});
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
    return true;
  }();
  (void)ready;
  mxfsupport::MemoryView in{data, size};
  ulvomxf_callbacks_t rcb = in.callbacks();
  ulvomxf_status_t status = 0;
  ulvomxf_file_t* source = ulvomxf_open(&rcb, ULVOMXF_OPEN_LENIENT, &status);
  if (!source) return 0;
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  if (!b) {
    ulvomxf_close(source);
    return 0;
  }
  ulvomxf_callbacks_t cb{};
  cb.write = discard;
  cb.generate_uuid = uuid;
  cb.min_io = 1;
  const ulvomxf_alignments_t al{512, 4096, 0x14, 0, 1, 1};
  ulvomxf_identification_t id{};
  ulvomxf_cstr_ascii_to_utf16("ULVO", &id.company_name);
  ulvomxf_picture_essence_descriptor picture{};
  memcpy(picture.picture_essence_coding, ulvomxf_key_prores_picture_coding_422.ul, 16);
  picture.sample_rate = {25, 1};
  picture.stored_width = picture.sampled_width = picture.display_width = 64;
  picture.stored_height = picture.sampled_height = picture.display_height = 48;
  // 64 x 48 reduces to 4:3, so the ratio agrees with square pixels.
  picture.aspect_ratio = {4, 3};
  ulvomxfb_callbacks(b, &cb);
  ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SEGMENTED);
  ulvomxfb_constraints_alignments_set(b, &al);
  ulvomxfb_identification_set_set(b, &id);
  ulvomxfb_metadata_variants_set(b, 1, 0);
  ulvomxfb_picture_essence_descriptor_set(b, &picture);
  ulvomxfb_vbe_data_set(b, 100000000, 0);
  // Adoption needs the source still open and comes before the trigger that ends configuration. If
  // either fails, no file is created and just the cleanup runs.
  if (ulvomxfb_adopt_metadata_history(b, source) == 0 && ulvomxfb_essence_configuration_done_trigger(b) == 0) {
    uint8_t umid[32] = {};
    ulvomxf_fill_umid_smpte_header(umid);
    ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &status);
    if (f) {
      // The handle exists only once ulvomxf_file_create has returned, so the callback cannot know
      // it earlier. It is cleared before the close so that no stale handle is left for the next
      // input.
      g_writing = f;
      if (ulvomxf_start_clip(f, 0) == 0) ulvomxf_finalize_clip(f, nullptr);
      g_writing = nullptr;
      ulvomxf_close(f);
    }
  }
  ulvomxf_builder_destroy(b);
  ulvomxf_close(source);
  return 0;
}
