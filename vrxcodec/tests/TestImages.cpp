/*
 * Produces the inputs the codec tests run on and wraps the library calls that consume them.
 * Synthetic images are packed one bit at a time, independently of the library, so the result can
 * serve as a reference for its output. Hand-made frames are put together from a header and chunks
 * whose payloads come from the bit writer, and raw files reuse the image and packing steps. The
 * encode and decode wrappers own their context from creation to destruction and return statuses
 * instead of asserting.
 */
#include "TestImages.h"

#include "ChunkWord.h"
#include "tarsel_vrx.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

namespace vrxtest {

// The same arguments give the same image, since the generator is seeded here and drawn from in row
// order. Depth must be at most 16 to fit a sample, and at least 2 for Noisy, whose modulus is max
// / 2.
Image makeImage(uint32_t width, uint32_t height, uint32_t depth, Scene scene, uint32_t seed, uint16_t flatValue)
{
    Image img;
    img.width = width;
    img.height = height;
    img.depth = depth;
    img.samples.resize(static_cast<size_t>(width) * height);
    std::mt19937 rng(seed);
    const uint32_t max = (1u << depth) - 1;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = 0;
            switch (scene) {
            case Scene::Random:
                v = rng() & max;
                break;
            case Scene::Smooth:
                // The checkerboard term adds 300 where x and y differ in parity, so direct
                // neighbours jump while samples two apart stay close. At depth 12, (0,0) is 200,
                // (1,0) is 7 / 2 + 500 = 503 and (1,1) is 206.
                v = (x * 7 + y * 5 + (x * y) / 64) % (max + 1) / 2 + 200 + ((x & 1) ^ (y & 1)) * 300;
                break;
            case Scene::Noisy: {
                const uint32_t base = (x * 3 + y * 2) % (max / 2) + ((x & 1) ^ (y & 1)) * 400;
                v = base + (rng() % 64);
                break;
            }
            case Scene::Flat:
                v = flatValue;
                break;
            }
            // Clamping keeps samples within the depth: a flat value of 5000 at depth 12 is stored
            // as 4095.
            img.samples[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(std::min(v, max));
        }
    }
    return img;
}

namespace {

// Here w counts sample pairs, not samples. For type 2 the division comes last so that fractions of
// a byte do not add up: w = 2, y = 2 gives 104 / 8 = 13, where two rows of 6 would give 12.
uint64_t rowOffsetOf(uint32_t type, uint64_t w, uint64_t y)
{
    if (type <= 1)
        return y * w * 3;
    if (type == 2)
        return y * w * 26 / 8;
    return y * w * 4;
}

void setBit(std::vector<uint8_t>& out, uint64_t byte, unsigned bit)
{
    // Bits are only ever set, so the buffer must start zeroed; at() throws if a position falls
    // outside it.
    out.at(byte) |= static_cast<uint8_t>(1u << bit);
}

} // namespace

