/*
 * Builds trees that describe parameter elements: which children and properties they have, which
 * ranges or choices are allowed, and which defaults apply. The four public functions create a
 * root, fill it from a bounds struct and return it with shared ownership; nothing is kept between
 * calls. Both decoder trees start with the same common part, while the look tree reuses one 3D LUT
 * description and one colour space builder. An empty list or a null default in the bounds mostly
 * selects a built-in set or value, so default-made bounds give a complete generic tree.
 */
#include "reflect/ParameterDescriptors.h"

#include "UlvoImageSdk/Names.h"

#include <algorithm>
#include <cstring>

namespace UlvoImageSdk::Metadata::Reflect::detail {

namespace S = Metadata::Structural;
namespace D = Transform::UlvoDecoder;
namespace R = Transform::UlvoRawDecoder;
namespace C = Transform::UlvoCoreDecoder;
namespace L = Look;
namespace P = Transform::PixelFormatConverter;

namespace {

// Adds crop, scaling, flips and colour overrides to a decoder root. The default sizes are computed
// first because both the crop and the output scaling use them.
void addDecoderCommon(MetaDescriptor& root, const DecoderBounds& b)
{
    // The upper limit never falls below minCrop, since std::clamp needs its low bound to be no
    // greater than its high one. A sampled width of 8 with minCrop 16 gives the range 16 to 16.
    const std::uint32_t cropWidth = std::max(b.minCrop, b.sampledWidth);
    const std::uint32_t cropHeight = std::max(b.minCrop, b.sampledHeight);
    // The display size is only a wish and is cut to what was sampled: a display width of 4096 over
    // 3840 sampled columns gives a default of 3840.
    const std::uint32_t defaultWidth = std::clamp(b.displayWidth, b.minCrop, cropWidth);
    const std::uint32_t defaultHeight = std::clamp(b.displayHeight, b.minCrop, cropHeight);

    MetaDescriptor& crop = root.addChild(D::Elements::inputCrop());
    addU32(crop, D::Properties::displayWidthOverride(), b.minCrop, cropWidth).setDefault(makePropertyValue(defaultWidth));
    addU32(crop, D::Properties::displayHeightOverride(), b.minCrop, cropHeight)
        .setDefault(makePropertyValue(defaultHeight));
    const auto offsetMax = [](std::uint32_t start, std::uint32_t sampled, std::uint32_t minCrop) {
        // The largest offset still leaves room for the smallest crop: start 0, 65535 sampled and
        // minCrop 16 give 65519. The sum is done in 64 bits so that it cannot wrap, and an area
        // smaller than minCrop falls back to start: 100 + 8 - 16 = 92 becomes 100.
        const std::int64_t last = std::int64_t(start) + sampled - minCrop;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(last, start, INT32_MAX));
    };
    // The offsets are signed properties but unsigned bounds, so values above INT32_MAX saturate
    // instead of turning negative.
    const auto clampI32 = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
    addI32(crop, D::Properties::displayXOffsetOverride(), clampI32(b.sampledX),
           offsetMax(b.sampledX, b.sampledWidth, b.minCrop))
        .setDefault(makePropertyValue(clampI32(b.displayX)));
    addI32(crop, D::Properties::displayYOffsetOverride(), clampI32(b.sampledY),
           offsetMax(b.sampledY, b.sampledHeight, b.minCrop))
        .setDefault(makePropertyValue(clampI32(b.displayY)));

    MetaDescriptor& scaling = root.addChild(D::Elements::outputScaling());
    // The default output is the default crop size at scale 1, cut to the output limits: with
    // maxOutput 8192, a crop 10000 wide gives 8192 and one 4096 wide stays as it is. maxOutput
    // must be at least 16 for the clamp to be valid.
    addU32(scaling, D::Properties::targetWidth(), 16, b.maxOutput)
        .setDefault(makePropertyValue(std::clamp<std::uint32_t>(defaultWidth, 16, b.maxOutput)));
    addU32(scaling, D::Properties::targetHeight(), 16, b.maxOutput)
        .setDefault(makePropertyValue(std::clamp<std::uint32_t>(defaultHeight, 16, b.maxOutput)));

