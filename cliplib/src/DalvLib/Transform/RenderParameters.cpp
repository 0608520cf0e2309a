/*
 * Checks decoder parameters against the SDK's constraints and repairs those that fall outside.
 * validate drives it: it applies the aspect fitting to a copy, lets the SDK fill in the
 * constraints, adjusts them with the library's own rules, and on a failure repairs the caller's
 * parameters and checks them again. The order matters, because the repair uses the ranges as
 * adjusted by the library. Parameters can also be read from JSON, which must pass the schema
 * before it is parsed.
 */
#include "Transform/RenderParameters.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/JsonValidation.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Sdk/JsonForm.h"
#include "DalvLib/Transform/ImageSdkConfig.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace DalvLib::Sdk {
namespace {

// Output sizes above this many pixels per side are allowed when letterboxing leaves room.
constexpr std::uint32_t kBoxedMaxSize = 8192;

// Both ends are allowed values: with a range of 10 to 20, 5 becomes 10, 25 becomes 20, and 20
// stays.
template <typename T, typename C>
T clampInto(T value, const NumericConstraint<C>& range)
{
    // 32-bit values compare unsigned, whatever the constraint's own type.
    const T low = static_cast<T>(range.minValue);
    const T high = static_cast<T>(range.maxValue);
    if (value < low) {
        return low;
    }
    if (value > high) {
        return high;
    }
    return value;
}

// Inclusive at both ends and with the same casts as clampInto, so a value that clampInto returns
// from a proper range passes here.
template <typename T, typename C>
bool within(T value, const NumericConstraint<C>& range)
{
    return value >= static_cast<T>(range.minValue) && value <= static_cast<T>(range.maxValue);
}

// An empty value stays empty: an override that was not set is not invented.
template <typename T>
void clampOptional(std::optional<T>& value, const NumericConstraint<T>& range)
{
    if (value) {
        *value = clampInto(*value, range);
    }
}

// A value outside a non-empty choice becomes the default entry, else the first.
template <typename E>
void applyChoice(std::optional<E>& value, const EnumConstraint<E>& choice)
{
    // An empty list of entries sets no limit, so the value stands.
    if (!value || choice.entries.empty()) {
        return;
    }
    if (std::find(choice.entries.begin(), choice.entries.end(), *value) != choice.entries.end()) {
        return;
    }
    // The default index is checked against the list before use, since it is separate data and
    // might not fit.
    if (choice.defaultIdx && *choice.defaultIdx < choice.entries.size()) {
        *value = choice.entries[static_cast<std::size_t>(*choice.defaultIdx)];
    } else {
        *value = choice.entries.front();
    }
}

// A size that does not fit 32 unsigned bits, such as -1, becomes 0. No crop is smaller than 0, so
// such a size relaxes no range in checkLibraryConstraints.
std::uint32_t displaySize(std::int64_t value)
{
    return value < 0 || value > static_cast<std::int64_t>(UINT32_MAX) ? 0u : static_cast<std::uint32_t>(value);
}

// The height that keeps the aspect of the requested size at the SDK's default width. A zero size
// has no aspect: it takes the default height.
std::uint32_t heightForDefaultWidth(const OutputScaling& scaling, const OutputScalingConstraints& ranges)
{
    // The caller must have checked that both default values are present.
    const std::uint32_t defaultWidth = *ranges.targetWidth.defaultValue;
    if (scaling.targetWidth == 0 || scaling.targetHeight == 0) {
        return clampInto(*ranges.targetHeight.defaultValue, ranges.targetHeight);
    }
    // A request of 4000x2000 has aspect 2, so a default width of 1920 gives a height of 960, which
    // is then held to the allowed range.
    const float aspect = static_cast<float>(scaling.targetWidth) / static_cast<float>(scaling.targetHeight);
    float height = std::round(static_cast<float>(defaultWidth) / aspect);
    height = std::clamp(height, static_cast<float>(ranges.targetHeight.minValue),
                        static_cast<float>(ranges.targetHeight.maxValue));
    return static_cast<std::uint32_t>(height);
}

void repairOutputScaling(DecoderParameters& p, const DecoderConstraints& k)
{
    OutputScaling& scaling = *p.outputScaling;
    const OutputScalingConstraints& ranges = k.outputScaling;
    // With aspect fitting on, each side is clamped on its own and the defaults are not used.
    if (p.fitAspectMode && *p.fitAspectMode != FitAspectMode::None) {
        scaling.targetWidth = clampInto(scaling.targetWidth, ranges.targetWidth);
        scaling.targetHeight = clampInto(scaling.targetHeight, ranges.targetHeight);
        return;
    }
    if (ranges.targetWidth.defaultValue && ranges.targetHeight.defaultValue) {
        // One side out of range replaces both, so that the pair keeps its aspect; a pair within
        // range is left alone.
        if (!within(scaling.targetWidth, ranges.targetWidth) || !within(scaling.targetHeight, ranges.targetHeight)) {
            // The height must be set first, since it is derived from the requested width that the
            // next line overwrites. In the other order, 4000x2000 with a default width of 1920
            // would keep a height of 2000.
            scaling.targetHeight = heightForDefaultWidth(scaling, ranges);
            scaling.targetWidth = *ranges.targetWidth.defaultValue;
        }
        return;
    }
    // Without both defaults there is no size to fall back on, so each side is clamped separately
    // and the aspect may change.
    scaling.targetWidth = clampInto(scaling.targetWidth, ranges.targetWidth);
    scaling.targetHeight = clampInto(scaling.targetHeight, ranges.targetHeight);
    DALV_LOG(Warning, "Missing scaling default values from SDK");
}

void repairDebayer(Debayer& debayer, const DebayerConstraints& k)
{
    // applyChoice works on an optional, so the mode goes through a copy. It never empties a value,
    // which makes the dereference below valid.
    std::optional<DebayerMode> mode = debayer.mode;
    applyChoice(mode, k.mode);
    debayer.mode = *mode;
    // Constraints without fine-tuning ranges mean that these settings do not apply, so they are
    // removed.
    if (!k.vqd5SwParams) {
        debayer.vqd5SwParams.reset();
        return;
    }
    const Vqd5SwParamsConstraints& ranges = *k.vqd5SwParams;
    if (debayer.vqd5SwParams) {
        Vqd5SwParams& v = *debayer.vqd5SwParams;
        v.finetuneRed = clampInto(v.finetuneRed, ranges.finetuneRed);
        v.finetuneGreen = clampInto(v.finetuneGreen, ranges.finetuneGreen);
        v.finetuneBlue = clampInto(v.finetuneBlue, ranges.finetuneBlue);
        return;
    }
    // The constraints expect fine-tuning values but there are none: start from an empty set and
    // take the SDK's defaults when all three exist.
    debayer.vqd5SwParams = Vqd5SwParams{};
    if (ranges.finetuneRed.defaultValue && ranges.finetuneGreen.defaultValue && ranges.finetuneBlue.defaultValue) {
        debayer.vqd5SwParams = Vqd5SwParams{*ranges.finetuneRed.defaultValue, *ranges.finetuneGreen.defaultValue,
                                            *ranges.finetuneBlue.defaultValue};
    } else {
        DALV_LOG(Warning, "Missing fine-tuning default values from SDK");
    }
}

// Repairs the settings specific to this kind of parameters. Constraints of another kind are an
// error, since there would be nothing to measure against.
void repairUlvoRaw(UlvoRawDecoderParameters& p, const DecoderConstraints& constraints)
{
    const UlvoRawDecoderConstraints* k = constraints.asUlvoRaw();
    if (!k) {
        DALV_THROW(INVALID_STATE, "Error fixing SDK parameters: constraints are no ULVORAW constraints");
    }
    // Texture overrides are clamped one by one, or removed as a whole when the constraints have no
    // ranges for them.
    if (p.textureGen1Override) {
        if (k->textureGen1Override) {
            TextureGen1Override& t = *p.textureGen1Override;
            clampOptional(t.noiseReductionStrengthOverride, k->textureGen1Override->noiseReductionStrengthOverride);
            clampOptional(t.sharpnessOverride, k->textureGen1Override->sharpnessOverride);
            clampOptional(t.detailOverride, k->textureGen1Override->detailOverride);
        } else {
            p.textureGen1Override.reset();
        }
    }
    applyChoice(p.transferCurveOverride, k->transferCurveOverride);
    if (p.debayer) {
        repairDebayer(*p.debayer, k->debayer);
    }
    applyChoice(p.inputBinning, k->inputBinning);
    if (p.userPixelMask) {
        const PixelCoordinateConstraints& ranges = k->userPixelMask.pixelCoordinate;
        // Pixels outside the range are removed and not clamped, because a moved coordinate would
        // name a different pixel.
        std::erase_if(*p.userPixelMask, [&](const PixelCoordinate& c) {
            return !within(c.xPos, ranges.xPos) || !within(c.yPos, ranges.yPos);
        });
    }
}

// Joins the schema's complaints, one to a line. An empty text means that the JSON passed.
std::string schemaMessages(const char* json, std::size_t size)
{
    std::vector<std::string> messages;
    JsonValidation::validate(std::string_view(json, size), "Parameters", SchemaType::Static, messages);
    std::string text;
    for (const std::string& message : messages) {
        text += message;
        text += "\n";
    }
    return text;
}

} // namespace

