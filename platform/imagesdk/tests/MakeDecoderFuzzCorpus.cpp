// Writes the seed corpus of the decoder input fuzzer: imagesdk_make_decoder_fuzz_corpus <dir>
#include "CameraKit.h"
#include "CoreFrameEncoder.h"
#include "Scene.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

void write(const std::string& path, std::uint8_t subject, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(subject));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string dir = argv[1];
    const SdkKit::Scene scene = SdkKit::Scene::ramp(16, 4);
    const std::vector<std::uint16_t> codes = SdkKit::corePicture(scene.image(), 4);
    write(dir + "/core_constant.bin", 0, SdkKit::encodeCoreFrame(codes, 16, 4, 4, false));
    write(dir + "/core_deflated.bin", 0, SdkKit::encodeCoreFrame(codes, 16, 4, 4, true));
    const SdkKit::Image camera = SdkKit::cameraImage(scene.image(), "K4RevA", 5600, 0, 3200);
    const char* codings[] = {"ulvoraw_uncompressed_12bit", "ulvoraw_uncompressed_12bit_reverse",
                             "ulvoraw_uncompressed_13bit"};
    for (std::uint8_t i = 0; i < 4; ++i) {
        const bool words16 = i == 3;
        const char* coding = codings[words16 ? 0 : i];
        std::vector<std::uint8_t> bytes = {1}; // width 16
        const std::vector<std::uint8_t> packed =
            SdkKit::packMosaic(SdkKit::mosaic(camera, "rggb", i == 2 ? 8191 : 4095, 0), 16, 4, coding, words16);
        bytes.insert(bytes.end(), packed.begin(), packed.end());
        write(dir + "/rows_" + std::to_string(i) + ".bin", static_cast<std::uint8_t>(i + 1), bytes);
    }
    return 0;
}
