/*
 * Adapts one MxfReader to the clip source calls, with a frame check in front of every call that
 * takes a frame number. Control passes through mImpl to the reader, which does the file work and
 * holds the clip's state. The one state added here is a cache of per-frame metadata:
 * getAllDynamicMetadata hands it to cachedDynamicMetadata, and getDynamicMetadata answers from it
 * once it holds anything. getMxfLibraryVersion stands apart and needs no open clip.
 */
#include "DalvLib/Input/MxfSource.h"

#include "DalvLib/Input/CancellationToken.h"
#include "DalvLib/Input/MxfReader.h"
#include "Input/ClipSourceChecks.h"

#include "ulvomxf/status.h"

namespace DalvLib::Input {

struct MxfSource::Impl {
    MxfReader reader;
    // Empty stands for "not loaded": getDynamicMetadata picks between the cache and the reader by
    // that alone.
    std::vector<DynamicMetadata> dynamicMetadataCache;

    explicit Impl(std::string_view path) : reader(path) {}

    // The count is asked of the reader on each call instead of being kept here, so the check uses
    // what the reader reports at that moment.
    void requireFrame(std::uint64_t frame)
    {
        requireFrameInClip("MxfSource", frame, reader.getFrameCount());
    }
};

MxfSource::MxfSource(std::string_view path) : mImpl(std::make_unique<Impl>(path)) {}

MxfSource::~MxfSource() = default;

StaticMetadata MxfSource::getStaticMetadata()
{
    return mImpl->reader.getStaticMetadata();
}

std::vector<DynamicMetadata> MxfSource::getAllDynamicMetadata(const CancellationToken& token)
{
    Impl& d = *mImpl;
    // The lambda gives the helper a way to fetch the metadata of frame i into m; it captures d by
    // reference, and Impl outlives the call.
    return cachedDynamicMetadata(d.dynamicMetadataCache, d.reader.getFrameCount(), token,
                                 [&d](std::uint64_t i, DynamicMetadata& m) { d.reader.getDynamicMetadata(i, m); });
}

DynamicMetadata MxfSource::getDynamicMetadata(std::uint64_t frame)
{
    Impl& d = *mImpl;
    d.requireFrame(frame);
    // A single lookup before the cache is loaded reads just this frame and leaves the cache empty,
    // so it never triggers a pass over the whole clip.
    if (d.dynamicMetadataCache.empty()) {
        DynamicMetadata m;
        d.reader.getDynamicMetadata(frame, m);
        return m;
    }
    // Being inside the clip does not prove the index is inside the cache, and operator[] checks
    // nothing, so the cache's own size is tested too.
    requireLoadedMetadata("MxfSource", frame, d.dynamicMetadataCache.size());
    return d.dynamicMetadataCache[frame];
}

std::uint64_t MxfSource::getMetadataFrameCount()
{
    // A default token that nobody else holds, so no caller can cancel the load; the count is the
    // size of the full metadata list, which makes a first call cost as much as loading it.
    const CancellationToken never;
    return getAllDynamicMetadata(never).size();
}

bool MxfSource::hasStaticMetadata()
{
    return true;
}

void MxfSource::readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                          DynamicMetadata& metadata)
{
    mImpl->requireFrame(frame);
    mImpl->reader.readFrame(frame, image, audio, metadata);
}

std::string_view MxfSource::getPath() const
{
    return mImpl->reader.getPath();
}

std::uint16_t MxfSource::getAudioChannelCount()
{
    return mImpl->reader.getAudioChannelCount();
}

void MxfSource::readAudio(std::uint64_t frame, span<span<std::uint8_t>> buffers)
{
    mImpl->requireFrame(frame);
    mImpl->reader.readAudio(frame, buffers);
}

void MxfSource::readAudioChannel(std::uint64_t frame, std::uint16_t channel, span<std::uint8_t> buffer)
{
    mImpl->requireFrame(frame);
    mImpl->reader.readAudioChannel(frame, channel, buffer);
}

std::size_t MxfSource::getAudioDataSize(std::uint64_t frame, std::uint16_t channel)
{
    mImpl->requireFrame(frame);
    return mImpl->reader.getAudioDataSize(frame, channel);
}

void MxfSource::readImage(std::uint64_t frame, span<std::uint8_t> buffer)
{
    mImpl->requireFrame(frame);
    mImpl->reader.readImage(frame, buffer);
}

bool MxfSource::readImagePart(std::uint64_t frame, std::uint64_t offset, span<std::uint8_t> buffer)
{
    mImpl->requireFrame(frame);
    mImpl->reader.readImagePart(frame, offset, buffer);
    // The reader's call yields no result that is used here: reaching this line means it did not
    // throw.
    return true;
}

std::size_t MxfSource::getImageSize(std::uint64_t frame)
{
    mImpl->requireFrame(frame);
    return mImpl->reader.getImageSize(frame);
}

std::uint64_t MxfSource::getFrameCount()
{
    return mImpl->reader.getFrameCount();
}

CodecFamily MxfSource::getCodecFamily()
{
    return mImpl->reader.getCodecFamily();
}

std::vector<std::string> MxfSource::getAudioChannelNames()
{
    return mImpl->reader.getAudioChannelNames();
}

AudioType MxfSource::getAudioType()
{
    return mImpl->reader.getAudioType();
}

std::vector<std::string> MxfSource::getUnknownPrimerPackEntries()
{
    return mImpl->reader.getUnknownPrimerPackEntries();
}

bool MxfSource::needsRecovery()
{
    return mImpl->reader.needsRecovery();
}

void MxfSource::recover()
{
    mImpl->reader.recover();
}

void MxfSource::recover(std::function<void(std::string_view, float)> progress)
{
    mImpl->reader.recover(std::move(progress));
}

void MxfSource::cancelRecovery()
{
    mImpl->reader.cancelRecovery();
}

std::string getMxfLibraryVersion()
{
    std::uint32_t major = 0, minor = 0, patch = 0, build = 0;
    ulvomxf_get_lib_version(&major, &minor, &patch, &build);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." +
           std::to_string(build);
}

} // namespace DalvLib::Input
