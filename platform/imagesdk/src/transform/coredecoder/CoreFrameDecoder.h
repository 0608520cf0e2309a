#pragma once

#include "UlvoImageSdk/Core.h"
#include "colour/OctaveShaper.h"
#include "colour/UniformShaper.h"
#include "threading/TaskExecutor.h"
#include "transform/coredecoder/CoreDecodeSetup.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct libdeflate_decompressor;

namespace UlvoImageSdk::Transform::detail {

// Re-balancing and exposure of decoded log frames in scene linear; identity leaves codes as
// they are.
struct CoreFrameColour {
    bool identity = true;
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}; // exposure folded in
};

// From the frame's capture values (kelvin, tint, EI) to the decode's.
CoreFrameColour coreFrameColour(const CoreDecodeSetup& setup, double fromKelvin, double fromTint, double fromEi,
                                double toKelvin, double toTint, double toEi);

// Decodes frames of the core coding: checks, inflates, unpacks the crop into a ring of the
// last five frames, and renders the newest with the temporal blend, colour, proxy scaling,
// flip, flop and resampling. Working memory is made on the first frame and reused.
class CoreFrameDecoder {
public:
    explicit CoreFrameDecoder(CoreDecodeSetup setup);
    ~CoreFrameDecoder();
    CoreFrameDecoder(const CoreFrameDecoder&) = delete;
    CoreFrameDecoder& operator=(const CoreFrameDecoder&) = delete;

    const CoreDecodeSetup& setup() const { return mSetup; }

    // Makes the frame the newest of the ring; on failure the ring is as before.
    Result load(const std::uint8_t* frame, std::uint64_t size, Threading::detail::TaskExecutor& executor,
                const std::string& prefix);
    // Renders the newest frame blended with the earlier ones in the ring.
    bool render(const CoreFrameColour& colour, Threading::detail::TaskExecutor& executor, std::uint8_t* out,
                std::uint64_t outPitch);
    // Forgets the earlier frames (after a jump nothing planned for).
    void forgetHistory() { mHistory = 0; }

private:
    void prepare(std::uint32_t bands);
    void renderRow(std::uint32_t y, const CoreFrameColour& colour, std::vector<float>& acc, float* dst,
                   bool reverse) const;

    CoreDecodeSetup mSetup;
    libdeflate_decompressor* mInflater = nullptr;
    std::vector<std::uint8_t> mInflated;
    std::vector<std::vector<std::uint16_t>> mRowScratch; // per band: one base row unpacked
    std::vector<std::vector<float>> mAccumulators;       // per band: one decoded row
    std::array<std::vector<std::uint16_t>, kTemporalFrames + 1> mRing;
    std::uint32_t mNewest = 0;
    std::uint32_t mHistory = 0; // earlier frames in the ring (0..4)
    bool mLoaded = false;
    std::vector<float> mDecoded; // before resampling, when the sizes differ
    Colour::UniformShaper mToLinear;
    Colour::OctaveShaper mToLog;
};

} // namespace UlvoImageSdk::Transform::detail
