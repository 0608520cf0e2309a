#pragma once

#include "DalvLib/Json.h"
#include "DalvLib/Metadata/UlvoFileHeaderV3.h"

#include <cstdint>
#include <string>
#include <vector>

// Synthetic single-frame raw files (".qrv"): a header made from a description, the sensor's Bayer mosaic
// of a colour chart moving with the frame number (exposed and white-balanced as the header records, so
// that decoding at the recorded values gives back the chart), stored in the picture coding of the
// header's data type, and optionally a look LUT block behind the image data.
// Vrx frames (".qrx") are the same frames packed as 12-bit reverse samples and encoded by the codec library.
// Every frame records the CRC-32C of its stored image: the checksum field, for Vrx the secondary one.
namespace DalvTools {

struct QrvFrameDescription {
    std::uint32_t width = 64;
    std::uint32_t height = 32;
    std::uint32_t cameraType = 2;
    std::uint32_t dataType = 1;
    std::uint32_t colorOrder = 0x52474742; // "RGGB"
    std::uint32_t colorimetry = 0x02010001;
    std::uint32_t projectRateMilli = 24000;
    std::uint32_t sensorRateMilli = 24000;
    std::uint32_t exposureTimeMicro = 20833;
    std::uint32_t startFrame = 0;
    std::uint32_t exposureIndex = 800;
    std::uint32_t colorTemperature = 5600;
    float tint = 0.0f;
    float squeeze = 1.0f;
    std::uint32_t serialNumber = 1234;
    std::string cameraModel = "NORDA";
    std::string softwareVersion = "CAM_7.1a:1234";
    std::string clipName = "A001C002_230101_A1B2";
    std::string reelName = "A001_AB12";
    std::string scene;
    std::string take;
    std::string lookFileName;
    bool withLookLut = false;
    bool vrx = false;
};

// Reads the members present in a JSON object; unknown members fail with std::runtime_error.
QrvFrameDescription descriptionFromJson(const DalvLib::json& description);

// The image data size is left unrecorded: makeFrameFile records it with the stored image.
DalvLib::UlvoFileHeaderV3 makeHeader(const QrvFrameDescription& description, std::uint64_t frame);
// width x height samples as 16-bit little-endian values, at the depth they are stored at: 13 bits for
// raw frames of data type 0x44, else 12 bits.
std::vector<std::uint8_t> makeMosaic(const QrvFrameDescription& description, std::uint64_t frame);
// The mosaic in the stored layout of the header's data type (1 12-bit, 0x42 12-bit reverse, 0x44 13-bit);
// throws std::runtime_error when the size does not fit that layout.
std::vector<std::uint8_t> makeRawImage(const QrvFrameDescription& description, std::uint64_t frame);
// A valid look LUT block (identity-like 33^3 LUT) with a design data chunk and a look note.
std::vector<std::uint8_t> makeLookLut();
// Pairs of 12-bit samples (16-bit little-endian in) in three bytes, least significant bit first.
std::vector<std::uint8_t> packReverse12(const std::vector<std::uint8_t>& mosaic);
// Header, image data and (when asked) the look LUT block, with their offsets and sizes in the header.
// Throws std::runtime_error when the codec refuses a Vrx frame.
std::vector<std::uint8_t> makeFrameFile(const QrvFrameDescription& description, std::uint64_t frame);
// <clipName>.<counter, 7 digits>.qrv (or .qrx).
std::string frameFileName(const QrvFrameDescription& description, std::uint64_t counter);

// Writes frames <folder>/frameFileName(frame + startFrame); throws std::runtime_error.
void writeClip(const std::string& folder, const QrvFrameDescription& description, std::uint64_t frameCount);

} // namespace DalvTools
