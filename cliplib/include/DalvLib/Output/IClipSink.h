#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/IMemBlock.h"
#include "DalvLib/PixelFormat.h"
#include "DalvLib/Platform.h"
#include "DalvLib/Span.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace DalvLib::Output {

// Receives a clip frame by frame between open and close. One thread drives a sink at a time.
// Failures throw ErrorValue.
class IClipSink {
public:
    virtual ~IClipSink();

    virtual void open(const StaticMetadata& clipMetadata) = 0;
    virtual bool isOpen() const = 0;
    // The image bytes belong to the caller and may be reused once push returns. Audio holds one byte
    // span per channel in channel order, empty without audio. The frame metadata may be completed
    // (a missing checksum).
    virtual void push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image,
                      span<const span<const std::uint8_t>> audio, DynamicMetadata& frameMetadata,
                      const StaticMetadata& clipMetadata) = 0;
    // As push, from a pusher that can say whether its next frame is made and waits to be pushed (its device
    // work done): nextPictureReady answers that, on the pushing thread within the call. Sinks that do not pace
    // pictures take it as push.
    virtual void pushWithNext(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image,
                              span<const span<const std::uint8_t>> audio, DynamicMetadata& frameMetadata,
                              const StaticMetadata& clipMetadata, const std::function<bool()>& nextPictureReady)
    {
        (void)nextPictureReady;
        push(frameNumber, std::move(image), audio, frameMetadata, clipMetadata);
    }
    // The sound of a frame the render chain has made and will push soon, in the order of the pushes; a
    // chain cleared first never pushes it. Called on the chain's own thread while another may push; the
    // spans live for the call. Sinks that play no sound ignore it.
    virtual void announceAudio(span<const span<const std::uint8_t>> audio, const DynamicMetadata& frameMetadata,
                               const StaticMetadata& clipMetadata)
    {
        (void)audio;
        (void)frameMetadata;
        (void)clipMetadata;
    }
    // The frame whose sound was just announced is not pushed: its picture could not be on time and was not
    // decoded. On the chain's own thread, in the order of the announcements.
    virtual void pictureLeftOut(std::uint64_t frameNumber) { (void)frameNumber; }
    // When the frame's picture is due at the sink (seconds on the steady clock), for the render chain to
    // leave out of a run a frame that cannot be on time: false where the sink keeps no clock (the frame is
    // then decoded). Called on the chain's reader thread while another may push; must not block.
    virtual bool pictureDueAt(std::uint64_t frameNumber, double& at)
    {
        (void)frameNumber;
        (void)at;
        return false;
    }
    // Formats taken from the render chain; empty for sinks that take coded frames of a clip.
    virtual std::vector<PixelFormat> supportedPixelFormats() const = 0;
    virtual Platform platform() const = 0;
    // True: images come at their processed size; false: letterboxed into the output size.
    virtual bool isUnboxedOutput() const = 0;
    virtual void close() = 0;
};

} // namespace DalvLib::Output
