/*
 * Forwards each clip source call to one wrapped source and hands its answer back unchanged. The
 * constructor refuses a null source, so the forwarding methods use the pointer without checking
 * it. Nothing is cached, locked or caught here: errors, cancellation and threading behave as the
 * wrapped source makes them. The source is held by shared pointer, so other owners may be using
 * the same object.
 */
#include "DalvLib/Input/ClipSourceDecorator.h"

#include "DalvLib/ErrorValue.h"

namespace DalvLib::Input {

ClipSourceDecorator::ClipSourceDecorator(std::shared_ptr<IClipSource> source) : mSource(std::move(source))
{
    // Tests the member, not the parameter, which is already empty after the move.
    if (!mSource)
        DALV_THROW(INVALID_ARGUMENT, "ClipSourceDecorator needs a source");
}

ClipSourceDecorator::~ClipSourceDecorator() = default;

StaticMetadata ClipSourceDecorator::getStaticMetadata()
{
    return mSource->getStaticMetadata();
}

std::vector<DynamicMetadata> ClipSourceDecorator::getAllDynamicMetadata(const CancellationToken& token)
{
    // The caller's token goes along, so stopping early is up to the wrapped source.
    return mSource->getAllDynamicMetadata(token);
}

DynamicMetadata ClipSourceDecorator::getDynamicMetadata(std::uint64_t frame)
{
    return mSource->getDynamicMetadata(frame);
}

std::uint64_t ClipSourceDecorator::getMetadataFrameCount()
{
    return mSource->getMetadataFrameCount();
}

bool ClipSourceDecorator::hasStaticMetadata()
{
    return mSource->hasStaticMetadata();
}

void ClipSourceDecorator::readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                                    DynamicMetadata& metadata)
{
    // The wrapped source's own readFrame does the whole job. It does not come back through this
    // object's readImage or readAudio, so changing those alone leaves the result of readFrame as
    // it was.
    mSource->readFrame(frame, image, audio, metadata);
}

std::string_view ClipSourceDecorator::getPath() const
{
    // The view is the one the wrapped source returned, so its lifetime follows that source.
    return mSource->getPath();
}

std::uint16_t ClipSourceDecorator::getAudioChannelCount()
{
    return mSource->getAudioChannelCount();
}

void ClipSourceDecorator::readAudio(std::uint64_t frame, span<span<std::uint8_t>> buffers)
{
    mSource->readAudio(frame, buffers);
}

void ClipSourceDecorator::readAudioChannel(std::uint64_t frame, std::uint16_t channel, span<std::uint8_t> buffer)
{
    mSource->readAudioChannel(frame, channel, buffer);
}

std::size_t ClipSourceDecorator::getAudioDataSize(std::uint64_t frame, std::uint16_t channel)
{
    return mSource->getAudioDataSize(frame, channel);
}

std::vector<std::string> ClipSourceDecorator::getAudioChannelNames()
{
    return mSource->getAudioChannelNames();
}

AudioType ClipSourceDecorator::getAudioType()
{
    return mSource->getAudioType();
}

void ClipSourceDecorator::readImage(std::uint64_t frame, span<std::uint8_t> buffer)
{
    mSource->readImage(frame, buffer);
}

bool ClipSourceDecorator::readImagePart(std::uint64_t frame, std::uint64_t offset, span<std::uint8_t> buffer)
{
    return mSource->readImagePart(frame, offset, buffer);
}

std::size_t ClipSourceDecorator::getImageSize(std::uint64_t frame)
{
    return mSource->getImageSize(frame);
}

std::uint64_t ClipSourceDecorator::getFrameCount()
{
    return mSource->getFrameCount();
}

CodecFamily ClipSourceDecorator::getCodecFamily()
{
    return mSource->getCodecFamily();
}

} // namespace DalvLib::Input
