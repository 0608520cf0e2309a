// Opens arbitrary bytes as an MXF file, recovers it when it was cut, and addresses every frame and its items
// and every sound stream's channel label; then pushes them to a stream reader twice.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/MemoryFile.h"

// Opens the input through a memory view twice, once allowing recovery and once verifying frames,
// and queries each handle for its frames, footer index, primer entries and channel labels. The
// same bytes then go to a single stream reader in two feeds, with the label queries repeated after
// each. Results are checked where a later step uses them as an offset, a size or a count;
// elsewhere a failed query is simply passed over.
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
  ulvomxf_callbacks_t cb = in.callbacks();
  for (uint32_t options : {ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY,
                           ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_VERIFY_FRAMES}) {
    ulvomxf_status_t status = 0;
    ulvomxf_file_t* file = ulvomxf_open(&cb, options, &status);
    if (!file) continue;
    // Cut recordings go through the recovery scan first.
    if (status == ULVOMXF_RECOVERY_NEEDED) {
      ulvomxf_recovery_t record;
      // The record is not initialized here, so it may be applied only after the attempt has filled
      // it.
      if (ulvomxf_attempt_recovery(file, &record) == 0) ulvomxf_apply_recovery(file, &record);
    }
    // Starts at zero so that a failed query skips the frame loop.
    uint64_t duration = 0;
    ulvomxf_get_clip_duration(file, &duration);
    // The duration comes from the input and can be enormous; the cap bounds the time.
    for (uint64_t f = 0; f < duration && f < 256; ++f) {
      uint64_t offset = 0, cp = 0;
      uint32_t length = 0, cpLength = 0;
      ulvomxf_get_video_frame_span(file, f, &offset, &length);
      ulvomxf_get_audio_frame_span(file, f, 0, &offset, &length);
      ulvomxf_index_data_t index;
      ulvomxf_get_index_data(file, f, &index);
      // The offset is also taken from the input, so it must lie inside the data before it is used
      // to form a pointer.
      if (ulvomxf_get_cp_offset(file, f, &cp) == 0 && ulvomxf_get_cp_length(file, f, &cpLength) == 0 && cp < size) {
        // Clips the package to the bytes present: with size 1000, cp 900 and cpLength 300, n is
        // 100. Comparing with size - cp avoids a sum that could wrap.
        const size_t n = cpLength < size - cp ? cpLength : size - cp;
        // Copied at its exact length, so a read beyond the package leaves the allocation instead
        // of landing in the rest of the input.
        std::vector<uint8_t> bytes(data + cp, data + cp + n);
        ulvomxf_cp_data_t d{};
        d.cp.data = bytes.data();
        d.cp.size = static_cast<uint32_t>(n);
        d.cp_length = static_cast<uint32_t>(n);
        ulvomxf_get_cp_data(file, f, &d);
        ulvomxf_region_t r{bytes.data(), n};
        uint8_t valid;
        uint32_t s, ns;
        ulvomxf_read_ptp_timestamp(file, &r, &valid, &s, &ns);
      }
    }
    uint32_t count = 0;
    // The test for a nonzero count matters: with 0, count - 1 would wrap to 4294967295.
    if (ulvomxf_get_footer_index_segment_count(file, &count) == 0 && count) {
      ulvomxf_footer_index_segment_t seg;
      ulvomxf_get_footer_index_segment(file, count - 1, &seg);
    }
    uint8_t labels[8][16];
    ulvomxf_unknown_primer_pack_entries(file, labels, 8, &count);
    // Every sound stream's channel label, and one past the last.
    uint32_t video = 0, audio = 0, data_streams = 0;
    // With audio = 2 the loop asks for streams 0, 1 and 2. The cap of 64 holds when the input
    // claims a huge number.
    if (ulvomxf_get_stream_counts(file, &video, &audio, &data_streams) == 0)
      for (uint32_t s = 0; s <= audio && s < 64; ++s) {
        ulvomxf_sound_channel_label_t label;
        int present = 0;
        ulvomxf_sound_channel_label_get(file, s, &label, &present);
      }
    ulvomxf_close(file);
  }
  // The same bytes pushed to a stream reader: a header refused, then the bytes again, each stream's label.
  ulvomxf_callbacks_t scb{};
  // Bytes arrive through ulvomxf_stream_feed, so no read callback is set. Frames are accepted and
  // dropped.
  scb.stream_frame = [](const void*, void*) { return 0; };
  ulvomxf_status_t status = 0;
  if (ulvomxf_file_t* stream = ulvomxf_stream_init(&scb, ULVOMXF_OPEN_LENIENT, &status)) {
    std::vector<uint8_t> copy(data, data + size);
    // Both passes use the same handle, so the second feed meets whatever state the first one left.
    // Empty input skips the feeding.
    for (int pass = 0; pass < 2 && !copy.empty(); ++pass) {
      ulvomxf_media_buffer_t b{};
      b.data = copy.data();
      // The size field has 32 bits; clamping keeps a larger input from wrapping to a small number.
      b.size = static_cast<uint32_t>(copy.size() < UINT32_MAX ? copy.size() : UINT32_MAX);
      ulvomxf_stream_feed(stream, &b, b.size);
      uint32_t video = 0, audio = 0, data_streams = 0;
      if (ulvomxf_get_stream_counts(stream, &video, &audio, &data_streams) == 0)
        for (uint32_t s = 0; s <= audio && s < 64; ++s) {
          ulvomxf_sound_channel_label_t label;
          int present = 0;
          ulvomxf_sound_channel_label_get(stream, s, &label, &present);
        }
      uint32_t identifications = 0;
      ulvomxf_get_number_of_identifications(stream, &identifications);
    }
    ulvomxf_close(stream);
  }
  return 0;
}
