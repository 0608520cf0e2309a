/*
 * Checks an input description and a look against each other, compiles the look and describes the
 * resulting output. judge does the checking and compiling and keeps its results in members;
 * buildCapabilities and makeAbstraction only read those members, so they need a successful judge
 * first. Since judge is const, the members it fills are mutable state shared by these methods.
 */
#include "transform/look/LookTransformFactory.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/PropertyKind.h"
#include "metadata/ValueCast.h"
#include "reflect/ParameterDescriptors.h"
#include "transform/converter/PixelFormats.h"
#include "transform/look/LookCompiler.h"
#include "transform/look/LookReader.h"
#include "transform/look/LookTransformAbstraction.h"

#include <cstring>
#include <new>

namespace UlvoImageSdk::Transform {

namespace detail {

namespace S = Metadata::Structural;
namespace L = Look;
using Metadata::IMetaElement;
using Metadata::detail::textProperty;
using Metadata::detail::u32Property;

namespace {

// Inclusive limit for each side. Even at 65535 x 65535 the pixel count still fits in 32 unsigned
// bits.
constexpr std::uint32_t kMaxSide = 65535;
const std::string kPrefix = "LookTransform: ";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool setText(IMetaElement& e, const char* name, const char* text)
{
    return static_cast<bool>(e.setProperty(name, std::strlen(name), Metadata::makePropertyValue(text)));
}

// Stops at the first property that cannot be set, which can leave the element partly written;
// buildCapabilities then drops the whole output.
bool writeColourSpace(IMetaElement& e, const Colour::ColourSpace& space)
{
    return setText(e, S::Properties::colorPrimaries(), Colour::primariesText(space.primaries)) &&
           setText(e, S::Properties::whitePoint(), Colour::whitePointText(space.white)) &&
           setText(e, S::Properties::transferCurve(), Colour::curveText(space.curve));
}

} // namespace

// At this point the base is fully constructed, so virtual calls made during rebuild reach this
// class's overrides, which they would not from the base's own constructor.
LookTransformFactory::LookTransformFactory() : TransformFactoryBase("LookTransform") { rebuild(); }

// A shallow check of the tag and of two text properties, each of which may be absent. Operators
// and colour spaces are left to readLook, which judge calls.
Result LookTransformFactory::checkParameterStructure(const IMetaElement& parameters) const
{
    if (std::strcmp(parameters.tag(), L::Elements::lookDescriptor()) != 0) {
        return Result(ErrorCode::InvalidFormat, kPrefix + "parameters must be a lookDescriptor element, not " +
                                                    quoted(parameters.tag()));
    }
    for (const char* name : {L::Properties::description(), L::Properties::videoRenderingVersion()}) {
        SharedPtr<Metadata::IPropertyValue> value = parameters.property(name, std::strlen(name));
        if (value && Metadata::detail::kindOf(*value) != Metadata::detail::PropertyKind::String) {
            return Result(ErrorCode::InvalidFormat, kPrefix + name + " must be a string");
        }
    }
    return Result::success();
}

// Needs an input to be set, as the element is dereferenced without a test. An input without a
// colorSpace child is refused by readColourSpace.
Result LookTransformFactory::inputColourSpace(Colour::ColourSpace& space) const
{
    return readColourSpace(inputElement()->findSubElement(S::Elements::colorSpace(), 0), "the input's colorSpace",
                           kPrefix, space);
}

// Describes the parameters the factory accepts. A readable input colour space narrows the look's
// source to that one space, matching the equality that judge demands.
std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> LookTransformFactory::buildDescriptor() const
{
    Metadata::Reflect::detail::LookBounds bounds;
    Colour::ColourSpace space{};
    // With no input, or one whose space is refused, the bounds keep their defaults; the refusal is
    // not reported here, since judge returns it.
    if (inputElement() && inputColourSpace(space)) {
        bounds.sourcePrimaries = {Colour::primariesText(space.primaries)};
        bounds.sourceWhitePoints = {Colour::whitePointText(space.white)};
        bounds.sourceTransferCurves = {Colour::curveText(space.curve)};
    }
    return Metadata::Reflect::detail::lookDescriptorDescriptor(bounds);
}

// Goes from the input's tag, format, size and colour space to the look itself, so faults in the
// input are reported first and the costly reading and compiling come last. An input must be set.
Result LookTransformFactory::judge() const
{
    const IMetaElement& in = *inputElement();
    if (std::strcmp(in.tag(), S::Elements::uncompressedPictureTrackDescriptor()) != 0) {
        return Result(ErrorCode::InvalidFormat, kPrefix + "the input must be an uncompressedPictureTrackDescriptor, not " +
                                                    quoted(in.tag()));
    }
    const std::optional<std::string> format = textProperty(in, S::Properties::pixelFormat());
    const std::optional<PixelFormat> parsed = format ? pixelFormatFromText(*format) : std::nullopt;
    // A missing or unknown format leaves parsed empty, which is unequal to both values and so is
    // refused here too.
    if (parsed != PixelFormat::RgbFloat && parsed != PixelFormat::MonoFloat) {
        return Result(ErrorCode::Unsupported, kPrefix + "input pixelFormat " + quoted(format.value_or("")) +
                                                  " is not rgb/float/interleaved or monochrome/float");
    }
    const std::optional<std::uint32_t> width = u32Property(in, S::Properties::storedWidth());
    const std::optional<std::uint32_t> height = u32Property(in, S::Properties::storedHeight());
    if (!width || !height || *width == 0 || *height == 0 || *width > kMaxSide || *height > kMaxSide) {
        return Result(ErrorCode::InvalidArgument,
                      kPrefix + "storedWidth and storedHeight must be 1.." + std::to_string(kMaxSide));
    }
    Colour::ColourSpace inputSpace{};
    if (Result r = inputColourSpace(inputSpace); !r) {
        return r;
    }
    if (!parametersElement()) {
        return Result(ErrorCode::MissingData, kPrefix + "no look set");
    }
    LookPlan plan;
    // Reads the LUT values as well (the default mode), because the compiled program needs them.
    if (Result r = readLook(*parametersElement(), kPrefix, plan); !r) {
        return r;
    }
    // The look is not converted to fit: its source must equal the input's space in full.
    if (!(plan.source == inputSpace)) {
        return Result(ErrorCode::InvalidArgument, kPrefix + "the look's source colour space " +
                                                      Colour::text(plan.source) + " is not the input's " +
                                                      Colour::text(inputSpace));
    }
    // A new program for each run, so abstractions made earlier keep the one they already share.
    auto program = std::make_shared<LookProgram>();
    if (Result r = compileLook(plan, kPrefix, *program); !r) {
        return r;
    }
    // Reached only when everything passed, so a failed run leaves the members from an earlier one
    // in place. A monochrome input gives 1 channel, rgb gives 3.
    mSetup = LookSetup{std::move(program), *width, *height, parsed == PixelFormat::MonoFloat ? 1u : 3u};
    mInputSpace = inputSpace;
    mTarget = plan.target;
    mVideoRenderingVersion = plan.videoRenderingVersion;
    return Result::success();
}

// Offers a single output: a copy of the input with its colour space replaced by the look's target,
// so size, pixel format and other properties carry over.
Result LookTransformFactory::buildCapabilities(std::vector<SharedPtr<IMetaElement>>& capabilities) const
{
    const Result outOfMemory(ErrorCode::OutOfMemory, kPrefix + "out of memory");
    SharedPtr<IMetaElement> output = inputElement()->clone();
    if (!output) {
        return outOfMemory;
    }
    // judge has already read this child from the input, so the clone is expected to have it.
    IMetaElement* space = output->findSubElement(S::Elements::colorSpace(), 0);
    if (!space || !writeColourSpace(*space, mTarget)) {
        return outOfMemory;
    }
    // An existing sourceColorSpace is kept, so when looks are chained the output still names the
    // space before the first of them.
    if (!output->findSubElement(L::Elements::sourceColorSpace(), 0)) {
        IMetaElement* source = output->createSubElement(L::Elements::sourceColorSpace());
        if (!source || !writeColourSpace(*source, mInputSpace)) {
            return outOfMemory;
        }
    }
    // If the look names no version, one already on the input stays in the copy.
    if (mVideoRenderingVersion &&
        !setText(*output, S::Properties::videoRenderingVersion(), mVideoRenderingVersion->c_str())) {
        return outOfMemory;
    }
    capabilities.push_back(std::move(output));
    return Result::success();
}

Result LookTransformFactory::makeAbstraction(const SharedPtr<const IMetaElement>& capability,
                                             SharedPtr<ITransformAbstraction>& abstraction) const
{
    SharedPtr<ITransformAbstraction> made(
        new (std::nothrow) LookTransformAbstraction(mSetup, inputElement(), parametersElement(), capability));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, kPrefix + "out of memory");
    }
    abstraction = std::move(made);
    return Result::success();
}

} // namespace detail

SharedPtr<ITransformFactory> LookTransform::makeFactory()
{
    return SharedPtr<ITransformFactory>(new (std::nothrow) detail::LookTransformFactory);
}

Types::UUID LookTransform::transformId() noexcept
{
    // Created on the first call and then reused; the language makes this initialisation
    // thread-safe.
    static const Types::UUID id("b7e2c4a1-5d3f-4e8b-9a61-2c7f0d4e8b35");
    return id;
}

} // namespace UlvoImageSdk::Transform
