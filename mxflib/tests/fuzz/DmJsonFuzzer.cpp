// Drives every descriptive-set JSON reader, then writes what was read back out.
#include <cstdint>
#include <cstring>

#include "ulvomxf/dm_json.h"

// Gives the same input as JSON text to one reader after another, one for each metadata type. When
// a reader returns 0, its struct goes straight to the matching writer, so the writers see the
// values the readers accept. Output text is dropped and a refused input does not stop the readers
// that follow.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initializer runs once per process, so the silent log callback is installed before the
  // first input and not again.
  static const bool quiet = [] {
    ulvomxf_log_init(0, [](const char*, unsigned) {});
    return true;
  }();
  (void)quiet;
  // Bounds the time spent on one input and keeps the narrowing to uint32_t below lossless.
  if (size > 65536) return 0;
  // The input has no terminating zero, so its length n must go along to each reader.
  const char* json = reinterpret_cast<const char*>(data);
  const uint32_t n = static_cast<uint32_t>(size);
  // Shared by all the writers; each one overwrites the text of the one before.
  static char out[16384];

  ulvomxf_dev_info_t dev{};
  if (ulvomxf_metadata_convert_dev_info_from_json(&dev, json, n) == 0) ulvomxf_metadata_convert_dev_info_to_json(&dev, out, sizeof out);
  ulvomxf_lensdata_t lens{};
  if (ulvomxf_metadata_convert_lensdata_from_json(&lens, json, n) == 0) ulvomxf_metadata_convert_lensdata_to_json(&lens, out, sizeof out);
  ulvomxf_lensconverter_t conv{};
  if (ulvomxf_metadata_convert_lensconverter_from_json(&conv, json, n) == 0)
    ulvomxf_metadata_convert_lensconverter_to_json(&conv, out, sizeof out);
  ulvomxf_rec_slate_t slate{};
  if (ulvomxf_metadata_convert_rec_slate_from_json(&slate, json, n) == 0) ulvomxf_metadata_convert_rec_slate_to_json(&slate, out, sizeof out);
  ulvomxf_rec_medium_t medium{};
  if (ulvomxf_metadata_convert_rec_medium_from_json(&medium, json, n) == 0)
    ulvomxf_metadata_convert_rec_medium_to_json(&medium, out, sizeof out);
  ulvomxf_look_video_param_t look{};
  if (ulvomxf_metadata_convert_look_video_param_from_json(&look, json, n) == 0)
    ulvomxf_metadata_convert_look_video_param_to_json(&look, out, sizeof out);
  ulvomxf_ancillary_device_t anc{};
  if (ulvomxf_metadata_convert_ancillary_device_from_json(&anc, json, n) == 0)
    ulvomxf_metadata_convert_ancillary_device_to_json(&anc, out, sizeof out);
  ulvomxf_lut_design_data_t lut{};
  if (ulvomxf_metadata_convert_lut_design_data_from_json(&lut, json, n) == 0)
    ulvomxf_metadata_convert_lut_design_data_to_json(&lut, out, sizeof out);
  // Runs whether or not the parse succeeded, which is why lut starts zeroed. It must stay after
  // the writer, which still reads lut.
  ulvomxf_metadata_convert_lut_design_data_from_json_free(&lut);
  char name[64] = "";
  ulvomxf_frameline_t lines[3];
  ulvomxf_frameline_t* ptrs[3] = {&lines[0], &lines[1], &lines[2]};
  uint32_t count = 0;
  // ptrs has three entries, so a larger count must not reach the writer.
  if (ulvomxf_metadata_convert_frameline_from_json(name, sizeof name, ptrs, 3, &count, json, n) == 0 && count <= 3)
    ulvomxf_metadata_convert_frameline_to_json(name, ptrs, count, out, sizeof out);
  return 0;
}
