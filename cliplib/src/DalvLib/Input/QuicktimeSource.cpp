#include "DalvLib/Input/QuicktimeSource.h"

#include "DalvLib/Input/CancellationToken.h"
#include "DalvLib/Input/QuicktimeReader.h"
#include "Input/ClipSourceChecks.h"

namespace DalvLib::Input {

struct QuicktimeSource::Impl {
    QuicktimeReader reader;
    std::vector<DynamicMetadata> dynamicMetadataCache;

    explicit Impl(std::string_view path) : reader(path) {}

    // The frame as the reader's 32-bit number, once it is known to be in the clip.
    std::uint32_t requireFrame(std::uint64_t frame) const
    {
        requireFrameInClip("QuicktimeSource", frame, reader.getFrameCount());
        return static_cast<std::uint32_t>(frame);
    }
};

QuicktimeSource::QuicktimeSource(std::string_view path) : mImpl(std::make_unique<Impl>(path)) {}

QuicktimeSource::~QuicktimeSource() = default;

StaticMetadata QuicktimeSource::getStaticMetadata()
{
    return mImpl->reader.getStaticMetadata();
}

std::vector<DynamicMetadata> QuicktimeSource::getAllDynamicMetadata(const CancellationToken& token)
{
    Impl& d = *mImpl;
    return cachedDynamicMetadata(d.dynamicMetadataCache, d.reader.getFrameCount(), token,
                                 [&d](std::uint64_t i, DynamicMetadata& m) {
                                     d.reader.getDynamicMetadata(static_cast<std::uint32_t>(i), m);
                                 });
}

DynamicMetadata QuicktimeSource::getDynamicMetadata(std::uint64_t frame)
{
    Impl& d = *mImpl;
    const std::uint32_t f = d.requireFrame(frame);
    if (d.dynamicMetadataCache.empty()) {
        DynamicMetadata m;
        d.reader.getDynamicMetadata(f, m);
        return m;
    }
    requireLoadedMetadata("QuicktimeSource", frame, d.dynamicMetadataCache.size());
    return d.dynamicMetadataCache[f];
}

std::uint64_t QuicktimeSource::getMetadataFrameCount()
{
    const CancellationToken never;
    return getAllDynamicMetadata(never).size();
}

bool QuicktimeSource::hasStaticMetadata()
{
    return true;
}

void QuicktimeSource::readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                                DynamicMetadata& metadata)
{
    mImpl->reader.readFrame(mImpl->requireFrame(frame), image, audio, metadata);
}

std::string_view QuicktimeSource::getPath() const
{
    return mImpl->reader.getPath();
}

std::uint16_t QuicktimeSource::getAudioChannelCount()
{
    return static_cast<std::uint16_t>(mImpl->reader.getAudioChannelCount());
}

std::vector<std::string> QuicktimeSource::getAudioChannelNames()
{
    return mImpl->reader.getAudioChannelNames();
}

void QuicktimeSource::readAudio(std::uint64_t frame, span<span<std::uint8_t>> buffers)
{
    mImpl->reader.readAudio(mImpl->requireFrame(frame), buffers);
}

void QuicktimeSource::readAudioChannel(std::uint64_t frame, std::uint16_t channel, span<std::uint8_t> buffer)
{
    mImpl->reader.readAudioChannel(mImpl->requireFrame(frame), channel, buffer);
}

std::size_t QuicktimeSource::getAudioDataSize(std::uint64_t frame, std::uint16_t channel)
{
    return static_cast<std::size_t>(mImpl->reader.getAudioDataSize(mImpl->requireFrame(frame), channel));
}

void QuicktimeSource::readImage(std::uint64_t frame, span<std::uint8_t> buffer)
{
    mImpl->reader.readImage(mImpl->requireFrame(frame), buffer);
}

std::size_t QuicktimeSource::getImageSize(std::uint64_t frame)
{
    return mImpl->reader.getImageSize(mImpl->requireFrame(frame));
}

std::uint64_t QuicktimeSource::getFrameCount()
{
    return mImpl->reader.getFrameCount();
}

CodecFamily QuicktimeSource::getCodecFamily()
{
    return CodecFamily::ProRes;
}

AudioType QuicktimeSource::getAudioType()
{
    return mImpl->reader.getAudioType();
}

} // namespace DalvLib::Input
