#pragma once

#include "DalvLib/Output/IClipSink.h"

#include <condition_variable>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace DalvLib::Testing {

// A sink that keeps what the render pipeline hands it: opens with their metadata, every push with a
// copy of the image bytes, closes. An optional hook runs in push (it may block or throw).
class RecordingSink : public Output::IClipSink {
public:
    struct Push {
        std::uint64_t number = 0;
        std::vector<std::uint8_t> image;
        DynamicMetadata frameMetadata;
        StaticMetadata clipMetadata;
        std::size_t audioChannels = 0;
        std::vector<std::uint8_t> audio;
        // The block itself, when the sink keeps blocks.
        std::shared_ptr<IMemBlock> block;
    };

    explicit RecordingSink(std::vector<PixelFormat> formats = {PixelFormat::RgbaUShortInterleaved},
                           bool unboxed = false)
        : mFormats(std::move(formats)), mUnboxed(unboxed)
    {
    }

    void open(const StaticMetadata& clipMetadata) override
    {
        std::lock_guard lock(mMutex);
        mOpens.push_back(clipMetadata);
        mOpen = true;
    }
    bool isOpen() const override
    {
        std::lock_guard lock(mMutex);
        return mOpen;
    }
    void push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image, span<const span<const std::uint8_t>> audio,
              DynamicMetadata& frameMetadata, const StaticMetadata& clipMetadata) override
    {
        std::function<void(std::uint64_t)> hook;
        bool keep = false;
        {
            std::lock_guard lock(mMutex);
            hook = mOnPush;
            keep = mKeepBlocks;
        }
        if (hook) {
            hook(frameNumber);
        }
        Push p;
        p.number = frameNumber;
        const ByteView<const std::uint8_t> bytes = image->constData();
        p.image.assign(bytes.ptr, bytes.ptr + bytes.size);
        p.frameMetadata = frameMetadata;
        p.clipMetadata = clipMetadata;
        p.audioChannels = audio.size();
        if (keep) {
            p.block = image;
        }
        for (const auto& channel : audio) {
            p.audio.insert(p.audio.end(), channel.begin(), channel.end());
        }
        {
            std::lock_guard lock(mMutex);
            mPushes.push_back(std::move(p));
        }
        mCondition.notify_all();
    }
    std::vector<PixelFormat> supportedPixelFormats() const override { return mFormats; }
    Platform platform() const override { return Platform::CPU; }
    bool isUnboxedOutput() const override { return mUnboxed; }
    void close() override
    {
        std::lock_guard lock(mMutex);
        ++mCloses;
        mOpen = false;
    }

    // Keeps every block handed over (to check later that nobody wrote into it).
    void setKeepBlocks(bool keep)
    {
        std::lock_guard lock(mMutex);
        mKeepBlocks = keep;
    }
    void setOnPush(std::function<void(std::uint64_t)> hook)
    {
        std::lock_guard lock(mMutex);
        mOnPush = std::move(hook);
    }
    std::vector<Push> pushes() const
    {
        std::lock_guard lock(mMutex);
        return mPushes;
    }
    std::size_t pushCount() const
    {
        std::lock_guard lock(mMutex);
        return mPushes.size();
    }
    // True once at least count frames arrived within the timeout.
    bool waitForPushes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock lock(mMutex);
        return mCondition.wait_for(lock, timeout, [&] { return mPushes.size() >= count; });
    }
    std::vector<StaticMetadata> opens() const
    {
        std::lock_guard lock(mMutex);
        return mOpens;
    }
    int closes() const
    {
        std::lock_guard lock(mMutex);
        return mCloses;
    }

private:
    mutable std::mutex mMutex; // guards everything below; push runs on the pipeline's output thread
    std::condition_variable mCondition;
    std::vector<PixelFormat> mFormats;
    bool mUnboxed;
    std::vector<StaticMetadata> mOpens;
    std::vector<Push> mPushes;
    std::function<void(std::uint64_t)> mOnPush;
    int mCloses = 0;
    bool mKeepBlocks = false;
    bool mOpen = false;
};

} // namespace DalvLib::Testing