// Without a lens entry or a squeeze factor the clip counts as unsqueezed, 1.0.
float RenderParameters::clipSqueeze(const StaticMetadata& metadata)
{
    const auto& lens = metadata.descriptiveMetadataSets.lensDevice;
    if (!lens || !lens->lensSqueezeFactor) {
        return 1.0f;
    }
    const Rational squeeze = MetadataUtils::rationalFromString(*lens->lensSqueezeFactor);
    return static_cast<float>(squeeze.numerator()) / static_cast<float>(squeeze.denominator());
}

// Turns the fit mode into concrete settings by changing parameters, so validate passes it copies.
// Cropped sets the input crop, and Boxed sets the output size and is the one mode that returns a
// box.
std::optional<BoxResult> RenderParameters::applyFitAspect(const ClipMetadata& clip, DecoderParameters& parameters)
{
    if (!parameters.fitAspectMode || *parameters.fitAspectMode == FitAspectMode::None) {
        return std::nullopt;
    }
    const StaticMetadata& metadata = clip();
    if (*parameters.fitAspectMode == FitAspectMode::Cropped) {
        // When no crop results, an input crop that was already set stays in place.
        if (const std::optional<CropRect> crop = cropFromParameters(metadata, parameters)) {
            parameters.inputCrop = InputCrop{crop->width, crop->height, crop->x, crop->y};
        }
        return std::nullopt;
    }
    const BoxResult box = boxFromParameters(metadata, parameters);
    parameters.outputScaling = OutputScaling{box.second.width, box.second.height};
    return box;
}