std::vector<uint8_t> packImage(const Image& img, uint32_t type, bool tql0)
{
    // Samples are taken in pairs, so the last column of an odd width is not packed, though the
    // buffer size still counts it.
    const uint64_t W = img.width, H = img.height, w = W / 2;
    const uint64_t bits = type <= 1 ? 12 : type == 2 ? 13 : 16;
    std::vector<uint8_t> out(W * H * bits / 8, 0);
    for (uint64_t y = 0; y < H; ++y) {
        const uint64_t row = rowOffsetOf(type, w, y);
        for (uint64_t i = 0; i < w; ++i) {
            const uint16_t a = img.at(static_cast<uint32_t>(2 * i), static_cast<uint32_t>(y));
            const uint16_t b = img.at(static_cast<uint32_t>(2 * i + 1), static_cast<uint32_t>(y));
            uint16_t seq[2] = {a, b};
            // Types 0 and 5 are the ones whose pair order depends on the layout code, and in
            // opposite ways.
            if ((type == 0 && !tql0) || (type == 5 && tql0))
                std::swap(seq[0], seq[1]);
            for (unsigned k = 0; k < 2; ++k) {
                const uint64_t j = 2 * i + k;
                const uint32_t v = seq[k];
                if (type == 0) {
                    for (unsigned t = 0; t < 12; ++t) {
                        // Samples run from the top bit down through 32-bit words stored low byte
                        // first. Bit n = 0 lands in byte 3, bit 7; the second sample starts at n =
                        // 12, which is word bit 19, so byte 2, bit 3.
                        if ((v >> (11 - t)) & 1) {
                            const uint64_t n = 12 * j + t;
                            const unsigned wordBit = 31 - n % 32;
                            setBit(out, row + 4 * (n / 32) + wordBit / 8, wordBit % 8);
                        }
                    }
                } else if (type <= 2) {
                    const unsigned c = type == 1 ? 12 : 13;
                    for (unsigned t = 0; t < c; ++t) {
                        // Here the stream fills each byte from its lowest bit. With 13 bits, the
                        // second sample starts at n = 13, which is byte 1, bit 5.
                        if ((v >> t) & 1) {
                            const uint64_t n = c * j + t;
                            setBit(out, row + n / 8, n % 8);
                        }
                    }
                } else {
                    // Type 3 keeps all 16 bits; the others reaching this branch lose the top one,
                    // so 0x8001 is stored as 01 00.
                    const uint32_t m = type == 3 ? 0xFFFF : 0x7FFF;
                    out.at(row + 2 * j) = static_cast<uint8_t>(v & m);
                    out.at(row + 2 * j + 1) = static_cast<uint8_t>((v & m) >> 8);
                }
            }
        }
    }
    return out;
}

// Bits of value above the given count are ignored, and a count of 0 writes nothing. The count must
// not exceed 32. An unfinished last byte is padded with zeros: put(5, 3) on an empty writer leaves
// 0xA0.
void BitWriter::put(uint32_t value, unsigned bits)
{
    for (unsigned i = 0; i < bits; ++i) {
        if (mBits % 8 == 0)
            mBytes.push_back(0);
        if ((value >> (bits - 1 - i)) & 1)
            mBytes.back() |= static_cast<uint8_t>(0x80 >> (mBits % 8));
        ++mBits;
    }
}

// A negative mask leaves the mask bytes out. Eight values of a bits fill exactly a bytes, so a
// group begun on a byte boundary ends on one: widths 12 and 12 without extras take 1 + 12 + 12 =
// 25 bytes.
void putGroup(BitWriter& out, uint8_t mode, unsigned a, unsigned b, int mask, const std::vector<uint32_t>& set1,
              const std::vector<uint32_t>& set2, bool explicitWidths)
{
    out.byte(mode);
    if (explicitWidths) {
        out.byte(static_cast<uint8_t>(a));
        out.byte(static_cast<uint8_t>(b));
    }
    if (mask >= 0) {
        out.byte(static_cast<uint8_t>(mask >> 8));
        out.byte(static_cast<uint8_t>(mask));
    }
    // Short sets are filled up with zeros, and entries past the eighth are ignored.
    for (unsigned i = 0; i < 8; ++i)
        out.put(i < set1.size() ? set1[i] : 0, a);
    for (unsigned i = 0; i < 8; ++i)
        out.put(i < set2.size() ? set2[i] : 0, b);
}

