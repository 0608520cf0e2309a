// Drives the legacy conversions over arbitrary header, block and LUT container bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ulvomxf/legacy.h"

// Runs the legacy conversions on one input, taken in turn as a frame-file header, a per-frame
// block, look data and a LUT container. Results are fed back the other way: header to descriptor
// to header, block to dynamic metadata to block, LUT to samples to container. A reverse step for
// the header or the LUT runs only if its forward step returned 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    ulvomxf_log_init(0, [](const char*, unsigned) {});
    return true;
  }();
  (void)quiet;
  // The frame-file header and the per-frame block have fixed sizes; missing bytes are "not recorded".
  std::vector<uint8_t> header(ULVOMXF_LEGACY_HEADER_SIZE, 0xFF);
  memcpy(header.data(), data, size < header.size() ? size : header.size());
  std::vector<uint8_t> block(ULVOMXF_LEGACY_FRAME_BLOCK_SIZE, 0xFF);
  // Also copied from the start of the input, so the header and the block begin with the same
  // bytes.
  memcpy(block.data(), data, size < block.size() ? size : block.size());

  ulvomxf_image_essence_processing_subdescriptor_t proc{};
  ulvomxf_texture_processing_subdescriptor_t tex{};
  static ulvomxf_clip_subdescriptor_t clip;
  // The object is static, so it would otherwise keep values from the previous input.
  memset(&clip, 0, sizeof clip);
  ulvomxf_picture_essence_descriptor d{};
  d.image_essence_processing_subdescriptor = &proc;
  d.texture_processing_subdescriptor = &tex;
  d.clip_subdescriptor = &clip;
  // The lowest bit of the input size picks the flag, so inputs of odd and even length take
  // different settings.
  if (ulvomxf_4k_to_rdd55_descriptor(header.data(), size & 1, &d) == 0) {
    ulvomxf_rational_t ar;
    if (ulvomxf_aspect_ratio_from_4k_legacy(header.data(), &ar) == 0) {
      d.aspect_ratio = {static_cast<int32_t>(ar.numerator), static_cast<int32_t>(ar.denominator)};
    }
    std::vector<uint8_t> out(ULVOMXF_LEGACY_HEADER_SIZE, 0);
    ulvomxf_rdd55_descriptor_to_4k(&d, out.data());
  }
  ulvomxf_dynamic_metadata_t r;
  // The second bit of the size picks this flag. It arrives as 2 rather than 1: size 7 gives 2,
  // size 5 gives 0.
  ulvomxf_dynmeta_legacy_to_dynmeta(block.data(), &r, 1, size & 2);
  ulvomxf_add_4k_legacy_to_dynmeta(header.data(), &r);
  // Overwrites block, so the overlay below works with the converted block and not the input's.
  ulvomxf_dynmeta_to_dynmeta_legacy(&r, block.data());
  ulvomxf_overlay_dynamic_metadata(header.data(), block.data());

  std::vector<uint8_t> copy(data, data + size);
  ulvomxf_color_processing_t cp{};
  ulvomxf_look_file_information_to_rdd55(copy.data(), static_cast<uint32_t>(copy.size()), &cp);
  // Room for 17 x 17 x 17 mesh points of 6 bytes each, 29478 bytes. The size goes into lut_3d_data
  // with the pointer to tell the converter its limit.
  std::vector<uint8_t> samples(6 * 17 * 17 * 17);
  ulvomxf_lut3d_t lut{};
  lut.lut_3d_data = {static_cast<uint32_t>(samples.size()), samples.data()};
  ulvomxf_color_encoding_t source{};
  if (ulvomxf_lut3d_legacy_to_rdd55(copy.data(), copy.size(), 1, &source, &lut) == 0) {
    // Sized from the mesh count that the conversion above reported.
    std::vector<uint8_t> container(ulvomxf_ulvo_lut_container_size(lut.mesh_points_per_channel, 48));
    uint32_t index;
    ulvomxf_lut3d_rdd55_to_legacy(&lut, &index, container.data(), container.size());
  }
  return 0;
}