    root.addChild(D::Properties::applyFlip()).addRange(makePropertyValue(false), makePropertyValue(true));
    root.addChild(D::Properties::applyFlop()).addRange(makePropertyValue(false), makePropertyValue(true));
    // Temperature and tint get a range but no default here, unlike the exposure index below.
    addU32(root, D::Properties::colorTemperatureOverride(), 2000, 11000);
    addFloat(root, D::Properties::tintOverride(), -16.0f, 16.0f);
    // The index from the bounds may lie outside the offered range, so it is clamped to keep the
    // default legal: 100 becomes 160.
    addU32(root, D::Properties::exposureIndexOverride(), 160, 6400)
        .setDefault(makePropertyValue(std::clamp<std::uint32_t>(b.defaultExposureIndex, 160, 6400)));
}

std::vector<const char*> colourPrimaries()
{
    return {S::ColorPrimaries::gamvo3(), S::ColorPrimaries::gamvo4(), S::ColorPrimaries::rec709(),
            S::ColorPrimaries::rec2020(), S::ColorPrimaries::p3(),     S::ColorPrimaries::ap0()};
}

std::vector<const char*> whitePoints()
{
    return {S::WhitePoint::d60(), S::WhitePoint::d65(), S::WhitePoint::dci()};
}

std::vector<const char*> transferCurves()
{
    return {S::TransferCurve::bt1886(), S::TransferCurve::dci(),    S::TransferCurve::hlg(), S::TransferCurve::linear(),
            S::TransferCurve::tonra3(), S::TransferCurve::tonra4(), S::TransferCurve::pq()};
}

// An empty list stands for the full set of that component, so callers pass {} for whatever they do
// not narrow. The tag is a parameter because the same three choices appear under several element
// names.
std::shared_ptr<MetaDescriptor> colourSpace(const char* tag, const std::vector<const char*>& primaries,
                                            const std::vector<const char*>& whites,
                                            const std::vector<const char*>& curves)
{
    auto element = std::make_shared<MetaDescriptor>(tag);
    addChoice(*element, S::Properties::colorPrimaries(), primaries.empty() ? colourPrimaries() : primaries);
    addChoice(*element, S::Properties::whitePoint(), whites.empty() ? whitePoints() : whites);
    addChoice(*element, S::Properties::transferCurve(), curves.empty() ? transferCurves() : curves);
    return element;
}

std::shared_ptr<MetaDescriptor> lut3dDescriptor()
{
    auto lut = std::make_shared<MetaDescriptor>(L::Elements::lut3d());
    // The mesh limits and the data length limits below belong together and must change together: 2
    // points per axis need 2*2*2*3 values of 2 bytes, which is 48, and 129 points need 12880134
    // bytes.
    addU32(*lut, L::Properties::meshPoints(), 2, 129);
    addU32(*lut, L::Properties::scalingFactor(), 1, 65535);
    // u16 values: 2³·3 .. 129³·3 of them.
    addLength(*lut, L::Properties::data(), 48, std::uint64_t(6) * 129 * 129 * 129);
    addLength(*lut, L::Properties::designKey(), 0, 63);
    addLength(*lut, L::Properties::designData(), 0, 5242880);
    addLength(*lut, L::Properties::lutFileName(), 0, 63);
    addFloat(*lut, L::Properties::lutIntensity(), 0.0f, 1.0f).setDefault(makePropertyValue(1.0f));
    return lut;
}

// Pairs a 3D LUT with the colour space it targets. The LUT description comes from the caller, so
// the SDR and HDR elements get the same limits.
std::shared_ptr<MetaDescriptor> drtLut(const char* tag, const std::shared_ptr<MetaDescriptor>& lut)
{
    auto element = std::make_shared<MetaDescriptor>(tag);
    element->addChild(lut);
    element->addChild(colourSpace(L::Elements::targetColorSpace(), {}, {}, {}));
    return element;
}

} // namespace

