/*
 * Timed loops shared by the clip benchmarks: an outside command, images alone, or whole frames
 * with sound and metadata. All three report throughput over the size of the clip file, whatever
 * part of it they read, so their rates can be set side by side.
 */
#include "ClipReadLoops.h"

#include "DalvLib/Input/IClipSource.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace BenchSupport {

std::int64_t fileBytes(const std::string& path)
{
    // The error_code overload keeps a missing file from throwing; the size is then 0.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

void runCommand(benchmark::State& state, const std::string& clip, const std::string& command, const char* noClip)
{
    // An empty clip path means there is no clip, and the caller's text becomes the reason for the
    // skip.
    if (clip.empty())
        return state.SkipWithError(noClip);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError(("failed: " + command).c_str());
    state.SetBytesProcessed(state.iterations() * fileBytes(clip));
}

void readEveryImage(benchmark::State& state, DalvLib::Input::IClipSource& source)
{
    const std::uint64_t frames = source.getFrameCount();
    // Kept outside the loops so that its capacity is reused; only an image larger than those
    // before makes it allocate.
    std::vector<std::uint8_t> image;
    for (auto _ : state) {
        for (std::uint64_t n = 0; n < frames; ++n) {
            image.resize(source.getImageSize(n));
            source.readImage(n, image);
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(state.iterations() * fileBytes(std::string(source.getPath())));
}

void readEveryFrame(benchmark::State& state, DalvLib::Input::IClipSource& source)
{
    const std::uint64_t frames = source.getFrameCount();
    std::vector<std::uint8_t> image;
    std::vector<std::vector<std::uint8_t>> sound(source.getAudioChannelCount());
    std::vector<DalvLib::span<std::uint8_t>> spans(sound.size());
    DalvLib::DynamicMetadata metadata;
    for (auto _ : state) {
        for (std::uint64_t n = 0; n < frames; ++n) {
            image.resize(source.getImageSize(n));
            for (std::size_t c = 0; c < sound.size(); ++c) {
                sound[c].resize(source.getAudioDataSize(n, static_cast<std::uint16_t>(c)));
                // Set again after each resize, because a resize can move the channel's storage and
                // always has to be matched by the span's length.
                spans[c] = sound[c];
            }
            source.readFrame(n, image, spans, metadata);
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(state.iterations() * fileBytes(std::string(source.getPath())));
}

} // namespace BenchSupport