// Adjusts k with the library's own rules, then tells whether the requested output size fits. k is
// changed whatever the answer, and repair depends on those changes.
bool RenderParameters::checkLibraryConstraints(const StaticMetadata& clip, const DecoderParameters& p,
                                               DecoderConstraints& k)
{
    const float squeeze = clipSqueeze(clip);
    k.lensSqueezeOverride.defaultValue = squeeze;
    k.lensSqueezeOverride.minValue = 0.5f;
    k.lensSqueezeOverride.maxValue = 2.0f;
    k.fitAspectMode.entries = {FitAspectMode::None, FitAspectMode::Boxed, FitAspectMode::Cropped};
    k.fitAspectMode.defaultIdx = 0;

    // Without a fit mode the output ranges stay as they were and the output size is not checked
    // here.
    if (!p.fitAspectMode) {
        return true;
    }
    OutputScalingConstraints& out = k.outputScaling;
    if (*p.fitAspectMode == FitAspectMode::Cropped) {
        if (const std::optional<CropRect> crop = cropFromParameters(clip, p)) {
            const std::uint32_t sourceWidth =
                p.inputCrop ? p.inputCrop->displayWidthOverride : displaySize(clip.imageSize.displayRect.width);
            const std::uint32_t sourceHeight =
                p.inputCrop ? p.inputCrop->displayHeightOverride : displaySize(clip.imageSize.displayRect.height);
            // The side that the crop cuts may go down to the smallest crop size. At most one side
            // is relaxed, width before height.
            if (crop->width < sourceWidth) {
                out.targetWidth.minValue = k.inputCrop.displayWidthOverride.minValue;
            } else if (crop->height < sourceHeight) {
                out.targetHeight.minValue = k.inputCrop.displayHeightOverride.minValue;
            }
        }
    } else if (*p.fitAspectMode == FitAspectMode::Boxed) {
        // A box smaller than the canvas on one side leaves room there, so that side gets the
        // larger maximum.
        const auto [canvas, box] = boxFromParameters(clip, p);
        if (box.width < canvas.width) {
            out.targetWidth.maxValue = kBoxedMaxSize;
        } else if (box.height < canvas.height) {
            out.targetHeight.maxValue = kBoxedMaxSize;
        }
        // Raises the minimum of one side by the squeeze: at 2.0 a minimum width of 1000 becomes
        // 2000, and at 0.5 a minimum height of 500 becomes 1000. At 1.0 neither changes.
        if (squeeze > 1.0f) {
            out.targetWidth.minValue = static_cast<std::uint32_t>(
                std::min(static_cast<float>(out.targetWidth.minValue) * squeeze, static_cast<float>(UINT32_MAX)));
        } else if (squeeze < 1.0f && squeeze > 0.0f) {
            out.targetHeight.minValue = static_cast<std::uint32_t>(
                std::min(static_cast<float>(out.targetHeight.minValue) / squeeze, static_cast<float>(UINT32_MAX)));
        }
    }
    // Tests the size the caller asked for, not the one that aspect fitting would compute.
    if (!p.outputScaling) {
        return true;
    }
    return within(p.outputScaling->targetHeight, out.targetHeight) &&
           within(p.outputScaling->targetWidth, out.targetWidth);
}

