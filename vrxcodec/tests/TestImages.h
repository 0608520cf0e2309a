// Test images, reference packings written bit by bit, and a builder for hand-made frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrxtest {

// Samples row-major, W x H, each below 2^depth.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 12;
    std::vector<uint16_t> samples;
    uint16_t at(uint32_t x, uint32_t y) const { return samples[static_cast<size_t>(y) * width + x]; }
};

enum class Scene { Random, Smooth, Noisy, Flat };

Image makeImage(uint32_t width, uint32_t height, uint32_t depth, Scene scene, uint32_t seed, uint16_t flatValue = 0);

// The layout of an image type, as a decoder writes it for a frame with (tql0) or without layout
// code "TQL0", set bit by bit. Sizes as the library's output size.
std::vector<uint8_t> packImage(const Image& image, uint32_t type, bool tql0 = false);

// Most-significant-bit-first bit writer.
class BitWriter {
public:
    void put(uint32_t value, unsigned bits);
    void byte(uint8_t value) { put(value, 8); }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    unsigned mBits = 0;
};

// A group coded by hand: mode, optional explicit widths, mask, and two sets of eight values.
void putGroup(BitWriter& out, uint8_t mode, unsigned a, unsigned b, int mask, const std::vector<uint32_t>& set1,
              const std::vector<uint32_t>& set2, bool explicitWidths = false);

struct FrameHeader {
    std::string magic = "VRX0";
    uint8_t version = 1;
    std::string layout = "TQL1";
    uint8_t reserved = 0;
    uint8_t planeCount = 4;
    uint8_t chunkOrder = 1;
    uint8_t format = 1;
    std::string letters = "GRBg";
    uint32_t planeWidth = 16;
    uint32_t planeHeight = 2;
    uint8_t depth = 12;
};

std::vector<uint8_t> headerBytes(const FrameHeader& h);

// Appends a chunk with a correct chunk word.
void appendChunk(std::vector<uint8_t>& frame, uint32_t sequence, const std::vector<uint8_t>& payload);

// Frame whose plane rows are given as payloads, indexed [plane][row], in the header's chunk order.
std::vector<uint8_t> buildFrame(const FrameHeader& h, const std::vector<std::vector<std::vector<uint8_t>>>& rows);

struct EncodeResult {
    int status = 0;
    std::vector<uint8_t> frame;
};

// Encodes with the library, slices called in the given order (empty: 0 .. n-1).
EncodeResult encode(const std::vector<uint8_t>& input, uint32_t type, uint32_t width, uint32_t height,
                    uint32_t slices = 1, uint32_t flags = 0, std::vector<uint32_t> order = {},
                    uint32_t channelOrder = 3);

struct DecodeResult {
    int createStatus = 0;
    int decodeStatus = 0; // worst slice status
    std::vector<uint8_t> output;
};

DecodeResult decode(const std::vector<uint8_t>& frame, uint32_t type, uint32_t slices = 1, bool reverse = false,
                    bool threads = false);

struct RawFileOptions {
    uint32_t type = 1;
    uint32_t width = 32;
    uint32_t height = 4;
    bool trailing = true;
    uint32_t cameraType = 2;
    uint32_t colorOrder = 0x47524247;
};

// A single-frame raw file: header with a pattern in unused bytes, the packed image, trailing blocks
// of 100, 50 and 30 bytes (block 4 declared as not counted).
std::vector<uint8_t> makeRawFile(const RawFileOptions& options);

} // namespace vrxtest
