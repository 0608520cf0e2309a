// A QuickTime clip from arbitrary bytes, held in memory, opened as a clip source: every frame's image,
// audio per channel, the channels' names and metadata are read. Only ErrorValue may leave a call; anything else, a crash, an
// over-read or a huge allocation is a finding.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/CancellationToken.h"
#include "DalvLib/Input/QuicktimeSource.h"

#include "Input/QuicktimeBytes.h"

#include <algorithm>
#include <memory>

using namespace DalvLib;
using namespace DalvLib::Input;

namespace {

template <typename F> void guarded(F&& f)
{
    try {
        f();
    } catch (const ErrorValue&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const DalvLib::Testing::MemoryFile memory(std::vector<std::uint8_t>(data, data + size));
    std::unique_ptr<QuicktimeSource> source;
    guarded([&] { source = std::make_unique<QuicktimeSource>(memory.path()); });
    if (!source)
        return 0;
    const std::uint64_t frames = std::min<std::uint64_t>(source->getFrameCount(), 64);
    const std::uint16_t channels = source->getAudioChannelCount();
    guarded([&] { (void)source->getAudioChannelNames(); });
    for (std::uint64_t f = 0; f <= frames; ++f) {
        guarded([&] {
            std::vector<std::uint8_t> image(source->getImageSize(f));
            std::vector<std::vector<std::uint8_t>> audio;
            for (std::uint16_t c = 0; c < channels; ++c)
                audio.emplace_back(source->getAudioDataSize(f, c));
            std::vector<span<std::uint8_t>> views(audio.begin(), audio.end());
            DynamicMetadata metadata;
            source->readFrame(f, image, views, metadata);
        });
        guarded([&] {
            if (channels > 0) {
                std::vector<std::uint8_t> one(source->getAudioDataSize(f, 0));
                source->readAudioChannel(f, 0, one);
            }
        });
    }
    guarded([&] { (void)source->getAllDynamicMetadata(CancellationToken{}); });
    guarded([&] { (void)source->getDynamicMetadata(0); });
    return 0;
}
