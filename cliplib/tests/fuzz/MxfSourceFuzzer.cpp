// An MXF clip from arbitrary bytes, opened as an MXF source: opening, recovery, static metadata and every
// frame's pictures, sound (and its channels' names) and metadata must fail cleanly or stay inside the file. Seeds: mxfsynth clips
// with camera metadata (corpus/mxfsource).
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "Utils/MxfLibraryState.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMaxFrames = 16;

std::string scratchFile()
{
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr ? base : "/tmp") + "/dalv_mxfsource_fuzz_" + std::to_string(::getpid()) + ".mxf";
}

template <typename F>
void quietly(F&& f)
{
    try {
        f();
    } catch (const std::exception&) {
    }
}

void readEverything(DalvLib::Input::MxfSource& source)
{
    quietly([&] { (void)source.getStaticMetadata(); });
    quietly([&] { (void)source.getUnknownPrimerPackEntries(); });
    quietly([&] { (void)source.getAudioChannelNames(); });
    const std::uint64_t frames = source.getFrameCount();
    const std::uint16_t channels = source.getAudioChannelCount();
    for (std::uint64_t n = 0; n < frames && n < kMaxFrames; ++n) {
        quietly([&] {
            std::vector<std::uint8_t> image(source.getImageSize(n));
            source.readImage(n, image);
            std::vector<std::vector<std::uint8_t>> sound;
            std::vector<DalvLib::span<std::uint8_t>> spans;
            for (std::uint16_t c = 0; c < channels; ++c)
                sound.emplace_back(source.getAudioDataSize(n, c));
            for (auto& s : sound)
                spans.emplace_back(s);
            quietly([&] { source.readAudio(n, spans); });
            DalvLib::DynamicMetadata metadata;
            source.readFrame(n, image, spans, metadata);
        });
        quietly([&] { (void)source.getDynamicMetadata(n); });
    }
    if (frames <= kMaxFrames)
        quietly([&] { (void)source.getAllDynamicMetadata(DalvLib::Input::CancellationToken{}); });
    // The check of every picture against its checksum, in pieces, the metadata read after each picture.
    struct Enough {};
    try {
        DalvLib::Input::FrameDifferences differences;
        (void)DalvLib::Input::verifyVideoFrameChecksums(source, differences, nullptr, [](std::uint64_t done, std::uint64_t) {
            if (done >= kMaxFrames)
                throw Enough{};
        });
    } catch (const Enough&) {
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The library stays started between inputs, with handles of 2 MiB metadata buffers (the seeds need far
    // less) instead of the 32 MiB each open would clear.
    static const DalvLib::MxfInitializer library = [] {
        DalvLib::MxfLibraryState::setInitFunction([](const ulvomxf_config_t* config) {
            ulvomxf_config_t small = *config;
            small.static_metadata_buffer_size = 2u << 20;
            return ulvomxf_init(&small);
        });
        return DalvLib::MxfInitializer();
    }();
    const std::string path = scratchFile();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    quietly([&] {
        DalvLib::Input::MxfSource source(path);
        if (source.needsRecovery())
            source.recover([](std::string_view, float) {});
        readEverything(source);
    });
    std::remove(path.c_str());
    return 0;
}