// Fields are written unchecked, so tests can also build invalid headers. The magic and layout
// strings must have at least four characters and letters must cover four planes, which all share
// one size and depth.
std::vector<uint8_t> headerBytes(const FrameHeader& h)
{
    std::vector<uint8_t> out(53, 0);
    std::copy(h.magic.begin(), h.magic.begin() + 4, out.begin());
    out[4] = h.version;
    std::copy(h.layout.begin(), h.layout.begin() + 4, out.begin() + 5);
    out[9] = h.reserved;
    out[10] = h.planeCount;
    out[11] = h.chunkOrder;
    out[12] = h.format;
    for (int i = 0; i < 4; ++i) {
        uint8_t* r = out.data() + 13 + 10 * i;
        r[0] = static_cast<uint8_t>(h.letters[i]);
        for (int k = 0; k < 4; ++k) {
            // Big-endian: a width of 16 becomes 00 00 00 10.
            r[1 + k] = static_cast<uint8_t>(h.planeWidth >> (24 - 8 * k));
            r[5 + k] = static_cast<uint8_t>(h.planeHeight >> (24 - 8 * k));
        }
        r[9] = h.depth;
    }
    return out;
}

void appendChunk(std::vector<uint8_t>& frame, uint32_t sequence, const std::vector<uint8_t>& payload)
{
    // The word is derived from the real payload size and stored big-endian, so a test wanting a
    // wrong one must alter the bytes afterwards.
    const uint64_t word = vrx::makeChunkWord(sequence, static_cast<uint32_t>(payload.size()));
    for (int k = 0; k < 8; ++k)
        frame.push_back(static_cast<uint8_t>(word >> (56 - 8 * k)));
    frame.insert(frame.end(), payload.begin(), payload.end());
}

// Sequence numbers count up from 0 in file order either way. With two rows per plane, plane 1 row
// 0 is chunk 2 in order 0 and chunk 1 in any other order. A missing row makes at() throw.
std::vector<uint8_t> buildFrame(const FrameHeader& h, const std::vector<std::vector<std::vector<uint8_t>>>& rows)
{
    std::vector<uint8_t> frame = headerBytes(h);
    const uint32_t H = h.planeHeight;
    if (h.chunkOrder == 0) {
        for (uint32_t p = 0; p < 4; ++p)
            for (uint32_t r = 0; r < H; ++r)
                appendChunk(frame, p * H + r, rows.at(p).at(r));
    } else {
        for (uint32_t r = 0; r < H; ++r)
            for (uint32_t p = 0; p < 4; ++p)
                appendChunk(frame, 4 * r + p, rows.at(p).at(r));
    }
    return frame;
}

EncodeResult encode(const std::vector<uint8_t>& input, uint32_t type, uint32_t width, uint32_t height,
                    uint32_t slices, uint32_t flags, std::vector<uint32_t> order, uint32_t channelOrder)
{
    EncodeResult result;
    tarsel_vrx_encode_ctx* ctx = nullptr;
    result.status = tarsel_vrx_encode_ctx_new(&ctx, type, channelOrder, input.data(), input.size(), width, height,
                                              slices, flags);
    if (result.status != 0)
        return result;
    std::vector<uint8_t> out(tarsel_vrx_encode_sizeof_output_buffer(type, width, height));
    if (order.empty()) {
        for (uint32_t i = 0; i < slices; ++i)
            order.push_back(i);
    }
    uint64_t total = 0;
    int reports = 0;
    for (uint32_t i : order) {
        uint64_t size = 0;
        const int s = tarsel_vrx_encode_do(ctx, out.data(), out.size(), &size, i);
        if (s != 0) {
            result.status = s;
            break;
        }
        if (size) {
            total = size;
            ++reports;
        }
    }
    tarsel_vrx_encode_destroy(ctx);
    // Exactly one slice call must report the frame size, whatever the calling order. The context
    // is already destroyed here, so throwing does not leak it.
    if (result.status == 0 && reports != 1)
        throw std::runtime_error("the frame size was reported " + std::to_string(reports) + " times");
    // Cuts the worst-case buffer to the reported size; a failure before any report leaves the
    // frame empty.
    out.resize(total);
    result.frame = std::move(out);
    return result;
}

