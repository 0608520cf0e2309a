/*
 * Turns a clip's descriptor and the decoder parameters into the setup that core decoders run on.
 * The descriptor of the parameters is built leniently from whatever input there is, while judge
 * checks input and parameters strictly and stores the setup as its result. Abstractions are then
 * made from that stored setup, so a successful judge has to come first.
 */
#include "transform/coredecoder/CoreDecoderFactory.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/ValueCast.h"
#include "reflect/ParameterDescriptors.h"
#include "transform/coredecoder/CoreDecoderAbstraction.h"

#include <cstring>
#include <new>

namespace UlvoImageSdk::Transform {

namespace detail {

namespace S = Metadata::Structural;
namespace C = UlvoCoreDecoder;
using Metadata::IMetaElement;
using Metadata::detail::numberProperty;
using Metadata::detail::textProperty;
using Metadata::detail::u32Property;

namespace {

const std::string kPrefix = "UlvoCoreDecoder: ";
constexpr std::uint32_t kMaxSide = 65535;

// Holds the address of the name function and not its text, so the table can be constexpr without
// calling it.
struct ProxyRow {
    const char* (*name)() noexcept;
    std::uint32_t factor;
};
// none and fullBase share factor 1 and so decode at the same size.
constexpr ProxyRow kProxies[] = {{S::ProxyMode::none, 1},
                                 {S::ProxyMode::fullBase, 1},
                                 {S::ProxyMode::halfBase, 2},
                                 {S::ProxyMode::quarterBase, 4}};

// Each part is optional so that a missing property stays distinct from a stored 0; buildDescriptor
// fills the gaps with defaults, judge refuses them.
struct BaseRect {
    std::optional<std::uint32_t> x, y, w, h;
};

BaseRect baseSampled(const IMetaElement& in)
{
    return {u32Property(in, S::Properties::baseImageSampledXOffset()), u32Property(in, S::Properties::baseImageSampledYOffset()),
            u32Property(in, S::Properties::baseImageSampledWidth()), u32Property(in, S::Properties::baseImageSampledHeight())};
}

} // namespace

// rebuild() is called here because virtual calls made during the base constructor would not reach
// this class's overrides.
CoreDecoderFactory::CoreDecoderFactory() : DecoderFactoryBase("UlvoCoreDecoder") { rebuild(); }

Result CoreDecoderFactory::checkParameterStructure(const IMetaElement& parameters) const
{
    return detail::checkParameterStructure(parameters, C::Elements::ulvoCoreDecoderParameters(), kPrefix);
}

std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> CoreDecoderFactory::buildDescriptor() const
{
    Metadata::Reflect::detail::CoreDecoderBounds b;
    // Without an input the bounds keep their own defaults. With one, the sampled rectangle serves
    // as the display rectangle too, and a missing width or height falls back to the default
    // sampled size for both.
    if (const IMetaElement* in = inputElement().get()) {
        const BaseRect r = baseSampled(*in);
        b.sampledX = b.displayX = r.x.value_or(0);
        b.sampledY = b.displayY = r.y.value_or(0);
        b.sampledWidth = b.displayWidth = r.w.value_or(b.sampledWidth);
        b.sampledHeight = b.displayHeight = r.h.value_or(b.sampledHeight);
        b.defaultExposureIndex = u32Property(*in, S::Properties::exposureIndex()).value_or(800);
    }
    return Metadata::Reflect::detail::coreDecoderParametersDescriptor(b);
}

// The input is dereferenced unchecked, so it must be set before this runs. Checks go from the clip
// to the parameters, and the first failure ends the judgement.
Result CoreDecoderFactory::judge() const
{
    const IMetaElement& in = *inputElement();
    if (std::strcmp(in.tag(), S::Elements::ulvoCorePictureTrackDescriptor()) != 0) {
        return Result(ErrorCode::InvalidFormat,
                      kPrefix + "the input must be an ulvoCorePictureTrackDescriptor, not '" + in.tag() + "'");
    }
    CoreDecodeSetup s;
    const auto width = u32Property(in, S::Properties::baseImageStoredWidth());
    const auto height = u32Property(in, S::Properties::baseImageStoredHeight());
    // The missing-value tests come first, so the dereferences after them are valid. The width must
    // be even because two pixels share nine payload bytes; the widest image is therefore 65534.
    if (!width || !height || *width < 16 || *height < 16 || *width > kMaxSide || *height > kMaxSide || *width % 2) {
        return Result(ErrorCode::InvalidArgument, kPrefix + "baseImageStoredWidth and baseImageStoredHeight must be 16.." +
                                                      std::to_string(kMaxSide) + " (even width)");
    }
    s.frame.width = *width;
    s.frame.height = *height;
    const std::string curve = curveOfInput(in);
    // The setup's defaults already describe Tonra4 with Gamvo4, so Tonra3 has to replace curve and
    // gamut while Tonra4 sets just the code expected in the frame header.
    if (curve == S::TransferCurve::tonra3()) {
        s.curve = Colour::Curve::Tonra3;
        s.gamut = Colour::Primaries::Gamvo3;
        s.frame.curve = kCoreCurveTonra3;
    } else if (curve == S::TransferCurve::tonra4()) {
        s.frame.curve = kCoreCurveTonra4;
    } else {
        return Result(ErrorCode::Unsupported, kPrefix + "the clip's transfer curve '" + curve + "' is not Tonra3 or Tonra4");
    }
    const BaseRect sampled = baseSampled(in);
    // The sums are made in 64 bits: an offset of 4294967295 plus a width of 1 would wrap to 0 in
    // 32 bits and pass.
    if (!sampled.x || !sampled.y || !sampled.w || !sampled.h ||
        std::uint64_t(*sampled.x) + *sampled.w > s.frame.width || std::uint64_t(*sampled.y) + *sampled.h > s.frame.height) {
        return Result(ErrorCode::InvalidArgument, kPrefix + "the base image sampled rectangle lies outside the base image");
    }
    // p may be null, in which case the proxy lookup below takes none.
    const IMetaElement* p = parametersElement().get();
    if (Result r = checkParameters(p); !r) {
        return r;
    }
    const DecoderSettings settings = readDecoderSettings(p, {*sampled.x, *sampled.y, *sampled.w, *sampled.h});
    s.crop = settings.crop;
    // The crop is held against the stored image, not the sampled rectangle, so it may reach past
    // the sampled area. With a stored width of 3840, a 40 pixel crop at 3800 passes and one at
    // 3801 fails.
    if (s.crop.width < 16 || s.crop.height < 16 || std::uint64_t(s.crop.x) + s.crop.width > s.frame.width ||
        std::uint64_t(s.crop.y) + s.crop.height > s.frame.height) {
        return Result(ErrorCode::InvalidArgument, kPrefix + "inputCrop " + std::to_string(s.crop.width) + "x" +
                                                      std::to_string(s.crop.height) + " at " + std::to_string(s.crop.x) +
                                                      "," + std::to_string(s.crop.y) + " lies outside the base image");
    }
    const std::string proxy = p ? textProperty(*p, C::Properties::proxyMode()).value_or(S::ProxyMode::none())
                                : S::ProxyMode::none();
    // proxy is a std::string, so this compares text and not pointers. A name that matches no row
    // leaves the factor at 1.
    for (const ProxyRow& row : kProxies) {
        if (proxy == row.name()) {
            s.proxy = row.factor;
        }
    }
    // The division drops a remainder: a crop 1922 wide at quarter size decodes to 480 pixels. The
    // minimum crop of 16 leaves at least 4.
    s.decodedWidth = s.crop.width / s.proxy;
    s.decodedHeight = s.crop.height / s.proxy;
    takeSettings(s, settings);
    const IMetaElement* texture = in.findSubElement(S::Elements::textureGen2(), 0);
    // Blending is on only when the clip has a texture element whose temporalProcessingApplied is
    // 0, that is, when it has not been done already.
    s.temporal = texture && numberProperty(*texture, S::Properties::temporalProcessingApplied()) == 0.0;
    // One of these data sets is enough to set the note, and their presence does not fail the
    // judgement. The texture pointer is tested before use because the element may be absent.
    const bool ignored = (texture && texture->property(S::Properties::textureData(), std::strlen(S::Properties::textureData()))) ||
                         in.property(S::Properties::tbccForwardDataSets(), std::strlen(S::Properties::tbccForwardDataSets())) ||
                         in.property(S::Properties::unitCalibrationData(), std::strlen(S::Properties::unitCalibrationData())) ||
                         in.property(S::Properties::imageProcessingModelParametersDataArray(),
                                     std::strlen(S::Properties::imageProcessingModelParametersDataArray()));
    noteIgnoredData(ignored);

    const DecodedPicture picture = pictureOf(in, s);
    // Stored after the last check, so a failed judgement does not overwrite the previous setup.
    // mSetup is mutable because judge is const.
    mSetup = s;
    setPicture(picture);
    return Result::success();
}

Result CoreDecoderFactory::buildCapabilities(std::vector<SharedPtr<IMetaElement>>& capabilities) const
{
    return addDecodedCapability(
        capabilities,
        {S::Properties::baseImageSampledHeight(), S::Properties::baseImageSampledWidth(),
         S::Properties::baseImageSampledXOffset(), S::Properties::baseImageSampledYOffset(),
         S::Properties::baseImageStoredHeight(), S::Properties::baseImageStoredWidth(),
         S::Properties::tbccForwardDataSets(), S::Properties::tbccForwardFilterMap(),
         S::Properties::imageProcessingModelParametersDataArray(), S::Properties::unitCalibrationData(),
         S::Properties::maxSampleValue()});
}

Result CoreDecoderFactory::makeAbstraction(const SharedPtr<const IMetaElement>& capability,
                                           SharedPtr<ITransformAbstraction>& abstraction) const
{
    // Until judge has succeeded once, mSetup holds its defaults, with frame and output sizes of 0.
    return makeDecoderAbstraction<CoreDecoderAbstraction>(mSetup, capability, abstraction);
}

} // namespace detail

SharedPtr<ITransformFactory> UlvoCoreDecoder::makeFactory()
{
    // If the factory object cannot be allocated, the result is a null pointer, which the caller
    // has to test for.
    return SharedPtr<ITransformFactory>(new (std::nothrow) detail::CoreDecoderFactory);
}

Types::UUID UlvoCoreDecoder::transformId() noexcept
{
    // A function-local static is built once, on the first call, even when several threads call at
    // the same time.
    static const Types::UUID id("8a3c5e71-2f94-4b06-bd18-e6074c9a2d53");
    return id;
}

} // namespace UlvoImageSdk::Transform
