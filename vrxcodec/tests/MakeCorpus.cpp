// Writes the fuzzer's seed corpus: small frames and encoded frame files made by our encoder,
// some of them damaged. Usage: vrxcodec_make_corpus <dir>
#include "TestImages.h"

#include "tarsel_vrx.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The select byte comes first, so byte n of the frame or file sits at offset n + 1 on disk. Binary
// mode keeps bytes such as 0x0A from being translated on platforms that convert line ends.
void write(const std::string& dir, const std::string& name, uint8_t select, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.put(static_cast<char>(select));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives an empty vector when no context can be made from the raw file; write then produces a seed
// of just the select byte.
std::vector<uint8_t> fileEncode(const std::vector<uint8_t>& raw)
{
    tarsel_vrx_file_encode_ctx* ctx = nullptr;
    if (tarsel_vrx_file_encode_ctx_new_from_vendor_file(&ctx, raw.data(), raw.size(), 1) != 0)
        return {};
    std::vector<uint8_t> out(tarsel_vrx_file_encode_sizeof_output_encoded_file(ctx));
    uint64_t size = 0;
    tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size(), &size, 0);
    tarsel_vrx_file_encode_destroy(ctx);
    // The buffer was allocated at the size asked of the context; this cuts it to the size the
    // encode reported.
    out.resize(size);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    using vrxtest::Scene;
    struct FrameSeed {
        const char* name;
        uint32_t type, width, height, flags;
        Scene scene;
        uint8_t select;
    };
    const FrameSeed seeds[] = {
        {"type1-34x4-rows", 1, 34, 4, 0, Scene::Noisy, 0x0B},
        {"type1-32x4-planes", 1, 32, 4, 1, Scene::Random, 0x01},
        {"type0-32x2", 0, 32, 2, 0, Scene::Smooth, 0x00},
        {"type2-16x4", 2, 16, 4, 1, Scene::Noisy, 0x12},
        {"type2-40x2-as3", 2, 40, 2, 0, Scene::Random, 0x1B},
        {"type1-2x6-as5", 1, 2, 6, 0, Scene::Random, 0x25},
    };
    for (const FrameSeed& s : seeds) {
        // Input type 2 carries 13-bit samples, the other types 12-bit ones.
        const uint32_t depth = s.type == 2 ? 13 : 12;
        const auto img = vrxtest::makeImage(s.width, s.height, depth, s.scene, s.width);
        auto frame = vrxtest::encode(vrxtest::packImage(img, s.type), s.type, s.width, s.height, 1, s.flags).frame;
        write(dir, std::string("frame-") + s.name, s.select, frame);
        // Same frame, with bit 0x40 added to the selector: 0x0B becomes 0x4B.
        write(dir, std::string("metal-") + s.name, s.select | 0x40, frame);
        // With at least 81 bytes, index 70 exists and the flipped byte survives the cut of five:
        // 76 bytes remain.
        if (frame.size() > 80) {
            auto damaged = frame;
            damaged[70] ^= 0x5A;
            damaged.resize(damaged.size() - 5);
            write(dir, std::string("damaged-") + s.name, s.select, damaged);
            write(dir, std::string("metal-damaged-") + s.name, s.select | 0x40, damaged);
        }
    }
    vrxtest::RawFileOptions options;
    options.width = 16;
    options.height = 2;
    write(dir, "file-type1-16x2", 0x80, fileEncode(vrxtest::makeRawFile(options)));
    write(dir, "raw-type1-16x2", 0xC8, vrxtest::makeRawFile(options));
    // The options carry over from one seed to the next: height stays 2 to the end, and width stays
    // 16 until it is set to 32.
    options.type = 2;
    options.trailing = false;
    write(dir, "file-type2-16x2", 0x88, fileEncode(vrxtest::makeRawFile(options)));
    write(dir, "raw-type2-16x2", 0xC0, vrxtest::makeRawFile(options));
    options.type = 0;
    options.width = 32;
    options.trailing = true;
    write(dir, "raw-type0-32x2", 0xD0, vrxtest::makeRawFile(options));
    return 0;
}
