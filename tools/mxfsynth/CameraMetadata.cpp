/*
 * Fills a set of library records with fixed camera values and links them into a picture
 * descriptor. The constructor builds all records once, including the variants for core pictures;
 * describe() then attaches those that suit the descriptor's type, while frame() computes per-frame
 * values from the frame number alone. The records hold raw pointers into this object's vectors and
 * strings, so those buffers must stay unchanged after their addresses are taken. Frame lines have
 * to be added before the descriptive items are handed to the library.
 */
#include "CameraMetadata.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <iterator>

namespace DalvTools {

namespace {

void text(const char* value, ulvomxf_utf16_string_t& out) { ulvomxf_cstr_ascii_to_utf16(value, &out); }

void optionalText(const char* value, ulvomxf_opt_utf16_t& out) {
  out.present = 1;
  text(value, out.value);
}

// Stores the address of the JSON text and does not copy it, so the text must outlive the item. The
// payload length leaves out the terminating zero.
void item(ulvomxf_dm_item_t& out, const char* name, const char* json) {
  out.present = 1;
  text(name, out.name);
  text("application/json", out.media_type);
  out.payload = reinterpret_cast<const uint8_t*>(json);
  out.payload_length = static_cast<uint32_t>(std::strlen(json));
}

// The 3D LUT layout label of 16-bit RGB samples.
constexpr uint8_t kLutLayout[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d,
                                    0x0e, 0x17, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00};

}  // namespace

CameraMetadata::CameraMetadata() {
  std::memcpy(clip_.key, ulvomxf_key_clip_subdescriptor.ul, 16);
  ulvomxf_sensor_characteristics_t& sensor = clip_.sensor_characteristics;
  text(kSensorName, sensor.sensor_name);
  sensor.sensor_pixel_pitch = 5.0f;
  sensor.overall_sensor_dimensions = {24.75f, 13.5f};
  sensor.sensor_acquisition_rectangle = {0, 0, 64, 32};

  ulvomxf_color_processing_t& cp = clip_.color_processing;
  cp.white_balance_applied = 1;
  std::memcpy(cp.scene_color_encoding.primaries_and_white_point, ulvomxf_key_ulvo_wide_gamut_3_and_d65_white.ul, 16);
  std::memcpy(cp.scene_color_encoding.transfer_function, ulvomxf_key_ulvo_tonra3.ul, 16);
  for (int i = 0; i < 3; ++i) {
    cp.cdl_slope[i] = kCdlSlope[i];
    cp.cdl_offset[i] = 0.0f;
    cp.cdl_power[i] = 1.0f;
  }
  cp.cdl_saturation = kCdlSaturation;
  optionalText(kLookNote, cp.look_note);

  // Identity LUT, 16-bit samples.
  const uint32_t m = kLutMeshPoints;
  // 17 * 17 * 17 nodes of three 2-byte samples make 29478 bytes.
  lut_.reserve(m * m * m * 6);
  // Red runs fastest and blue slowest. Each node stores its own coordinates as r, g, b, which is
  // what makes the table an identity.
  for (uint32_t b = 0; b < m; ++b)
    for (uint32_t g = 0; g < m; ++g)
      for (uint32_t r = 0; r < m; ++r)
        for (uint32_t v : {r, g, b}) {
          // Maps node 0..16 onto 0..65535, rounding down: node 8 gives 32767 and node 16 gives
          // 65535. The high byte is stored first.
          const uint32_t sample = v * 65535 / (m - 1);
          lut_.push_back(static_cast<uint8_t>(sample >> 8));
          lut_.push_back(static_cast<uint8_t>(sample));
        }
  cp.lut_3d_count = 1;
  ulvomxf_lut3d_t& lut = cp.lut_3ds[0];
  lut.scaling_factor = 1;
  lut.normalization_gain = 1.0f;
  lut.mesh_points_per_channel = kLutMeshPoints;
  // The address is taken only after the last push_back, since growth could move the data.
  lut.lut_3d_data = {static_cast<uint32_t>(lut_.size()), lut_.data()};
  std::memcpy(lut.data_layout, kLutLayout, 16);
  // This is a copy, so a later change of the scene encoding does not reach the LUT by itself;
  // describe() has to assign it again.
  lut.source_color_encoding = cp.scene_color_encoding;
  std::memcpy(lut.target_color_encoding.primaries_and_white_point, ulvomxf_key_itu_r_bt_709_color_primaries.ul, 16);
  std::memcpy(lut.target_color_encoding.transfer_function, ulvomxf_key_itu_r_bt_709_transfer_characteristic.ul, 16);

  std::memcpy(texture_.key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
  texture_.texture_applied = 1;
  texture_.u.gen1.noise_reduction_mode = 1;
  texture_.u.gen1.noise_reduction_strength = {1, kNoiseReductionStrength};
  texture_.u.gen1.image_sharpness = kSharpness;
  texture_.u.gen1.image_detail = kDetail;

  std::memcpy(coreTexture_.key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul, 16);
  coreTexture_.texture_applied = 1;
  coreTexture_.temporal_processing_applied = 1;
  coreTextureData_.assign(std::begin(kCoreTextureData), std::end(kCoreTextureData));
  coreTexture_.u.gen2.texture_data = {static_cast<uint32_t>(coreTextureData_.size()), coreTextureData_.data()};
  coreTableData_.assign(std::begin(kCoreParameterTableData), std::end(kCoreParameterTableData));

  std::memcpy(processing_.key, ulvomxf_key_picture_essence_processing_subdescriptor.ul, 16);

  item(descriptive_.items[0], "Camera Device", kCameraJson);
  item(descriptive_.items[1], "Lens Device", kLensJson);
  item(descriptive_.items[2], "Slate Info", kSlateJson);
  // Slots 0 to 2 are now taken, and addFrameLines() appends at this count.
  descriptive_.count = 3;
}

void CameraMetadata::addFrameLines(const std::vector<ulvomxf_frameline_t>& lines) {
  if (lines.empty()) return;
  if (lines.size() > 3 || descriptive_.count >= ULVOMXF_MAX_DM_ITEMS)
    throw std::invalid_argument("at most three frame lines");
  std::vector<const ulvomxf_frameline_t*> records;
  for (const ulvomxf_frameline_t& line : lines) records.push_back(&line);
  std::string buffer(4096, '\0');
  const ulvomxf_status_t status = ulvomxf_metadata_convert_frameline_to_json(
      "synthetic.fl", records.data(), static_cast<uint32_t>(records.size()), buffer.data(),
      static_cast<uint32_t>(buffer.size()));
  // This converter reports success with a positive status, so zero is refused along with the
  // negative values.
  if (status <= 0) throw std::invalid_argument("frame lines cannot be written (status " + std::to_string(status) + ")");
  // Going through c_str() cuts the 4096-byte buffer at its first zero, so the padding does not
  // become part of the payload. The text is kept in a member because the item only points at it.
  frameLineJson_ = buffer.c_str();
  item(descriptive_.items[descriptive_.count], "Frame Line", frameLineJson_.c_str());
  ++descriptive_.count;
}

// Keeps a processing record the picture source has already attached and fills in only what it
// lacks; some fields are overwritten for core pictures. The descriptor's type and frame sizes must
// be set before this call.
void CameraMetadata::describe(ulvomxf_picture_essence_descriptor& d) {
  if (d.image_essence_processing_subdescriptor == nullptr) d.image_essence_processing_subdescriptor = &processing_;
  ulvomxf_image_essence_processing_subdescriptor_t& p = *d.image_essence_processing_subdescriptor;
  if (p.colorimetric_data_set_identifier[0] == 0)
    std::memcpy(p.colorimetric_data_set_identifier, ulvomxf_key_colorimetric_data_set_k4.ul, 16);
  d.texture_processing_subdescriptor = &texture_;
  if (d.descriptor_type == ULVOMXF_DESCRIPTOR_ULVOCORE) {
    if (p.black_level_offset.present == 0) p.black_level_offset = {1, 256};
    if (p.max_sample_value.present == 0) p.max_sample_value = {1, 4095};
    std::memcpy(p.image_processing_model, ulvomxf_key_image_processing_generation_3.ul, 16);
    optionalText(kCoreMinimumProcessingVersion, p.minimum_required_image_processing_version);
    p.model_parameter_table_count = 1;
    text(kCoreParameterTableName, p.tables[0].name);
    text(kCoreParameterTableVersion, p.tables[0].version);
    p.tables[0].data = {static_cast<uint32_t>(coreTableData_.size()), coreTableData_.data()};
    // The base image is the decoded core picture: the coded frame's own size.
    p.base_image_stored_width = {1, d.stored_width};
    p.base_image_stored_height = {1, d.stored_height};
    p.base_image_sampled_width = {1, d.sampled_width};
    p.base_image_sampled_height = {1, d.sampled_height};
    p.base_image_sampled_x_offset = {1, static_cast<uint32_t>(d.sampled_x_offset)};
    p.base_image_sampled_y_offset = {1, static_cast<uint32_t>(d.sampled_y_offset)};
    // The core pictures are Tonra4 log codes in Wide Gamut 4.
    ulvomxf_color_encoding_t& scene = clip_.color_processing.scene_color_encoding;
    std::memcpy(scene.primaries_and_white_point, ulvomxf_key_ulvo_wide_gamut_4_and_d65_white.ul, 16);
    std::memcpy(scene.transfer_function, ulvomxf_key_ulvo_tonra4.ul, 16);
    // The constructor gave the LUT a copy of the former encoding, so it is renewed here. The
    // change is made in clip_ itself and stays for later calls on this object.
    clip_.color_processing.lut_3ds[0].source_color_encoding = scene;
    d.texture_processing_subdescriptor = &coreTexture_;
  }
  d.clip_subdescriptor = &clip_;
}

// The leading 1 in a pair is its present flag. Frame 3, for example, gets focus 1030, iris 2803,
// exposure index 1100, 5603 K and a tint of about 0.05. The sensor rate stays 25 whatever the
// clip's edit rate is.
ulvomxf_dynamic_metadata_t CameraMetadata::frame(uint64_t n) {
  ulvomxf_dynamic_metadata_t r{};
  r.focus_distance_metric = {1, focusDistance(n)};
  r.linear_iris = {1, linearIris(n)};
  r.exposure_time = {1, 50};
  r.averaged_frames = 1;
  r.exposure_index = exposureIndex(n);
  r.color_temperature = colorTemperature(n);
  r.tint = tint(n);
  r.sensor_sample_rate = {25, 1};
  return r;
}

}  // namespace DalvTools
