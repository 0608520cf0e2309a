/*
 * Gives a clip without a source an object whose operations all fail in the same way. Each method
 * passes its own name to refuse, which throws a DalvQtErrorValue with the code INVALID_STATE. No
 * method returns a value or touches the buffers it is given, so callers have to be ready for the
 * exception on simple queries too.
 */
#include "BoundaryLayer/Caches/NoClipSource.h"

#include "Utils/DalvQtErrorValue.h"

#include <string>

namespace DalvQt {

namespace {

// Being noreturn, it lets the methods with a result end without a return statement.
[[noreturn]] void refuse(const char* operation)
{
    // File and line are those of this throw for every caller, so only the operation's name in the
    // text tells them apart, as in "ExtendedClipSource::readFrame: the clip has no source."
    throw DalvQtErrorValue(Result(ErrorCode::INVALID_STATE,
                                  std::string("ExtendedClipSource::") + operation + ": the clip has no source.",
                                  __FILE__, __LINE__, ""));
}

} // namespace

DalvLib::StaticMetadata NoClipSource::getStaticMetadata() { refuse("getStaticMetadata"); }

std::vector<DalvLib::DynamicMetadata> NoClipSource::getAllDynamicMetadata(const DalvLib::Input::CancellationToken&)
{
    refuse("getAllDynamicMetadata");
}

DalvLib::DynamicMetadata NoClipSource::getDynamicMetadata(std::uint64_t) { refuse("getDynamicMetadata"); }

std::uint64_t NoClipSource::getMetadataFrameCount() { refuse("getMetadataFrameCount"); }

// Throws rather than answering false, so a missing source is not mistaken for a clip without
// metadata.
bool NoClipSource::hasStaticMetadata() { refuse("hasStaticMetadata"); }

void NoClipSource::readFrame(std::uint64_t, DalvLib::span<std::uint8_t>, DalvLib::span<DalvLib::span<std::uint8_t>>,
                             DalvLib::DynamicMetadata&)
{
    refuse("readFrame");
}

std::string_view NoClipSource::getPath() const { refuse("getPath"); }

std::uint16_t NoClipSource::getAudioChannelCount() { refuse("getAudioChannelCount"); }

void NoClipSource::readAudio(std::uint64_t, DalvLib::span<DalvLib::span<std::uint8_t>>) { refuse("readAudio"); }

void NoClipSource::readAudioChannel(std::uint64_t, std::uint16_t, DalvLib::span<std::uint8_t>)
{
    refuse("readAudioChannel");
}

std::size_t NoClipSource::getAudioDataSize(std::uint64_t, std::uint16_t) { refuse("getAudioDataSize"); }

DalvLib::Input::AudioType NoClipSource::getAudioType() { refuse("getAudioType"); }

void NoClipSource::readImage(std::uint64_t, DalvLib::span<std::uint8_t>) { refuse("readImage"); }

std::size_t NoClipSource::getImageSize(std::uint64_t) { refuse("getImageSize"); }

std::uint64_t NoClipSource::getFrameCount() { refuse("getFrameCount"); }

DalvLib::CodecFamily NoClipSource::getCodecFamily() { refuse("getCodecFamily"); }

} // namespace DalvQt
