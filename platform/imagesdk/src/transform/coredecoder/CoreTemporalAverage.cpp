/*
 * Averages one row of codes over time for decoding without proxy scaling. accumulateFullRow()
 * turns the history length into a template argument, and the chosen accumulateSamples() adds one
 * mean per sample to acc. The results are added to what acc holds, so the caller must clear it
 * first.
 */
#include "transform/coredecoder/CoreTemporalAverage.h"

#include "core/PixelLoopClones.h"
#include "transform/coredecoder/CoreDecodeSetup.h"

#include <cstdlib>

namespace UlvoImageSdk::Transform::detail {

namespace {

// The history as a constant, so the loop over the samples vectorises; inlined into each clone.
template <std::uint32_t History>
[[gnu::always_inline]] inline void accumulateSamples(
    const std::uint16_t* cur, const std::uint16_t* const* earlier, std::uint32_t samples, float* acc)
{
    for (std::uint32_t i = 0; i < samples; ++i) {
        const std::int32_t v = cur[i];
        std::int32_t sum = v, n = 1;
        for (std::uint32_t k = 0; k < History; ++k) {
            const std::int32_t p = earlier[k][i];
            // Compared with the current code, not the running mean, so the order of the frames
            // does not matter. For code 1000, an earlier 1004 within the threshold and another
            // outside it give (1000 + 1004) / 2 = 1002.
            const bool near = std::abs(p - v) < kTemporalThreshold;
            sum += near ? p : 0;
            n += near ? 1 : 0;
        }
        acc[i] += float(sum) / float(n);
    }
}

} // namespace

ULVO_PIXEL_LOOP_CLONES
void accumulateFullRow(const std::uint16_t* cur, const std::uint16_t* const* earlier, std::uint32_t history,
    std::uint32_t samples, float* acc)
{
    // Ties the cases below to kTemporalFrames; a larger value would need more cases.
    static_assert(kTemporalFrames == 4);
    switch (history) {
    case 0:
        accumulateSamples<0>(cur, earlier, samples, acc);
        break;
    case 1:
        accumulateSamples<1>(cur, earlier, samples, acc);
        break;
    case 2:
        accumulateSamples<2>(cur, earlier, samples, acc);
        break;
    case 3:
        accumulateSamples<3>(cur, earlier, samples, acc);
        break;
    default:
        accumulateSamples<4>(cur, earlier, samples, acc);
        break;
    }
}

} // namespace UlvoImageSdk::Transform::detail