// Brings each setting that is present into its range, changing p in place. It may throw after part
// of the work is done, which is why validate keeps a backup.
void RenderParameters::repair(DecoderParameters& p, const DecoderConstraints& k)
{
    if (p.inputCrop) {
        InputCrop& crop = *p.inputCrop;
        crop.displayXOffsetOverride = clampInto(crop.displayXOffsetOverride, k.inputCrop.displayXOffsetOverride);
        crop.displayYOffsetOverride = clampInto(crop.displayYOffsetOverride, k.inputCrop.displayYOffsetOverride);
        crop.displayWidthOverride = clampInto(crop.displayWidthOverride, k.inputCrop.displayWidthOverride);
        crop.displayHeightOverride = clampInto(crop.displayHeightOverride, k.inputCrop.displayHeightOverride);
    }
    if (p.outputScaling) {
        repairOutputScaling(p, k);
    }
    clampOptional(p.colorTemperatureOverride, k.colorTemperatureOverride);
    clampOptional(p.tintOverride, k.tintOverride);
    clampOptional(p.exposureIndexOverride, k.exposureIndexOverride);

    if (UlvoRawDecoderParameters* raw = p.asUlvoRaw()) {
        repairUlvoRaw(*raw, k);
        return;
    }
    // Reached when p is not of the raw kind, so parameters and constraints must both be of the
    // core kind.
    UlvoCoreDecoderParameters* core = p.asUlvoCore();
    const UlvoCoreDecoderConstraints* coreConstraints = k.asUlvoCore();
    if (!core || !coreConstraints) {
        DALV_THROW(INVALID_STATE, "Error fixing SDK parameters: constraints are no ULVOCORE constraints");
    }
    applyChoice(core->proxyMode, coreConstraints->proxyMode);
}

// Returns true when p was acceptable and is unchanged, false when it had to be repaired. Throws
// when the repaired parameters still fail, with p put back as it was.
bool RenderParameters::validate(ImageSdkConfig& config, const ClipMetadata& clip, DecoderParameters& p,
                                DecoderConstraints& k)
{
    // Aspect fitting overwrites the crop or the output size, so it is tried on a copy and the
    // caller keeps the settings as entered.
    std::unique_ptr<DecoderParameters> trial = p.clone();
    applyFitAspect(clip, *trial);
    const std::string verdict = config.calcDecoderConstraints(*trial, k);

    // Runs even when the SDK has already objected, because the repair needs the adjusted ranges in
    // k.
    bool acceptable = checkLibraryConstraints(clip(), p, k);
    if (const UlvoRawDecoderParameters* raw = p.asUlvoRaw()) {
        const UlvoRawDecoderConstraints* rawConstraints = k.asUlvoRaw();
        // Missing fine-tuning values count as a failure when the constraints have ranges for them,
        // so that repairDebayer fills them in.
        if (rawConstraints && rawConstraints->debayer.vqd5SwParams && raw->debayer && !raw->debayer->vqd5SwParams) {
            acceptable = false;
        }
    }
    if (acceptable && verdict.empty()) {
        return true;
    }

    // Taken before the first change, so that an exception from anywhere in the repair can be
    // undone.
    const std::unique_ptr<DecoderParameters> backup = p.clone();
    try {
        repair(p, k);
        std::unique_ptr<DecoderParameters> second = p.clone();
        applyFitAspect(clip, *second);
        // The second check writes to a fresh set of constraints, so the caller's k keeps the
        // ranges that the repair used.
        const std::unique_ptr<DecoderConstraints> fresh = k.makeDefault();
        const std::string secondVerdict = config.calcDecoderConstraints(*second, *fresh);
        if (!secondVerdict.empty()) {
            DALV_THROW(INVALID_ARGUMENT, "The parameters candidate does not meet the SDK constraint: " << secondVerdict);
        }
    } catch (...) {
        backup->copy(p);
        throw;
    }
    return false;
}

// The schema runs before the parser, so the caller gets its complaints together in one
// INVALID_FORMAT error.
std::unique_ptr<DecoderParameters> RenderParameters::ulvoRawFromJson(const char* json, std::size_t size)
{
    const std::string messages = schemaMessages(json, size);
    if (!messages.empty()) {
        DALV_THROW(INVALID_FORMAT, messages);
    }
    return std::make_unique<UlvoRawDecoderParameters>(fromJson<UlvoRawDecoderParameters>(std::string_view(json, size)));
}

// Checks against the same schema as ulvoRawFromJson; only the type that is parsed differs.
std::unique_ptr<DecoderParameters> RenderParameters::ulvoCoreFromJson(const char* json, std::size_t size)
{
    const std::string messages = schemaMessages(json, size);
    if (!messages.empty()) {
        DALV_THROW(INVALID_FORMAT, messages);
    }
    return std::make_unique<UlvoCoreDecoderParameters>(
        fromJson<UlvoCoreDecoderParameters>(std::string_view(json, size)));
}

} // namespace DalvLib::Sdk
