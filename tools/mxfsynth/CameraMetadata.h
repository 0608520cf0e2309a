#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ulvomxf/ulvomxf.h"

// Camera metadata written straight into the MXF library's records, so a reader's result can be checked
// against these values without the clip library's conversions: a clip sub-descriptor (sensor, CDL, look
// note, one 17-point 3D LUT, Tonra3 scene encoding), a Gen1 texture sub-descriptor, Camera, Lens and Slate
// items as fixed JSON, and per-frame focus, iris, exposure index, white balance and PTP time.
// A ULVOCORE clip is described as the camera records its core pictures instead: Tonra4 in Wide Gamut 4,
// a Gen2 texture sub-descriptor (temporal processing applied in camera), image processing generation 3
// with its minimum required version and one model parameter table, and a base image of the coded size.
namespace DalvTools {

class CameraMetadata {
 public:
  static constexpr uint16_t kLutMeshPoints = 17;
  static constexpr const char* kSensorName = "ULVO S35 synthetic";
  static constexpr const char* kLookNote = "synthetic look";
  // A near-neutral grade: the pictures show a neutral scene, so the clip's look must keep greys grey; the
  // channels still differ so that a reader's channel order shows.
  static constexpr float kCdlSlope[3] = {1.0f, 0.995f, 1.005f};
  static constexpr float kCdlSaturation = 1.25f;
  static constexpr const char* kCameraJson =
      "{\"cameraModel\":\"ULVO SYNTH\",\"cameraSerialNumber\":\"4711\",\"cameraSoftwarePackageName\":\"1.2.3\"}";
  static constexpr const char* kLensJson = "{\"lensModel\":\"Prime 35\",\"lensSerialNumber\":\"L-35\"}";
  static constexpr const char* kSlateJson =
      "{\"cameraIndex\":\"A\",\"circleTake\":false,\"clipName\":\"A001C002\",\"clipNumber\":2,\"scene\":\"12\","
      "\"take\":\"3\"}";
  static constexpr float kNoiseReductionStrength = 0.5f;
  static constexpr float kSharpness = 0.25f;
  static constexpr float kDetail = 1.5f;
  static constexpr const char* kCoreMinimumProcessingVersion = "3.0.0";
  static constexpr const char* kCoreParameterTableName = "synthetic core model";
  static constexpr const char* kCoreParameterTableVersion = "1.0";
  static constexpr uint8_t kCoreParameterTableData[8] = {0x55, 0x43, 0x53, 0x54, 0x00, 0x01, 0x00, 0x00};
  static constexpr uint8_t kCoreTextureData[4] = {0x01, 0x02, 0x03, 0x04};

  // Per-frame values of frame n.
  static uint32_t focusDistance(uint64_t n) { return 1000 + static_cast<uint32_t>(n) * 10; }
  static uint32_t linearIris(uint64_t n) { return 2800 + static_cast<uint32_t>(n); }
  static uint32_t exposureIndex(uint64_t n) { return 800 + static_cast<uint32_t>(n) * 100; }
  // The mosaic is drawn for the sensor's white near 5600 K without tint: the white balance keeps close to it
  // over any clip length, varying a little from frame to frame.
  static uint16_t colorTemperature(uint64_t n) { return static_cast<uint16_t>(5600 + n % 8); }
  static float tint(uint64_t n) { return static_cast<float>(n % 5) * 0.05f - 0.1f; }
  static uint32_t ptpSeconds(uint64_t n) { return 1700000000u + static_cast<uint32_t>(n / 25); }
  static uint32_t ptpNanoseconds(uint64_t n) { return static_cast<uint32_t>(n % 25) * 40000000u; }

  CameraMetadata();
  CameraMetadata(const CameraMetadata&) = delete;
  CameraMetadata& operator=(const CameraMetadata&) = delete;

  // Points the descriptor at the sub-descriptors (a processing sub-descriptor is added when it has none);
  // they live as long as this object.
  void describe(ulvomxf_picture_essence_descriptor& descriptor);
  const ulvomxf_descriptive_metadata_t& descriptive() const { return descriptive_; }
  // Adds a Frame Line item holding these rectangles (usage: the first master, the others aux); at most
  // three. Throws std::invalid_argument for more or for a name that does not fit.
  void addFrameLines(const std::vector<ulvomxf_frameline_t>& lines);
  static ulvomxf_dynamic_metadata_t frame(uint64_t n);

 private:
  ulvomxf_clip_subdescriptor_t clip_{};
  ulvomxf_texture_processing_subdescriptor_t texture_{};
  ulvomxf_texture_processing_subdescriptor_t coreTexture_{};
  ulvomxf_image_essence_processing_subdescriptor_t processing_{};
  std::vector<uint8_t> coreTableData_;
  std::vector<uint8_t> coreTextureData_;
  std::string frameLineJson_;
  ulvomxf_descriptive_metadata_t descriptive_{};
  std::vector<uint8_t> lut_;
};

}  // namespace DalvTools
