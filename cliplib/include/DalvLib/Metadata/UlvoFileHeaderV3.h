/*
 * Gives byte-exact access to a raw frame-file header through a table of offsets and one fixed byte
 * array. The table holds no types or lengths, so the caller has to pair each offset with the
 * accessor and text width that fit the field. Number reads go through u16 or u32, which assemble
 * values byte by byte, so neither the host's byte order nor a field's alignment matters. An
 * unrecorded field still reads as a number, so recorded16 or recorded32 has to be asked before its
 * value is used.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace DalvLib {

// Byte offsets of the header's fields: the one table for the converters, the frame-file source and
// the frame generator.
namespace V3HeaderField {
// Unscoped, so an entry passes as an offset without a cast and can be added to: kCdlSlope + 4 is
// the second 32-bit value from 256.
enum Offset : std::size_t {
    kMagic = 0, kByteOrder = 4, kHeaderSize = 8, kVersion = 12,
    kWidth = 20, kHeight = 24, kDataType = 28,
    kActiveLeft = 36, kActiveTop = 40, kActiveWidth = 44, kActiveHeight = 48,
    kFullLeft = 52, kFullTop = 56, kFullWidth = 60, kFullHeight = 64,
    kImageDataOffset = 68, kImageDataSize = 72, kAcqLeft = 76, kAcqTop = 78, kContentVersion = 88,
    kColorTemperature = 92, kTint = 96, kExposureIndex = 116,
    kSharpness = 192, kSqueeze = 196, kMirroring = 200, kLookFileName = 204, kProcessingGen = 236,
    kLookLutOffset = 240, kLookLutSize = 244, kCdlSaturation = 252, kCdlSlope = 256, kCdlOffset = 268, kCdlPower = 280,
    kChecksumType = 308, kChecksum = 312, kColorOrder = 316, kColorimetry = 320,
    kSecondaryChecksum = 336, kSecondaryMarker = 340, kCameraType = 356, kBuildNumber = 364,
    kSerialNumber = 368, kCameraIndex = 376, kDate = 380, kTime = 384, kExposureTime = 396,
    // 570 and 574 are not multiples of 4, so reading them through a 32-bit pointer could be a
    // misaligned access.
    kSensorRate = 416, kStartFrame = 428, kProjectRate = 432, kPtpSeconds = 570, kPtpNanos = 574,
    kMediumSerialText = 584, kMediumSerial1 = 616, kMediumSerial2 = 620, kUmid = 636, kMediumType = 676,
    kSoftwareVersion = 736, kCameraModel = 760, kFilterOption = 780, kVariant = 782,
    kFocusUnit = 884, kFocusDistance = 888, kFocalLength = 892, kLensSerial = 896, kIris = 900,
    kNdType = 904, kNdDensity = 906, kLensModel = 920, kLensRawValues = 952, kLensLimits = 964,
    kOis = 992, kPosX = 1100, kPosY = 1104, kPosZ = 1108, kPan = 1112, kTilt = 1116, kRoll = 1120,
    kCircleTake = 1268, kScene = 1280, kTake = 1296, kDirector = 1304, kCinematographer = 1336,
    // Only 11 bytes separate kReelName from kClipName; a wider read of a full reel name would run
    // on into the clip name.
    kProduction = 1368, kProductionCompany = 1400, kUserInfo = 1432, kReelName = 1712, kClipName = 1723,
    kAudioFile = 1836, kPixelMasking = 2076, kFrameLineFolder = 2128, kFrameLineFile = 2160,
    kFrameLineRects = 2192, kNoiseMode = 2520, kNoiseStrength = 2524, kTemporal = 2528,
    kConverterModel = 2572, kConverterSerial = 2636, kConverterLength = 2700, kConverterLoss = 2704,
    kConverterMultiplier = 2708,
};
} // namespace V3HeaderField

// The 4096-byte header at the start of every single-frame raw file, kept as its bytes. Numbers are
// least significant byte first; a numeric field whose bytes are all 0xFF is not recorded; texts end at
// the first 0x00 or 0xFF byte. Every accessor reads inside the fixed 4096 bytes.
struct UlvoFileHeaderV3 {
    static constexpr std::size_t kSize = 4096;
    // Zeroed bytes count as recorded: a fresh header reports 0 for its numbers, not "not
    // recorded".
    std::array<std::uint8_t, kSize> bytes{};

    std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8); }
    // A stored -1 has the bytes 0xFF 0xFF and so cannot be told from an unrecorded field.
    std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const
    {
        // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
        // reach the sign bit.
        return std::uint32_t{bytes.at(offset)} | std::uint32_t{bytes.at(offset + 1)} << 8 |
               std::uint32_t{bytes.at(offset + 2)} << 16 | std::uint32_t{bytes.at(offset + 3)} << 24;
    }
    float f32(std::size_t offset) const
    {
        const std::uint32_t raw = u32(offset);
        float value;
        // Copies the bit pattern without breaking aliasing rules. An unrecorded field comes out as
        // NaN, which equals nothing, not even itself.
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    bool allFF(std::size_t offset, std::size_t width) const
    {
        for (std::size_t i = 0; i < width; ++i)
            if (bytes.at(offset + i) != 0xFF)
                return false;
        return true;
    }
    bool recorded16(std::size_t offset) const { return !allFF(offset, 2); }
    bool recorded32(std::size_t offset) const { return !allFF(offset, 4); }
    std::string text(std::size_t offset, std::size_t width) const
    {
        std::string out;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t b = bytes.at(offset + i);
            if (b == 0x00 || b == 0xFF)
                break;
            out.push_back(static_cast<char>(b));
        }
        return out;
    }

    void setU16(std::size_t offset, std::uint16_t v) { bytes.at(offset) = v & 0xFF; bytes.at(offset + 1) = v >> 8; }
    void setU32(std::size_t offset, std::uint32_t v)
    {
        // 0x12345678 is stored as 78 56 34 12. An offset above 4092 throws std::out_of_range after
        // the bytes that fit were written.
        for (int i = 0; i < 4; ++i)
            bytes.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void setF32(std::size_t offset, float v)
    {
        std::uint32_t raw;
        std::memcpy(&raw, &v, sizeof raw);
        setU32(offset, raw);
    }
    // Writes the text and fills the rest of the field with 0x00 (cut to width).
    void setText(std::size_t offset, std::size_t width, const std::string& value)
    {
        // A value that fills the width gets no closing 0x00; text() still returns it whole when
        // given the same width.
        for (std::size_t i = 0; i < width; ++i)
            bytes.at(offset + i) = i < value.size() ? static_cast<std::uint8_t>(value[i]) : 0;
    }
};

} // namespace DalvLib