// Adds the raw-only parts after the common decoder part. Optional features are marked through
// setAvailable rather than left out, so the tree has the same elements whatever the input
// supports.
std::shared_ptr<MetaDescriptor> rawDecoderParametersDescriptor(const RawDecoderBounds& b)
{
    auto root = std::make_shared<MetaDescriptor>(R::Elements::ulvoRawDecoderParameters());
    addDecoderCommon(*root, b);

    MetaDescriptor& debayer = root->addChild(R::Elements::debayer());
    const std::vector<const char*> modes =
        b.debayerModes.empty() ? std::vector<const char*>{R::DebayerMode::vqd5_hw(), R::DebayerMode::vqd5_sw(),
                                                          R::DebayerMode::vqd7_hw(), R::DebayerMode::vqd7_sw(),
                                                          R::DebayerMode::proxy4x4()}
                               : b.debayerModes;
    // The fallback default is picked without looking at modes, so a caller that passes its own
    // list without vqd5_sw should name a default from that list as well.
    addChoice(debayer, R::Properties::debayerMode(), modes)
        .setDefault(makePropertyValue(b.defaultDebayerMode ? b.defaultDebayerMode : R::DebayerMode::vqd5_sw()));
    MetaDescriptor& vqd5 = debayer.addChild(R::Elements::vqd5SwParams()).setAvailable(b.vqd5SwAvailable);
    // The cast keeps the default an unsigned 32-bit value like the range it belongs to; a plain
    // literal would be an int.
    addU32(vqd5, R::Properties::finetuneRed(), 0, 100).setDefault(makePropertyValue(std::uint32_t(100)));
    addU32(vqd5, R::Properties::finetuneGreen(), 0, 100).setDefault(makePropertyValue(std::uint32_t(100)));
    addU32(vqd5, R::Properties::finetuneBlue(), 0, 100).setDefault(makePropertyValue(std::uint32_t(50)));

    MetaDescriptor& texture =
        root->addChild(R::Elements::textureGen1Override()).setAvailable(b.textureGen1OverrideAvailable);
    // The mode has no default, and neither do sharpness and detail below. Only the strength takes
    // one, from the bounds, where 2.5 is preset within 1.0 to 3.5.
    addChoice(texture, R::Properties::noiseReductionModeOverride(),
              {S::NoiseReductionMode::off(), S::NoiseReductionMode::uvnr1()});
    addFloat(texture, R::Properties::noiseReductionStrengthOverride(), 1.0f, 3.5f)
        .setDefault(makePropertyValue(b.defaultNoiseReductionStrength));
    addFloat(texture, R::Properties::sharpnessOverride(), -5.0f, 35.0f);
    addFloat(texture, R::Properties::detailOverride(), -5.0f, 5.0f);

    const std::vector<const char*> curves =
        b.transferCurves.empty() ? std::vector<const char*>{S::TransferCurve::tonra3(), S::TransferCurve::tonra4()}
                                 : b.transferCurves;
    // Follows the same pattern as the debayer mode: the bounds may replace the list, the default
    // or both, and tonra4 is used when no default is named.
    addChoice(*root, R::Properties::transferCurveOverride(), curves)
        .setDefault(makePropertyValue(b.defaultTransferCurve ? b.defaultTransferCurve : S::TransferCurve::tonra4()));
    addChoice(*root, R::Properties::inputBinning(),
              {R::InputBinning::off(), R::InputBinning::bin2x2(), R::InputBinning::bin4x4()})
        .setDefault(makePropertyValue(R::InputBinning::off()));

    MetaDescriptor& mask = root->addChild(R::Elements::userPixelMask());
    MetaDescriptor& coordinate = mask.addChild(R::Elements::pixelCoordinate());
    // Coordinates count from 0, so the last legal one is the size minus 1: 65536 stored columns
    // give 65535. The test for zero keeps the unsigned subtraction from wrapping to 4294967295.
    addU32(coordinate, R::Properties::xPos(), 0, b.storedWidth > 0 ? b.storedWidth - 1 : 0);
    addU32(coordinate, R::Properties::yPos(), 0, b.storedHeight > 0 ? b.storedHeight - 1 : 0);
    return root;
}

// The common decoder part plus a proxy choice that defaults to none. The bounds type adds no
// fields of its own, so the proxy list is fixed.
std::shared_ptr<MetaDescriptor> coreDecoderParametersDescriptor(const CoreDecoderBounds& b)
{
    auto root = std::make_shared<MetaDescriptor>(C::Elements::ulvoCoreDecoderParameters());
    addDecoderCommon(*root, b);
    addChoice(*root, C::Properties::proxyMode(),
              {S::ProxyMode::none(), S::ProxyMode::fullBase(), S::ProxyMode::halfBase(), S::ProxyMode::quarterBase()})
        .setDefault(makePropertyValue(S::ProxyMode::none()));
    return root;
}

