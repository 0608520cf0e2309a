#pragma once

#include "DalvLib/Span.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>

namespace DalvQt {

// Told each frame's sound by the viewer sink, on the render chain's output thread, before the frame is
// paced and drawn, with the tag of the render request it was made for (0: none). The spans live only for
// the call. Must not block nor throw.
class IFrameAudioListener {
public:
    virtual ~IFrameAudioListener() = default;
    virtual void onFrameAudio(std::uint64_t frameNumber, DalvLib::span<const DalvLib::span<const std::uint8_t>> audio,
        const DalvLib::StaticMetadata& sm, std::uint64_t request = 0) noexcept = 0;
    // The sound of a frame the render chain has ready, before its push (on the chain's own thread, in the
    // order of the pushes); its onFrameAudio follows unless the chain is cleared first.
    virtual void onFrameAudioAhead(std::uint64_t frameNumber, DalvLib::span<const DalvLib::span<const std::uint8_t>> audio,
        const DalvLib::StaticMetadata& sm, std::uint64_t request = 0) noexcept
    {
        (void)frameNumber;
        (void)audio;
        (void)sm;
        (void)request;
    }
    // GUI thread: a render request of this tag is made now, before any of its frames can come.
    virtual void onRenderRequest(std::uint64_t request) noexcept { (void)request; }
    // When a run's frame, read or still to be read, is due to be drawn for its sound (steady clock seconds);
    // false where the sound does not lead the picture. On the chain's reader thread; must not block for long.
    virtual bool pictureDueAhead(std::uint64_t frameNumber, double& at) noexcept
    {
        (void)frameNumber;
        (void)at;
        return false;
    }
};

} // namespace DalvQt
