/*
 * Decides whether an input and a target pixel format can be converted, and makes the objects that
 * do it. checkParameterStructure() looks at the shape of the parameters alone; judge() checks the
 * values and, on success, stores the result in mSetup. buildCapabilities() and makeAbstraction()
 * read mSetup and so depend on a successful judge(). offeredTargets() feeds both the parameter
 * descriptor and judge(), which keeps the advertised targets and the accepted ones the same.
 */
#include "transform/converter/PixelFormatConverterFactory.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/PropertyKind.h"
#include "metadata/ValueCast.h"
#include "reflect/ParameterDescriptors.h"
#include "transform/converter/PixelFormatConverterAbstraction.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace UlvoImageSdk::Transform {

namespace detail {

namespace S = Metadata::Structural;
namespace P = PixelFormatConverter;
using Metadata::detail::textProperty;
using Metadata::detail::u32Property;

namespace {

constexpr std::uint32_t kMaxSide = 65535;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

} // namespace

PixelFormatConverterFactory::PixelFormatConverterFactory() : TransformFactoryBase("PixelFormatConverter")
{
    // Run from this constructor, where this class's overrides are in effect; a virtual call made
    // during the base constructor would not reach them.
    rebuild();
}

// Empty for an unknown or Bayer input, meaning nothing can be converted. A mono input is offered
// mono and AYCbCr targets but no RGB ones, and a colour input gets no mono target.
std::vector<PixelFormat> PixelFormatConverterFactory::offeredTargets(PixelFormat input)
{
    const PixelFormatInfo* info = pixelFormatInfo(input);
    if (!info || info->bayer) {
        return {};
    }
    if (info->mono) {
        return {PixelFormat::MonoUShort, PixelFormat::MonoFloat, PixelFormat::AycbcrUShort};
    }
    return {PixelFormat::RgbaUShort, PixelFormat::RgbaFloat, PixelFormat::RgbUShort, PixelFormat::RgbFloat,
            PixelFormat::AycbcrUShort};
}

// Empty in three cases that the caller cannot tell apart: no input, no pixelFormat text, or a text
// that names no format. judge() repeats these steps itself to give each its own error.
std::optional<PixelFormat> PixelFormatConverterFactory::inputFormat() const
{
    if (!inputElement()) {
        return std::nullopt;
    }
    const std::optional<std::string> text = textProperty(*inputElement(), S::Properties::pixelFormat());
    return text ? pixelFormatFromText(*text) : std::nullopt;
}

// Accepts an element without properties: the missing target is reported by judge() as MissingData.
// Whether the text names an offered format is also left to judge().
Result PixelFormatConverterFactory::checkParameterStructure(const Metadata::IMetaElement& parameters) const
{
    const char* tag = P::Elements::pixelFormatConverterParameters();
    if (std::strcmp(parameters.tag(), tag) != 0) {
        return Result(ErrorCode::InvalidFormat, name() + ": parameters must be a " + tag + " element, not " +
                                                    quoted(parameters.tag()));
    }
    if (parameters.subElementCount() != 0) {
        return Result(ErrorCode::InvalidFormat, name() + ": " + tag + " holds no sub-elements");
    }
    for (std::size_t i = 0; i < parameters.propertyCount(); ++i) {
        const char* property = parameters.propertyNameAt(i);
        if (std::strcmp(property, P::Properties::targetPixelFormat()) != 0) {
            return Result(ErrorCode::InvalidFormat, name() + ": unknown parameter " + quoted(property));
        }
        SharedPtr<Metadata::IPropertyValue> value = parameters.propertyValueAt(i);
        // The kind is checked here so that a number or other type gets an error of its own.
        if (!value || Metadata::detail::kindOf(*value) != Metadata::detail::PropertyKind::String) {
            return Result(ErrorCode::InvalidFormat, name() + ": targetPixelFormat must be a string");
        }
    }
    return Result::success();
}

std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> PixelFormatConverterFactory::buildDescriptor() const
{
    Metadata::Reflect::detail::ConverterBounds bounds;
    // Without a usable input format the bounds stay as constructed, so a descriptor can be built
    // before any input is set. The default is the input's own format, set only if there is at
    // least one target.
    if (const std::optional<PixelFormat> format = inputFormat()) {
        for (PixelFormat target : offeredTargets(*format)) {
            bounds.targetPixelFormats.push_back(pixelFormatInfo(target)->text());
        }
        if (!bounds.targetPixelFormats.empty()) {
            bounds.defaultPixelFormat = pixelFormatInfo(*format)->text();
        }
    }
    return Metadata::Reflect::detail::pixelFormatConverterParametersDescriptor(bounds);
}

// The input must be set, as it is dereferenced without a test. It is checked before the
// parameters, so an unsuitable input is reported even when the parameters are missing or wrong
// too.
Result PixelFormatConverterFactory::judge() const
{
    const Metadata::IMetaElement& in = *inputElement();
    if (std::strcmp(in.tag(), S::Elements::uncompressedPictureTrackDescriptor()) != 0) {
        return Result(ErrorCode::InvalidFormat, name() + ": the input must be an uncompressedPictureTrackDescriptor, not " +
                                                    quoted(in.tag()));
    }
    const std::optional<std::string> formatText = textProperty(in, S::Properties::pixelFormat());
    if (!formatText) {
        return Result(ErrorCode::MissingData, name() + ": the input has no pixelFormat");
    }
    const std::optional<PixelFormat> from = pixelFormatFromText(*formatText);
    if (!from) {
        return Result(ErrorCode::InvalidFormat, name() + ": input pixelFormat " + quoted(*formatText) +
                                                    " is not a pixel format");
    }
    if (pixelFormatInfo(*from)->bayer) {
        return Result(ErrorCode::Unsupported, name() + ": Bayer input " + quoted(*formatText) + " is not supported");
    }
    const std::optional<std::uint32_t> width = u32Property(in, S::Properties::storedWidth());
    const std::optional<std::uint32_t> height = u32Property(in, S::Properties::storedHeight());
    // Both sides are inclusive: 1 and 65535 pass, 0 and 65536 fail, and so does a side that is
    // absent or cannot be read as 32 bits.
    if (!width || !height || *width == 0 || *height == 0 || *width > kMaxSide || *height > kMaxSide) {
        return Result(ErrorCode::InvalidArgument, name() + ": storedWidth and storedHeight must be 1.." +
                                                      std::to_string(kMaxSide));
    }
    if (!parametersElement()) {
        return Result(ErrorCode::MissingData, name() + ": no parameters set (targetPixelFormat is needed)");
    }
    const std::optional<std::string> targetText =
        textProperty(*parametersElement(), P::Properties::targetPixelFormat());
    if (!targetText) {
        return Result(ErrorCode::MissingData, name() + ": the parameters have no targetPixelFormat");
    }
    const std::optional<PixelFormat> to = pixelFormatFromText(*targetText);
    if (!to) {
        return Result(ErrorCode::InvalidArgument, name() + ": targetPixelFormat " + quoted(*targetText) +
                                                      " is not a pixel format");
    }
    // A valid format name is not enough. For a mono input, for instance, the text of RgbaFloat
    // parses but is not in the list and is refused.
    const std::vector<PixelFormat> offered = offeredTargets(*from);
    if (std::find(offered.begin(), offered.end(), *to) == offered.end()) {
        return Result(ErrorCode::InvalidArgument, name() + ": targetPixelFormat " + quoted(*targetText) +
                                                      " is not offered for input " + quoted(*formatText));
    }
    // BT.709 applies unless the first colorSpace sub-element names the Rec. 2020 primaries. A
    // missing colorPrimaries compares unequal and so keeps BT.709 as well.
    YCbCrMatrix matrix = kBt709;
    if (const Metadata::IMetaElement* space = in.findSubElement(S::Elements::colorSpace(), 0)) {
        if (textProperty(*space, S::Properties::colorPrimaries()) == std::string(S::ColorPrimaries::rec2020())) {
            matrix = kBt2020;
        }
    }
    // Written last, so a rejected input or parameter set leaves the previous setup untouched.
    mSetup = ConversionSetup{*from, *to, *width, *height, matrix};
    return Result::success();
}

Result PixelFormatConverterFactory::buildCapabilities(std::vector<SharedPtr<Metadata::IMetaElement>>& capabilities) const
{
    // The output is described as a copy of the input with only pixelFormat replaced, so
    // dimensions, colour space and the rest carry over. Working on a clone leaves the input
    // element unchanged.
    SharedPtr<Metadata::IMetaElement> output = inputElement()->clone();
    const char* property = S::Properties::pixelFormat();
    if (!output ||
        !output->setProperty(property, std::strlen(property), Metadata::makePropertyValue(pixelFormatInfo(mSetup.to)->text()))) {
        return Result(ErrorCode::OutOfMemory, name() + ": out of memory");
    }
    capabilities.push_back(std::move(output));
    return Result::success();
}

// The chosen capability becomes the abstraction's output element. The abstraction copies mSetup,
// so judging new settings later does not alter objects already made.
Result PixelFormatConverterFactory::makeAbstraction(const SharedPtr<const Metadata::IMetaElement>& capability,
                                                    SharedPtr<ITransformAbstraction>& abstraction) const
{
    SharedPtr<ITransformAbstraction> made(new (std::nothrow) PixelFormatConverterAbstraction(
        mSetup, inputElement(), parametersElement(), capability));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, name() + ": out of memory");
    }
    abstraction = std::move(made);
    return Result::success();
}

} // namespace detail

// The pointer is null if the allocation fails, as there is no Result to report it with; callers
// need to test it.
SharedPtr<ITransformFactory> PixelFormatConverter::makeFactory()
{
    return SharedPtr<ITransformFactory>(new (std::nothrow) detail::PixelFormatConverterFactory);
}

Types::UUID PixelFormatConverter::transformId() noexcept
{
    // Built once, on the first call, and then returned by copy; initialisation of a function-local
    // static is thread-safe in C++.
    static const Types::UUID id("5f0c7b2e-91d4-4a63-8e2f-3b6a1d9c4e70");
    return id;
}

} // namespace UlvoImageSdk::Transform