// Describes a look as texts, a list of operators, and the source and target colour spaces. Only
// the source choices depend on the bounds.
std::shared_ptr<MetaDescriptor> lookDescriptorDescriptor(const LookBounds& b)
{
    auto root = std::make_shared<MetaDescriptor>(L::Elements::lookDescriptor());
    addLength(*root, L::Properties::description(), 0, 1023);
    addLength(*root, L::Properties::videoRenderingVersion(), 0, 63);

    MetaDescriptor& operators = root->addChild(L::Elements::operatorList());
    MetaDescriptor& cdl = operators.addChild(L::Elements::cdl());
    addFloat(cdl.addChild(L::Elements::satNode()), L::Properties::cdlSaturation(), 0.0f, 4.0f)
        .setDefault(makePropertyValue(1.0f));
    MetaDescriptor& sop = cdl.addChild(L::Elements::sopNode());
    // Equal minimum and maximum leave one legal length. The 12 bytes are one rgb triple of 4-byte
    // floats, the same unit that the lut1d data is counted in.
    addLength(sop, L::Properties::cdlSlope(), 12, 12);
    addLength(sop, L::Properties::cdlOffset(), 12, 12);
    addLength(sop, L::Properties::cdlPower(), 12, 12);
    // The matrix also has one exact length. The lut1d limits that follow are 12 bytes for each
    // entry, so 2 entries give 24 and 65536 entries give 786432.
    addLength(operators.addChild(L::Elements::matrix()), L::Properties::data(), 36, 36);
    // Interleaved rgb floats, 2 .. 65536 entries.
    addLength(operators.addChild(L::Elements::lut1d()), L::Properties::data(), 24, std::uint64_t(12) * 65536);
    // Built once and passed on three times, to the operator list and to both custom DRT elements,
    // so a change to its limits applies in all three places.
    const auto lut = lut3dDescriptor();
    operators.addChild(lut);
    MetaDescriptor& cst = operators.addChild(L::Elements::colorSpaceTransform());
    cst.addChild(colourSpace(L::Elements::ulvoColorSpace(), {}, {}, {}));
    MetaDescriptor& drt = cst.addChild(L::Elements::customDrtLuts());
    drt.addChild(drtLut(L::Elements::sdrLut3d(), lut));
    drt.addChild(drtLut(L::Elements::hdrLut3d(), lut));

    // Each of the three lists is narrowed separately; one that is left empty still offers its full
    // set.
    root->addChild(colourSpace(L::Elements::sourceColorSpace(), b.sourcePrimaries, b.sourceWhitePoints,
                               b.sourceTransferCurves));
    root->addChild(colourSpace(L::Elements::targetColorSpace(), {}, {}, {}));
    return root;
}

std::shared_ptr<MetaDescriptor> pixelFormatConverterParametersDescriptor(const ConverterBounds& b)
{
    namespace F = S::PixelFormat;
    auto root = std::make_shared<MetaDescriptor>(P::Elements::pixelFormatConverterParameters());
    // A list from the bounds replaces the built-in seven formats as a whole and is not merged with
    // them.
    const std::vector<const char*> formats =
        b.targetPixelFormats.empty()
            ? std::vector<const char*>{F::monochrome_ushort(),       F::monochrome_float(),
                                       F::rgba_ushort_interleaved(), F::rgba_float_interleaved(),
                                       F::rgb_ushort_interleaved(),  F::rgb_float_interleaved(),
                                       F::aycbcr_ushort_interleaved()}
            : b.targetPixelFormats;
    MetaDescriptor& target = addChoice(*root, P::Properties::targetPixelFormat(), formats);
    // Without a named default the property is left with none, where the decoder choices would fall
    // back to a fixed value.
    if (b.defaultPixelFormat) {
        target.setDefault(makePropertyValue(b.defaultPixelFormat));
    }
    return root;
}

} // namespace UlvoImageSdk::Metadata::Reflect::detail
