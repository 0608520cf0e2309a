// The core frame parser and the raw unpackers over arbitrary bytes. The first byte picks the
// subject: 0 a core frame (the rest), 1..4 rows of a packing (second byte: width / 8 - 1).
#include "transform/coredecoder/CoreCoding.h"
#include "transform/rawdecoder/RawPacking.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace UlvoImageSdk::Transform::detail;

constexpr std::uint32_t kMaxSide = 256;

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void coreFrame(const std::uint8_t* data, std::size_t size)
{
    // The clip's expectation as the header claims it, so that frames reach the payload checks.
    CoreExpectation expected{16, 16, kCoreCurveTonra4};
    if (size >= kCoreHeaderBytes) {
        expected.width = le32(data + 8);
        expected.height = le32(data + 12);
        expected.curve = data[17];
    }
    if (expected.width == 0 || expected.height == 0 || expected.width > kMaxSide || expected.height > kMaxSide ||
        expected.width % 2) {
        expected.width = expected.height = 16;
    }
    CoreHeader header;
    const std::uint8_t* payload = nullptr;
    if (!parseCoreFrame(data, size, expected, "fuzz: ", header, payload)) {
        return;
    }
    const std::uint64_t imageBytes = coreImageBytes(expected.width, expected.height);
    std::vector<std::uint8_t> image(payload, payload + header.payloadBytes);
    if (header.flags & kCoreDeflated) {
        image.assign(imageBytes, 0);
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        std::size_t produced = 0;
        const libdeflate_result r =
            libdeflate_deflate_decompress(inflater, payload, header.payloadBytes, image.data(), image.size(), &produced);
        libdeflate_free_decompressor(inflater);
        if (r != LIBDEFLATE_SUCCESS || produced != imageBytes) {
            return;
        }
    }
    if (image.size() != imageBytes) {
        std::abort();
    }
    std::vector<std::uint16_t> row(std::size_t(expected.width) * 3);
    for (std::uint32_t y = 0; y < expected.height; ++y) {
        unpackRow(RawPacking::Lsb12, image.data() + imageBytes / expected.height * y, expected.width * 3, row.data());
        for (std::uint16_t v : row) {
            if (v > 4095) {
                std::abort();
            }
        }
    }
}

void packedRows(RawPacking packing, const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return;
    }
    const std::uint32_t width = 8u * (1u + data[0] % 64u);
    const std::uint64_t rowBytes = *packedRowBytes(packing, width);
    const std::uint32_t limit = packing == RawPacking::Msb12 || packing == RawPacking::Lsb12 ? 4095u
                                : packing == RawPacking::Lsb13                              ? 8191u
                                                                                            : 65535u;
    std::vector<std::uint16_t> row(width);
    for (std::uint64_t offset = 1; offset + rowBytes <= size; offset += rowBytes) {
        unpackRow(packing, data + offset, width, row.data());
        for (std::uint16_t v : row) {
            if (v > limit) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const unsigned subject = data[0] % 5;
    if (subject == 0) {
        coreFrame(data + 1, size - 1);
    } else {
        packedRows(static_cast<RawPacking>(subject - 1), data + 1, size - 1);
    }
    return 0;
}
