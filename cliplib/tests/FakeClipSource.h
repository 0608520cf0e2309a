/*
 * Serves a clip held in vectors through the IClipSource interface. Frame lookups go through at(),
 * which throws for a number past the end, and data is copied into buffers owned by the caller.
 * Those buffers must have exactly the stored size, so callers ask getImageSize() and
 * getAudioDataSize() first. The data members are public, so a test can change the clip after
 * building it.
 */
#pragma once

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/IClipSource.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace DalvLib::Testing {

// An in-memory clip: static metadata, one record, image and audio per frame. Frame numbers at or beyond
// the frame list are refused like a real source does.
class FakeClipSource : public Input::IClipSource {
public:
    // Image and audio sizes are looked up per frame and may differ between frames, but the channel
    // count is taken from the first frame, so later frames need the same number of channels.
    struct Frame {
        DynamicMetadata metadata;
        std::vector<std::uint8_t> image;
        std::vector<std::vector<std::uint8_t>> audio; // one entry per channel
    };

    FakeClipSource(std::string path, StaticMetadata metadata, std::vector<Frame> frames = {},
                   CodecFamily family = CodecFamily::UlvorawVrx)
        : mPath(std::move(path)), mStatic(std::move(metadata)), mFrames(std::move(frames)), mFamily(family)
    {
    }

    StaticMetadata getStaticMetadata() override { return mStatic; }
    std::vector<DynamicMetadata> getAllDynamicMetadata(const Input::CancellationToken& token) override
    {
        std::vector<DynamicMetadata> out;
        for (const Frame& f : mFrames) {
            // Cancelling discards the records gathered so far; an empty result can therefore mean
            // a cancelled call as well as a clip without frames.
            if (token.isCancelled())
                return {};
            out.push_back(f.metadata);
        }
        return out;
    }
    DynamicMetadata getDynamicMetadata(std::uint64_t frame) override { return at(frame).metadata; }
    std::uint64_t getMetadataFrameCount() override { return mFrames.size(); }
    bool hasStaticMetadata() override { return true; }
    void readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                   DynamicMetadata& metadata) override
    {
        // The image is written first, so an error in the audio part leaves the image buffer filled
        // and the metadata untouched.
        readImage(frame, image);
        // An empty span means the caller wants no audio; passing it on to readAudio() would throw
        // for a clip that has channels.
        if (!audio.empty())
            readAudio(frame, audio);
        metadata = at(frame).metadata;
    }
    // The view points into mPath, so it holds only while this object lives and the path is
    // unchanged.
    std::string_view getPath() const override { return mPath; }
    std::uint16_t getAudioChannelCount() override
    {
        return mFrames.empty() ? 0 : static_cast<std::uint16_t>(mFrames.front().audio.size());
    }
    void readAudio(std::uint64_t frame, span<span<std::uint8_t>> buffers) override
    {
        // One buffer per channel is required: a clip with two channels refuses one buffer as well
        // as three.
        if (buffers.size() != getAudioChannelCount())
            DALV_THROW(INVALID_ARGUMENT, "FakeClipSource: " << buffers.size() << " audio buffers");
        for (std::uint16_t c = 0; c < buffers.size(); ++c)
            readAudioChannel(frame, c, buffers[c]);
    }
    void readAudioChannel(std::uint64_t frame, std::uint16_t channel, span<std::uint8_t> buffer) override
    {
        // A bad frame raises the error from the private at(), whereas a bad channel raises
        // std::out_of_range from the vector.
        const auto& data = at(frame).audio.at(channel);
        if (buffer.size() != data.size())
            DALV_THROW(INVALID_ARGUMENT, "FakeClipSource: audio buffer of " << buffer.size() << " bytes");
        std::copy(data.begin(), data.end(), buffer.begin());
    }
    std::size_t getAudioDataSize(std::uint64_t frame, std::uint16_t channel) override
    {
        return at(frame).audio.at(channel).size();
    }
    Input::AudioType getAudioType() override
    {
        return getAudioChannelCount() == 0 ? Input::AudioType::None : Input::AudioType::Pcm;
    }
    void readImage(std::uint64_t frame, span<std::uint8_t> buffer) override
    {
        const auto& data = at(frame).image;
        // Too large a buffer is refused as well, so no bytes are left unwritten at its end.
        if (buffer.size() != data.size())
            DALV_THROW(INVALID_ARGUMENT, "FakeClipSource: image buffer of " << buffer.size() << " bytes");
        std::copy(data.begin(), data.end(), buffer.begin());
    }
    std::size_t getImageSize(std::uint64_t frame) override { return at(frame).image.size(); }
    std::uint64_t getFrameCount() override { return mFrames.size(); }
    CodecFamily getCodecFamily() override { return mFamily; }

    std::string mPath;
    StaticMetadata mStatic;
    std::vector<Frame> mFrames;
    CodecFamily mFamily;

private:
    Frame& at(std::uint64_t frame)
    {
        // With three frames, 0 to 2 are valid; an empty clip refuses even 0. The returned
        // reference lasts until mFrames is resized.
        if (frame >= mFrames.size())
            DALV_THROW(INVALID_ARGUMENT, "FakeClipSource: no frame " << frame);
        return mFrames[frame];
    }
};

} // namespace DalvLib::Testing
