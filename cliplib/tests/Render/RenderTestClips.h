#pragma once

#include "DalvLib/IAsyncErrorHandler.h"
#include "Render/MemoryClipSource.h"
#include "SampleMetadata.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DalvLib::Testing {

// Records what the render threads report.
class ErrorRecorder : public IAsyncErrorHandler {
public:
    struct Entry {
        ResultCode code;
        std::string message;
        const Input::IClipSource* source = nullptr; // the clip whose read failed, if one did
    };

    void onError(const Result& error) override
    {
        std::lock_guard lock(mMutex);
        mEntries.push_back({error.code(), error.message()});
    }
    void onClipError(const Result& error, const Input::IClipSource& source) override
    {
        std::lock_guard lock(mMutex);
        mEntries.push_back({error.code(), error.message(), &source});
    }
    std::vector<Entry> entries()
    {
        std::lock_guard lock(mMutex);
        return mEntries;
    }
    std::string text()
    {
        std::string out;
        for (const Entry& e : entries()) {
            out += std::string(resultCodeName(e.code)) + ": " + e.message + "\n";
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mEntries.clear();
    }

private:
    std::mutex mMutex; // onError runs on the render threads
    std::vector<Entry> mEntries;
};

// A clip of decoded rgba/ushort pictures (Tonra4, no embedded look): the chain converts them to
// rgb/float, applies the fallback look and converts to the sink's format.
inline StaticMetadata pixelClipMetadata(std::int64_t width, std::int64_t height)
{
    StaticMetadata m = sampleStaticMetadata();
    m.color.lut3D.clear();
    m.color.lut3DDesign.clear();
    m.color.tbcc.reset();
    m.color.cdl = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0, std::nullopt};
    m.color.sceneColorEncoding = {Sdk::Primaries::Gamvo4, Sdk::WhitePoint::D65, Sdk::TransferCurve::Tonra4};
    m.application.pixelFormat = PixelFormat::RgbaUShortInterleaved;
    m.imageSize.storedSize = {height, width};
    m.imageSize.sampledRect = {height, 0, 0, width};
    m.imageSize.displayRect = {"", height, 0, 0, width};
    m.imageSize.frameLayout.reset();
    return m;
}

// frames grey pictures of rgba/ushort, each a little brighter than the one before.
inline std::shared_ptr<MemoryClipSource> pixelClip(std::size_t frames, std::uint32_t width = 8,
                                                   std::uint32_t height = 16)
{
    std::vector<FakeClipSource::Frame> list(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        std::vector<std::uint16_t> samples(std::size_t{width} * height * 4);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = (i % 4 == 3) ? 0xFFFF : static_cast<std::uint16_t>(0x6000 + 64 * f + (i % 7) * 16);
        }
        list[f].image.resize(samples.size() * 2);
        std::memcpy(list[f].image.data(), samples.data(), list[f].image.size());
    }
    return std::make_shared<MemoryClipSource>("memory.clip", pixelClipMetadata(width, height), std::move(list),
                                              CodecFamily::PixelImages);
}

} // namespace DalvLib::Testing
