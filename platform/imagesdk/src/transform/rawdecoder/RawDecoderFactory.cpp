/*
 * Turns an input descriptor and optional parameters into one RawDecodeSetup, or into a Result that
 * says why they cannot be decoded. judge() checks coding, packing, mosaic, sizes, rectangles and
 * crop in turn, stops at the first failure and stores mSetup only at the end. makeAbstraction()
 * passes that setup on, so it relies on an earlier judge() that succeeded. buildDescriptor() works
 * from the same input and parameters to offer bounds, choices and defaults, and has to agree with
 * judge() on the default debayer mode and the curve of the input.
 */
#include "transform/rawdecoder/RawDecoderFactory.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/ValueCast.h"
#include "reflect/ParameterDescriptors.h"
#include "transform/rawdecoder/RawDecoderAbstraction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace UlvoImageSdk::Transform {

namespace detail {

namespace S = Metadata::Structural;
namespace R = UlvoRawDecoder;
using Metadata::IMetaElement;
using Metadata::detail::numberProperty;
using Metadata::detail::textProperty;
using Metadata::detail::u32Property;

namespace {

const std::string kPrefix = "UlvoRawDecoder: ";
constexpr std::uint32_t kMaxSide = 65535;

struct CodingRow {
    const char* (*name)() noexcept;
    RawPacking packing;
    std::uint32_t bits;
};

// The packing counts only when bitPackingType is packed; the bit depth counts for 16-bit words
// too, as it sets the default white level.
constexpr CodingRow kCodings[] = {
    {S::PictureEssenceCoding::ulvoraw_uncompressed_12bit, RawPacking::Msb12, 12},
    {S::PictureEssenceCoding::ulvoraw_uncompressed_12bit_reverse, RawPacking::Lsb12, 12},
    {S::PictureEssenceCoding::ulvoraw_uncompressed_13bit, RawPacking::Lsb13, 13},
};

// Returns a pointer into the static table, so it stays valid; null means that the coding is not
// one of these.
const CodingRow* codingOf(const std::string& text)
{
    for (const CodingRow& row : kCodings) {
        if (text == row.name()) {
            return &row;
        }
    }
    return nullptr;
}

// A missing property reads as empty text, so the lookups in judge() treat it like an unknown value
// and report it with empty quotes.
std::string text(const IMetaElement& e, const char* name) { return textProperty(e, name).value_or(""); }

bool isGen3(const IMetaElement& in) { return text(in, S::Properties::imageProcessingModel()) == "ImageProcessingGen3"; }
bool isGen2(const IMetaElement& in) { return text(in, S::Properties::imageProcessingModel()) == "ImageProcessingGen2"; }

// Gives the mode of the first debayer element as it stands, without checking that it is a known
// one. `fallback` must not be null, because it becomes a std::string when there is no mode.
std::string candidateMode(const IMetaElement* parameters, const char* fallback)
{
    const IMetaElement* debayer = parameters ? parameters->findSubElement(R::Elements::debayer(), 0) : nullptr;
    const std::optional<std::string> mode = debayer ? textProperty(*debayer, R::Properties::debayerMode()) : std::nullopt;
    return mode.value_or(fallback);
}

struct Rect {
    std::uint32_t x, y, w, h;
};

// The texture of a Gen2 clip: each override, else the clip's own setting, else none. Strengths
// beyond the override range are held to it, so a clip cannot ask for an unbounded kernel.
TextureSettings textureOf(const IMetaElement& in, const IMetaElement* parameters)
{
    TextureSettings t;
    if (!isGen2(in)) {
        return t;
    }
    const IMetaElement* clip = in.findSubElement(S::Elements::textureGen1(), 0);
    const IMetaElement* over = parameters ? parameters->findSubElement(R::Elements::textureGen1Override(), 0) : nullptr;
    const auto text = [&](const char* overrideName, const char* clipName) -> std::optional<std::string> {
        if (auto v = over ? textProperty(*over, overrideName) : std::nullopt) {
            return v;
        }
        return clip ? textProperty(*clip, clipName) : std::nullopt;
    };
    // A value that is not finite counts as absent, so a NaN override falls back to the clip. This
    // also keeps NaN away from the clamps below, which would let it through.
    const auto number = [&](const char* overrideName, const char* clipName) -> std::optional<double> {
        if (auto v = over ? numberProperty(*over, overrideName) : std::nullopt; v && std::isfinite(*v)) {
            return v;
        }
        if (auto v = clip ? numberProperty(*clip, clipName) : std::nullopt; v && std::isfinite(*v)) {
            return v;
        }
        return std::nullopt;
    };
    // A strength alone does nothing: the mode must be uvnr1 before chromaSigma is set. Without a
    // usable strength it is 2.5.
    if (text(R::Properties::noiseReductionModeOverride(), S::Properties::noiseReductionMode()) ==
        S::NoiseReductionMode::uvnr1()) {
        const double strength =
            number(R::Properties::noiseReductionStrengthOverride(), S::Properties::noiseReductionStrength()).value_or(2.5);
        t.chromaSigma = static_cast<float>(std::clamp(strength, 0.0, 3.5));
    }
    const double sharpness = number(R::Properties::sharpnessOverride(), S::Properties::imageSharpness()).value_or(0.0);
    const double detail = number(R::Properties::detailOverride(), S::Properties::imageDetail()).value_or(0.0);
    // Both ranges are scaled after clamping. Sharpness 7 gives 0.2, and 50 is held to 35 and gives
    // 1.0; detail 3 gives 0.3, with -0.5 and 0.5 as its limits.
    t.sharpnessAmount = static_cast<float>(std::clamp(sharpness, -5.0, 35.0) / 35.0);
    t.detailAmount = static_cast<float>(0.5 * std::clamp(detail, -5.0, 5.0) / 5.0);
    return t;
}

// Needs all four numbers; if one is missing, `r` is left untouched. Sizes of zero pass here, and
// the position is not compared with the image until inside() is called.
Result readRect(const IMetaElement& in, const char* x, const char* y, const char* w, const char* h, Rect& r,
                const char* what)
{
    const auto vx = u32Property(in, x), vy = u32Property(in, y), vw = u32Property(in, w), vh = u32Property(in, h);
    if (!vx || !vy || !vw || !vh) {
        return Result(ErrorCode::MissingData, kPrefix + "the input has no complete " + what + " rectangle");
    }
    r = {*vx, *vy, *vw, *vh};
    return Result::success();
}

// The sums are made in 64 bits because 32 would wrap: x = 4294967295 with w = 2 would add up to 1
// and seem to fit.
bool inside(const Rect& r, std::uint64_t w, std::uint64_t h)
{
    return std::uint64_t(r.x) + r.w <= w && std::uint64_t(r.y) + r.h <= h;
}

} // namespace

// rebuild() is called from this constructor because virtual calls made while the base is being
// constructed would not reach the overrides of this class.
RawDecoderFactory::RawDecoderFactory() : DecoderFactoryBase("UlvoRawDecoder") { rebuild(); }

Result RawDecoderFactory::checkParameterStructure(const IMetaElement& parameters) const
{
    // The qualified name is needed: the member function of the same name hides the one in the
    // namespace.
    return detail::checkParameterStructure(parameters, R::Elements::ulvoRawDecoderParameters(), kPrefix);
}

// Works without an input too, when the bounds keep their own defaults. Otherwise a missing display
// value falls back to its sampled counterpart: with sampledXOffset 32 and no displayXOffset,
// displayX is 32.
std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> RawDecoderFactory::buildDescriptor() const
{
    Metadata::Reflect::detail::RawDecoderBounds b;
    const IMetaElement* in = inputElement().get();
    if (in) {
        b.sampledX = u32Property(*in, S::Properties::sampledXOffset()).value_or(0);
        b.sampledY = u32Property(*in, S::Properties::sampledYOffset()).value_or(0);
        b.sampledWidth = u32Property(*in, S::Properties::sampledWidth()).value_or(b.sampledWidth);
        b.sampledHeight = u32Property(*in, S::Properties::sampledHeight()).value_or(b.sampledHeight);
        b.displayX = u32Property(*in, S::Properties::displayXOffset()).value_or(b.sampledX);
        b.displayY = u32Property(*in, S::Properties::displayYOffset()).value_or(b.sampledY);
        b.displayWidth = u32Property(*in, S::Properties::displayWidth()).value_or(b.sampledWidth);
        b.displayHeight = u32Property(*in, S::Properties::displayHeight()).value_or(b.sampledHeight);
        b.defaultExposureIndex = u32Property(*in, S::Properties::exposureIndex()).value_or(800);
        b.storedWidth = u32Property(*in, S::Properties::storedWidth()).value_or(0);
        b.storedHeight = u32Property(*in, S::Properties::storedHeight()).value_or(0);
        if (isGen3(*in)) {
            b.debayerModes = {R::DebayerMode::vqd7_hw(), R::DebayerMode::vqd7_sw(), R::DebayerMode::proxy4x4()};
            b.defaultDebayerMode = R::DebayerMode::vqd7_sw();
        }
        b.textureGen1OverrideAvailable = isGen2(*in);
        if (const IMetaElement* texture = in->findSubElement(S::Elements::textureGen1(), 0)) {
            if (auto strength = numberProperty(*texture, S::Properties::noiseReductionStrength())) {
                b.defaultNoiseReductionStrength = static_cast<float>(*strength);
            }
        }
        // Only a clip that is itself tonra3 gets a choice of curves; for other inputs tonra4 is
        // the single entry and the default.
        const std::string curve = curveOfInput(*in);
        if (curve == S::TransferCurve::tonra3()) {
            b.transferCurves = {S::TransferCurve::tonra3(), S::TransferCurve::tonra4()};
            b.defaultTransferCurve = S::TransferCurve::tonra3();
        } else {
            b.transferCurves = {S::TransferCurve::tonra4()};
            b.defaultTransferCurve = S::TransferCurve::tonra4();
        }
    }
    // Availability follows the parameters as well as the input, so the descriptor can change when
    // the debayer mode does. A Gen3 input with no mode set falls back to vqd7_sw, which leaves
    // vqd5SwAvailable false.
    const char* fallbackMode = b.defaultDebayerMode ? b.defaultDebayerMode : R::DebayerMode::vqd5_sw();
    b.vqd5SwAvailable = candidateMode(parametersElement().get(), fallbackMode) == R::DebayerMode::vqd5_sw();
    return Metadata::Reflect::detail::rawDecoderParametersDescriptor(b);
}

// Needs an input element, which is dereferenced at once. The work is done on a local setup, so an
// early return leaves mSetup as the last successful call made it.
Result RawDecoderFactory::judge() const
{
    const IMetaElement& in = *inputElement();
    if (std::strcmp(in.tag(), S::Elements::ulvoRawPictureTrackDescriptor()) != 0) {
        return Result(ErrorCode::InvalidFormat,
                      kPrefix + "the input must be an ulvoRawPictureTrackDescriptor, not '" + in.tag() + "'");
    }
    RawDecodeSetup s;
    s.coding = text(in, S::Properties::pictureEssenceCoding());
    const CodingRow* coding = codingOf(s.coding);
    if (!coding) {
        return Result(ErrorCode::Unsupported, kPrefix + "pictureEssenceCoding '" + s.coding +
                                                  "' is not an uncompressed raw coding (Vrx frames go through the Vrx decoder first)");
    }
    const std::string packing = text(in, S::Properties::bitPackingType());
    if (packing == S::BitPackingType::packed()) {
        s.packing = coding->packing;
    } else if (packing == S::BitPackingType::unpacked_LSB_16bit()) {
        s.packing = RawPacking::Words16;
    } else {
        return Result(ErrorCode::Unsupported, kPrefix + "bitPackingType '" + packing + "' is not known");
    }
    const std::string cfa = text(in, S::Properties::colorFilterArrayLayout());
    const std::optional<CfaPhase> phase = cfaPhaseOf(cfa);
    // cfaPhaseOf() is empty both for "none" and for unknown layouts; this flag tells the two
    // apart. A mono input needs no colorimetricDataSet and keeps the default generation.
    s.mono = cfa == S::ColorFilterArrayLayout::none();
    if (!phase && !s.mono) {
        return Result(ErrorCode::Unsupported, kPrefix + "colorFilterArrayLayout '" + cfa + "' is not known");
    }
    if (!s.mono) {
        const std::string set = text(in, S::Properties::colorimetricDataSet());
        const std::optional<Colour::SensorGeneration> generation = Colour::sensorGenerationOf(set);
        if (!generation) {
            return Result(ErrorCode::Unsupported, kPrefix + "colorimetricDataSet '" + set + "' is not known");
        }
        s.generation = *generation;
    }
    const auto width = u32Property(in, S::Properties::storedWidth());
    const auto height = u32Property(in, S::Properties::storedHeight());
    if (!width || !height || *width < 16 || *height < 16 || *width > kMaxSide || *height > kMaxSide) {
        return Result(ErrorCode::InvalidArgument, kPrefix + "storedWidth and storedHeight must be 16.." + std::to_string(kMaxSide));
    }
    s.storedWidth = *width;
    s.storedHeight = *height;
    if (!packingHoldsWidth(s.packing, s.storedWidth)) {
        return Result(ErrorCode::InvalidArgument, kPrefix + "storedWidth " + std::to_string(s.storedWidth) +
                                                      " cannot be held by the " + s.coding + " layout (" +
                                                      (s.packing == RawPacking::Lsb12 ? "even" : "multiple of 8") +
                                                      " widths)");
    }
    // The result is dereferenced without a test of its own, so packingHoldsWidth() must have
    // accepted the width first.
    s.frameBytes = *packedFrameBytes(s.packing, s.storedWidth, s.storedHeight);
    // The bit depth gives the default, 4095 for 12 bits and 8191 for 13. A maxSampleValue from 1
    // to 65535 replaces it; a missing, NaN or out-of-range one is passed over without an error.
    s.white = float((1u << coding->bits) - 1);
    if (auto white = numberProperty(in, S::Properties::maxSampleValue()); white && *white >= 1.0 && *white <= 65535.0) {
        s.white = static_cast<float>(*white);
    }
    Rect sampled{}, display{};
    if (Result r = readRect(in, S::Properties::sampledXOffset(), S::Properties::sampledYOffset(),
                            S::Properties::sampledWidth(), S::Properties::sampledHeight(), sampled, "sampled");
        !r) {
        return r;
    }
    if (Result r = readRect(in, S::Properties::displayXOffset(), S::Properties::displayYOffset(),
                            S::Properties::displayWidth(), S::Properties::displayHeight(), display, "display");
        !r) {
        return r;
    }
    if (!inside(sampled, s.storedWidth, s.storedHeight) || !inside(display, s.storedWidth, s.storedHeight)) {
        return Result(ErrorCode::InvalidArgument, kPrefix + "the sampled or display rectangle lies outside the stored " +
                                                      std::to_string(s.storedWidth) + "x" + std::to_string(s.storedHeight) +
                                                      " image");
    }
    const IMetaElement* p = parametersElement().get();
    // The parameters are checked before any of their values are read below. They may be absent, so
    // each later read through `p` tests it for null.
    if (Result r = checkParameters(p); !r) {
        return r;
    }
    const DecoderSettings settings = readDecoderSettings(p, {display.x, display.y, display.w, display.h});
    s.crop = settings.crop;
    // This holds the crop to the stored image and not to the display rectangle. The minimum of 16
    // also keeps the decoded size at 4 or more after a reduction by four.
    if (s.crop.width < 16 || s.crop.height < 16 ||
        !inside({s.crop.x, s.crop.y, s.crop.width, s.crop.height}, s.storedWidth, s.storedHeight)) {
        return Result(ErrorCode::InvalidArgument, kPrefix + "inputCrop " + std::to_string(s.crop.width) + "x" +
                                                      std::to_string(s.crop.height) + " at " + std::to_string(s.crop.x) +
                                                      "," + std::to_string(s.crop.y) + " lies outside the stored image");
    }
    // The colours are counted from the corner of the crop: an rggb mosaic cropped at x = 1, y = 0
    // starts as grbg. This must therefore follow the choice of the crop.
    if (phase) {
        s.phase = phase->shifted(s.crop.x, s.crop.y);
    }
    const std::string defaultMode = isGen3(in) ? R::DebayerMode::vqd7_sw() : R::DebayerMode::vqd5_sw();
    const std::string mode = candidateMode(p, defaultMode.c_str());
    // The two hardware modes map to bilinear; whatever is neither one of them nor the proxy, the
    // software defaults included, maps to Mhc.
    s.method = mode == R::DebayerMode::proxy4x4()                                            ? DemosaicMethod::Proxy4x4
               : (mode == R::DebayerMode::vqd5_hw() || mode == R::DebayerMode::vqd7_hw()) ? DemosaicMethod::Bilinear
                                                                                          : DemosaicMethod::Mhc;
    // The fine-tuning values are percentages that scale the standard gains: a finetuneRed of 80
    // gives alpha 0.5 * 0.8 = 0.4. Without a vqd5SwParams element the gains keep their defaults.
    if (const IMetaElement* debayer = p ? p->findSubElement(R::Elements::debayer(), 0) : nullptr) {
        if (const IMetaElement* fine = debayer->findSubElement(R::Elements::vqd5SwParams(), 0)) {
            const MhcGains standard;
            s.gains.alpha = standard.alpha * float(numberProperty(*fine, R::Properties::finetuneRed()).value_or(100.0) / 100.0);
            s.gains.beta = standard.beta * float(numberProperty(*fine, R::Properties::finetuneGreen()).value_or(100.0) / 100.0);
            s.gains.gamma = standard.gamma * float(numberProperty(*fine, R::Properties::finetuneBlue()).value_or(50.0) / 100.0);
        }
    }
    const std::string binning = p ? textProperty(*p, R::Properties::inputBinning()).value_or(R::InputBinning::off()) : R::InputBinning::off();
    s.binning = binning == R::InputBinning::bin2x2() ? 2 : binning == R::InputBinning::bin4x4() ? 4 : 1;
    // The proxy reduces by four itself, so a requested binning is dropped and not applied on top.
    // Other methods work on pairs of columns and rows, so the binned size is rounded down to even:
    // a crop width of 1990 with 4x4 binning gives 497, then 496.
    if (s.method == DemosaicMethod::Proxy4x4) {
        s.binning = 1;
        s.decodedWidth = s.crop.width / 4;
        s.decodedHeight = s.crop.height / 4;
    } else {
        s.decodedWidth = (s.crop.width / s.binning) & ~1u;
        s.decodedHeight = (s.crop.height / s.binning) & ~1u;
    }
    takeSettings(s, settings);
    s.texture = textureOf(in, p);
    const std::string curve = p ? textProperty(*p, R::Properties::transferCurveOverride()).value_or(curveOfInput(in))
                                : curveOfInput(in);
    // The gamut is tied to the curve, so an override of the curve changes both. Any text other
    // than tonra3 selects Tonra4 with Gamvo4.
    s.curve = curve == S::TransferCurve::tonra3() ? Colour::Curve::Tonra3 : Colour::Curve::Tonra4;
    s.gamut = s.curve == Colour::Curve::Tonra3 ? Colour::Primaries::Gamvo3 : Colour::Primaries::Gamvo4;
    if (const IMetaElement* mask = p ? p->findSubElement(R::Elements::userPixelMask(), 0) : nullptr) {
        for (std::size_t i = 0; i < mask->subElementCount(R::Elements::pixelCoordinate()); ++i) {
            const IMetaElement* c = mask->findSubElement(R::Elements::pixelCoordinate(), i);
            const auto x = u32Property(*c, R::Properties::xPos()), y = u32Property(*c, R::Properties::yPos());
            if (x && y && *x < s.storedWidth && *y < s.storedHeight) {
                // Row comes first in the pair, so the plain sort below orders the pixels by row
                // and then by column. Incomplete coordinates and those outside the stored image
                // are skipped without an error, and duplicates stay in the list.
                s.maskedPixels.emplace_back(*y, *x);
            }
        }
        std::sort(s.maskedPixels.begin(), s.maskedPixels.end());
    }
    // The presence of this data does not fail the input; it is only passed on as a flag.
    const bool ignored = in.property(S::Properties::tbccForwardDataSets(), std::strlen(S::Properties::tbccForwardDataSets())) ||
                         in.property(S::Properties::unitCalibrationData(), std::strlen(S::Properties::unitCalibrationData())) ||
                         in.property(S::Properties::imageProcessingModelParametersDataArray(),
                                     std::strlen(S::Properties::imageProcessingModelParametersDataArray())) ||
                         in.findSubElement(S::Elements::textureGen2(), 0);
    noteIgnoredData(ignored);

    // The picture is derived from `s`, so this has to come before `s` is moved into mSetup.
    DecodedPicture picture = pictureOf(in, s);
    picture.mono = s.mono;
    mSetup = std::move(s);
    setPicture(picture);
    return Result::success();
}

Result RawDecoderFactory::buildCapabilities(std::vector<SharedPtr<IMetaElement>>& capabilities) const
{
    return addDecodedCapability(
        capabilities,
        {S::Properties::pictureEssenceCoding(), S::Properties::bitPackingType(), S::Properties::colorFilterArrayLayout(),
         S::Properties::tbccForwardDataSets(), S::Properties::tbccForwardFilterMap(),
         S::Properties::imageProcessingModelParametersDataArray(), S::Properties::unitCalibrationData(),
         S::Properties::maxSampleValue()});
}

// Before judge() has succeeded, mSetup still holds its defaults, with stored, decoded and output
// sizes of zero.
Result RawDecoderFactory::makeAbstraction(const SharedPtr<const IMetaElement>& capability,
                                          SharedPtr<ITransformAbstraction>& abstraction) const
{
    return makeDecoderAbstraction<RawDecoderAbstraction>(mSetup, capability, abstraction);
}

} // namespace detail

// If the memory for the factory cannot be had, the pointer returned is empty.
SharedPtr<ITransformFactory> UlvoRawDecoder::makeFactory()
{
    return SharedPtr<ITransformFactory>(new (std::nothrow) detail::RawDecoderFactory);
}

// RawDecoderAbstraction gives its base this same id, so the transform is identified from one
// place. The local static is built on the first call, and the language makes that safe across
// threads.
Types::UUID UlvoRawDecoder::transformId() noexcept
{
    static const Types::UUID id("4d1f6a2e-93b7-4c58-a0e3-7b2d9c4f1e60");
    return id;
}

} // namespace UlvoImageSdk::Transform
