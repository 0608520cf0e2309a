#pragma once

#include "FakeClipSource.h"

#include <functional>
#include <mutex>
#include <vector>

namespace DalvLib::Testing {

// An in-memory clip for the render pipeline: records every read (frame and the image buffer's size)
// and runs an optional hook before each read, which may throw to stand for a failing source.
class MemoryClipSource : public FakeClipSource {
public:
    struct Read {
        std::uint64_t frame = 0;
        std::size_t bufferSize = 0;
        std::size_t audioChannels = 0;
    };

    using FakeClipSource::FakeClipSource;

    void readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                   DynamicMetadata& metadata) override
    {
        std::function<void(std::uint64_t)> hook;
        {
            std::lock_guard lock(mMutex);
            mReads.push_back({frame, image.size(), audio.size()});
            hook = mBeforeRead;
        }
        if (hook) {
            hook(frame);
        }
        // The pipeline hands blocks of at least the frame's size; the frame fills the front.
        const std::size_t size = getImageSize(frame);
        FakeClipSource::readFrame(frame, image.subspan(0, size), audio, metadata);
    }

    std::size_t getImageSize(std::uint64_t frame) override
    {
        std::lock_guard lock(mMutex);
        if (mImageSizeOverride) {
            return mImageSizeOverride;
        }
        return FakeClipSource::getImageSize(frame);
    }

    void setBeforeRead(std::function<void(std::uint64_t)> hook)
    {
        std::lock_guard lock(mMutex);
        mBeforeRead = std::move(hook);
    }
    // Every frame then reports this size (0: the frame's own).
    void setImageSizeOverride(std::size_t size)
    {
        std::lock_guard lock(mMutex);
        mImageSizeOverride = size;
    }
    std::vector<Read> reads()
    {
        std::lock_guard lock(mMutex);
        return mReads;
    }
    std::vector<std::uint64_t> readFrames()
    {
        std::lock_guard lock(mMutex);
        std::vector<std::uint64_t> frames;
        for (const Read& r : mReads) {
            frames.push_back(r.frame);
        }
        return frames;
    }
    void clearReads()
    {
        std::lock_guard lock(mMutex);
        mReads.clear();
    }

private:
    std::mutex mMutex; // guards the members below; reads happen on the pipeline's reader thread
    std::vector<Read> mReads;
    std::function<void(std::uint64_t)> mBeforeRead;
    std::size_t mImageSizeOverride = 0;
};

} // namespace DalvLib::Testing