DecodeResult decode(const std::vector<uint8_t>& frame, uint32_t type, uint32_t slices, bool reverse, bool threads)
{
    DecodeResult result;
    tarsel_vrx_decode_ctx* ctx = nullptr;
    result.createStatus = tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), type, slices);
    // Tests the context rather than the status, because status 105 can come with a context that
    // still decodes.
    if (!ctx)
        return result;
    uint32_t w = 0, h = 0;
    tarsel_vrx_decode_image_size(ctx, &w, &h);
    // Filled with a pattern so that bytes a decoder forgets to write show up.
    result.output.assign(tarsel_vrx_decode_sizeof_output_buffer(type, w, h), 0xA5);
    // Each slice writes only its own element, so the threads need no lock for it.
    std::vector<int> status(slices, 0);
    auto run = [&](uint32_t i) {
        status[i] = tarsel_vrx_decode_do(ctx, result.output.data(), result.output.size(), i);
    };
    if (threads) {
        std::vector<std::thread> pool;
        for (uint32_t i = 0; i < slices; ++i)
            pool.emplace_back(run, reverse ? slices - 1 - i : i);
        // All threads must finish before the statuses are read and the context they use is
        // destroyed.
        for (auto& t : pool)
            t.join();
    } else {
        for (uint32_t i = 0; i < slices; ++i)
            run(reverse ? slices - 1 - i : i);
    }
    // Keeps the first non-zero status by slice index, regardless of the order in which slices ran.
    for (int s : status) {
        if (s != 0 && result.decodeStatus == 0)
            result.decodeStatus = s;
    }
    tarsel_vrx_decode_destroy(ctx);
    return result;
}

namespace {

// Writes in the host's byte order; the caller makes sure that four bytes exist at the offset.
void set32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    std::memcpy(f.data() + at, &v, 4);
}

} // namespace

std::vector<uint8_t> makeRawFile(const RawFileOptions& s)
{
    const uint32_t depth = s.type == 2 ? 13 : 12;
    const vrxtest::Image img = vrxtest::makeImage(s.width, s.height, depth, vrxtest::Scene::Noisy, s.width + s.type);
    const std::vector<uint8_t> image = vrxtest::packImage(img, s.type);
    std::vector<uint8_t> f(4096, 0);
    // The pattern covers bytes 400 to 1999, clear of every field set below, and gives a round trip
    // non-zero header bytes to preserve.
    for (size_t i = 400; i < 2000; ++i)
        f[i] = static_cast<uint8_t>(i * 7);
    std::memcpy(f.data(), "ULVO", 4);
    set32(f, 4, 0x78563412);
    set32(f, 8, 4096);
    set32(f, 12, 3);
    set32(f, 20, s.width);
    set32(f, 24, s.height);
    set32(f, 28, s.type == 0 ? 1 : s.type == 1 ? 66 : 68);
    set32(f, 68, 4096);
    set32(f, 72, static_cast<uint32_t>(image.size()));
    set32(f, 308, 1);
    set32(f, 312, 0xCAFEF00D);
    set32(f, 316, s.colorOrder);
    set32(f, 356, s.cameraType);
    set32(f, 2096, 0xFFFFFFFF); // block 4 not counted
    f.insert(f.end(), image.begin(), image.end());
    if (s.trailing) {
        // Taken before the trailing bytes are appended, since the three blocks lie back to back
        // from here. The default 32 x 4 type 1 image has 192 bytes, so they start at 4288, 4388
        // and 4438 and the file ends at 4468.
        const uint32_t base = static_cast<uint32_t>(f.size());
        set32(f, 236, 1);
        set32(f, 240, base);
        set32(f, 244, 100);
        set32(f, 320, 0x10000000);
        set32(f, 324, base + 100);
        set32(f, 328, 50);
        set32(f, 2076, 1);
        set32(f, 2080, base + 150);
        set32(f, 2084, 30);
        for (int i = 0; i < 180; ++i)
            f.push_back(static_cast<uint8_t>(255 - i));
    }
    return f;
}

} // namespace vrxtest
