#pragma once

#include "DalvAnalysis/Image.h"
#include "DalvAnalysis/LogCurve.h"
#include "DalvAnalysis/LumaWeights.h"
#include "DalvAnalysis/Measurement.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace DalvAnalysis {

// Exposure shown as colour bands. LogStops: from the camera's log signal, in stops of scene-linear luma from
// middle grey (0.18). DisplayIre: from display code (clips without a log signal), in percent of the top code.
enum class FalseColourScale : std::uint8_t { LogStops, DisplayIre };

// A band: pixels whose measure lies in [low, high) show the colour. The first band of each table is "clipped"
// (any channel at the top code), the last "crushed" (at or below black); their bounds are not used.
struct FalseColourBand {
    const char* name;
    std::array<std::uint8_t, 3> colour;
    double low;
    double high;
};

std::span<const FalseColourBand> falseColourBands(FalseColourScale scale);

// A pixel of the log signal as the probe reads it out.
struct LogReading {
    std::array<double, 3> code{};   // log code values, 1.0 the top code
    std::array<double, 3> linear{}; // scene-linear, 0.18 middle grey
    double stops = 0;               // of the scene-linear luma from middle grey; -infinity at or below black
    bool clipped = false;           // a channel at the top code
    bool crushed = false;           // the luma at or below black
};

LogReading readLog(const LogCurve& curve, const LumaWeights& weights, double r, double g, double b);

// The band of a measure (stops or percent), or nothing for a value between the bands (shown grey).
std::optional<std::size_t> bandOf(FalseColourScale scale, double measure, bool clipped, bool crushed);

// Codes at or above this count as clipped.
constexpr double kClipCode = 1022.5 / 1023.0;

// The false-colour picture of an image (RgbaU16, RgbF32 or MonoF32): premultiplied, opaque RGBA 8-bit, rows packed
// (width x 4 bytes). LogStops reads the image as the curve's log signal; DisplayIre as display code. Pixels between
// bands show their luma code as grey. Empty for an image that fails checkImage.
// "clipped": a channel at the top code, and for raw clips also where clipMask (one byte a pixel, rows packed) is
// non-zero: a raw sample that made the pixel was at the sensor's white level, which decodes far under the top code
// (about +6 stops at EI 800). Clips without raw samples (developed, display pictures) give no mask. Empty for a
// mask of another size.
std::vector<std::uint8_t> falseColourPicture(const ImageView& image, FalseColourScale scale, const LogCurve& curve,
    const LumaWeights& weights, std::span<const std::uint8_t> clipMask = {});

// The same picture at a step: ceil(width / step) x ceil(height / step) pixels, each the pixel falseColourPicture
// gives at the middle of its step x step block (column step * i + step / 2, clamped to the image; rows alike).
// Written into out, whose capacity is kept (a picture of the size before needs no new memory). clipMask holds every
// image pixel (maskStep 1) or, at maskStep equal to step, only the ones read: one byte a picture pixel. False, with
// out empty, where falseColourPicture gives nothing, for step 0, and for a mask of another size or step.
// Counting::Fastest sorts float log signal eight pixels at a time where the processor has AVX2 (the same
// picture); Scalar one at a time (benchmarks, tests).
bool falseColourPictureAtStep(const ImageView& image, FalseColourScale scale, const LogCurve& curve,
    const LumaWeights& weights, std::span<const std::uint8_t> clipMask, std::uint32_t step,
    std::vector<std::uint8_t>& out, std::uint32_t maskStep = 1, Counting counting = Counting::Fastest);

// The picture at a step as it is shown over fewer pixels: shown.width x shown.height pixels (each side at most the
// step's picture's; 0 keeps that side), pixel i of a row the step's picture pixel under its centre,
// (2 i + 1) * stepWidth / (2 shown.width), and rows alike. Stretched over the image as the step's picture is, it
// gives each drawable pixel the block the step's picture gives it when the image spans shown.width x shown.height
// pixels, and reads only the rows it shows. Masks and failures as falseColourPictureAtStep.
struct ShownSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
bool falseColourPictureShown(const ImageView& image, FalseColourScale scale, const LogCurve& curve,
    const LumaWeights& weights, std::span<const std::uint8_t> clipMask, std::uint32_t step, ShownSize shown,
    std::vector<std::uint8_t>& out, std::uint32_t maskStep = 1, Counting counting = Counting::Fastest);

// Mean log code, scene-linear value and stops of an area of the log signal (clamped to the picture); nothing for
// an empty area or an unreadable image.
std::optional<LogReading> readLogArea(
    const ImageView& image, const Area& area, const LogCurve& curve, const LumaWeights& weights);

} // namespace DalvAnalysis
