// One frame file from arbitrary bytes, opened as a frame-file clip: every read must fail cleanly or stay
// inside the file.
#include "DalvLib/Input/QrvSource.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// A file of this process's own in the temporary folder.
std::string scratchFile()
{
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr ? base : "/tmp") + "/dalv_qrvsource_fuzz_" + std::to_string(::getpid()) + ".qrv";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchFile();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        DalvLib::Input::QrvSource source(path, true);
        try {
            (void)source.getStaticMetadata();
        } catch (const std::exception&) {
        }
        try {
            std::vector<std::uint8_t> image(source.getImageSize(0));
            source.readImage(0, image);
            DalvLib::DynamicMetadata frame;
            source.readFrame(0, image, {}, frame);
        } catch (const std::exception&) {
        }
        (void)source.getAllDynamicMetadata(DalvLib::Input::CancellationToken{});
    } catch (const std::exception&) {
    }
    std::remove(path.c_str());
    return 0;
}
