/*
 * Fits a source picture into a target of another shape, either by shrinking the picture inside the
 * target canvas or by cutting a centred region out of the source. The two FromParameters functions
 * gather sizes and squeeze ratio through one shared helper, then pass them to calcBox or calcCrop,
 * which do plain arithmetic and keep no state. Both compare the source aspect, widened by the
 * pixel ratio, with the target aspect, so box and crop agree on when the shapes match.
 */
#include "DalvLib/Transform/Letterbox.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Rational.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/StaticMetadata.h"

#include <cmath>
#include <limits>

namespace DalvLib::Sdk {

namespace {

constexpr double kAspectTolerance = 1e-6;

// Written as !(ratio > 0.0) so that NaN is refused along with zero and negative ratios; ratio <=
// 0.0 would let NaN through.
bool anyZero(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, double ratio)
{
    return a == 0 || b == 0 || c == 0 || d == 0 || !(ratio > 0.0);
}

// Rounds toward zero, so a computed side does not exceed its exact value: 1012.5 becomes 1012.
std::uint32_t truncated(double value) { return static_cast<std::uint32_t>(value); }

// Checks the range before narrowing, because a cast alone would wrap a negative or oversized value
// into a plausible size. Zero passes here and is refused later by anyZero.
std::uint32_t displaySize(std::int64_t value, const char* field)
{
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        DALV_THROW(INVALID_VALUE, "displayRect " << field << " " << value << " is not a valid image size");
    }
    return static_cast<std::uint32_t>(value);
}

// The display-rect offsets become the signed 32-bit base of the crop.
std::int32_t displayOffset(std::int64_t value, const char* field)
{
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        DALV_THROW(INVALID_VALUE, "displayRect " << field << " " << value << " is not a valid offset");
    }
    return static_cast<std::int32_t>(value);
}

struct FitInputs {
    Size source;
    Size target;
    double ratio = 1.0;
};

// Explicit parameters win over clip metadata: the input crop replaces the display rect, and the
// squeeze override replaces the lens entry. With neither squeeze source the ratio stays 1.0.
FitInputs fitInputs(const StaticMetadata& metadata, const DecoderParameters& parameters)
{
    FitInputs in;
    const Metadata::DisplayRect& rect = metadata.imageSize.displayRect;
    if (parameters.inputCrop) {
        in.source = {parameters.inputCrop->displayWidthOverride, parameters.inputCrop->displayHeightOverride};
    } else {
        in.source = {displaySize(rect.width, "width"), displaySize(rect.height, "height")};
    }
    // Without output scaling the target equals the source, so only a ratio other than 1 can make
    // the shapes differ.
    in.target = parameters.outputScaling
                    ? Size{parameters.outputScaling->targetWidth, parameters.outputScaling->targetHeight}
                    : in.source;
    const auto& lens = metadata.descriptiveMetadataSets.lensDevice;
    if (parameters.lensSqueezeOverride) {
        in.ratio = static_cast<double>(*parameters.lensSqueezeOverride);
    } else if (lens && lens->lensSqueezeFactor) {
        const Rational squeeze = MetadataUtils::rationalFromString(*lens->lensSqueezeFactor);
        in.ratio = static_cast<double>(squeeze.numerator()) / static_cast<double>(squeeze.denominator());
    }
    return in;
}

} // namespace

// Returns the whole target as canvas plus the size of the picture inside it; placing the picture
// is left to the caller.
BoxResult calcBox(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                  std::uint32_t targetHeight, double pixelAspectRatio)
{
    if (anyZero(sourceWidth, sourceHeight, targetWidth, targetHeight, pixelAspectRatio)) {
        DALV_THROW(INVALID_VALUE, "calcBox: No zero values allowed");
    }
    const double s = static_cast<double>(sourceWidth) / sourceHeight * pixelAspectRatio;
    const double d = static_cast<double>(targetWidth) / targetHeight;
    const Size canvas{targetWidth, targetHeight};
    if (std::fabs(s - d) < kAspectTolerance) {
        return {canvas, canvas};
    }
    // A wider source keeps the full target width: 4096x2160 into 1920x1080 gives s of about 1.896
    // and a picture of 1920x1012. Otherwise the height is kept: 1000x1000 into the same target
    // gives 1080x1080.
    if (s > d) {
        return {canvas, {targetWidth, truncated(targetWidth / s)}};
    }
    return {canvas, {truncated(s * targetHeight), targetHeight}};
}

std::optional<CropRect> calcCrop(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                                 std::uint32_t targetHeight, std::int32_t xOffset, std::int32_t yOffset,
                                 double pixelAspectRatio)
{
    if (anyZero(sourceWidth, sourceHeight, targetWidth, targetHeight, pixelAspectRatio)) {
        DALV_THROW(INVALID_VALUE, "calcCrop: No zero values allowed");
    }
    const double s = static_cast<double>(sourceWidth) / sourceHeight * pixelAspectRatio;
    const double d = static_cast<double>(targetWidth) / targetHeight;
    // Matching shapes yield nullopt rather than a full-size rectangle, so callers must handle the
    // empty case.
    if (std::fabs(s - d) < kAspectTolerance) {
        return std::nullopt;
    }
    // A negative offset wraps here, and the unsigned addition below wraps back: -10 plus a
    // centring shift of 219 gives 209.
    const auto x0 = static_cast<std::uint32_t>(xOffset);
    const auto y0 = static_cast<std::uint32_t>(yOffset);
    CropRect crop;
    // A source narrower than the target loses height: 1000x1000 for 1920x1080 at ratio 1 keeps 562
    // rows, starting 219 below the offset.
    if (s < d) {
        crop.width = sourceWidth;
        crop.height = truncated(sourceWidth * pixelAspectRatio / d);
        crop.x = x0;
        crop.y = y0 + ((sourceHeight - crop.height) >> 1);
    } else {
        // Dividing by the ratio turns the displayed width back into stored pixels: 2000x1000 at
        // ratio 2 for a square target keeps 500 columns, starting 750 in.
        crop.width = truncated(d * sourceHeight / pixelAspectRatio);
        crop.height = sourceHeight;
        crop.x = x0 + ((sourceWidth - crop.width) >> 1);
        crop.y = y0;
    }
    return crop;
}

BoxResult boxFromParameters(const StaticMetadata& metadata, const DecoderParameters& parameters)
{
    const FitInputs in = fitInputs(metadata, parameters);
    return calcBox(in.source.width, in.source.height, in.target.width, in.target.height, in.ratio);
}

std::optional<CropRect> cropFromParameters(const StaticMetadata& metadata, const DecoderParameters& parameters)
{
    const FitInputs in = fitInputs(metadata, parameters);
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (parameters.inputCrop) {
        x = static_cast<std::int32_t>(parameters.inputCrop->displayXOffsetOverride);
        y = static_cast<std::int32_t>(parameters.inputCrop->displayYOffsetOverride);
    } else {
        x = displayOffset(metadata.imageSize.displayRect.left, "left");
        y = displayOffset(metadata.imageSize.displayRect.top, "top");
    }
    return calcCrop(in.source.width, in.source.height, in.target.width, in.target.height, x, y, in.ratio);
}

} // namespace DalvLib::Sdk
