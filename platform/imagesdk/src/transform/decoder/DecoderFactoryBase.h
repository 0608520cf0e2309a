#pragma once

#include "UlvoImageSdk/Names.h"
#include "metadata/ValueCast.h"
#include "transform/TransformFactoryBase.h"
#include "transform/decoder/DecoderSettings.h"
#include "transform/decoder/OutputDescriptor.h"

#include <new>
#include <string>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

// What the raw and core decoder factories share: the decoded picture fixed by judge(), the checks
// of the parameter values, the once-per-input note about clip data the stand-in does not use, the
// one output capability and the abstraction over the decode setup. Messages begin with "<name>: ".
class DecoderFactoryBase : public TransformFactoryBase {
protected:
    explicit DecoderFactoryBase(std::string name);

    // Success without parameters; else the values against the current descriptor.
    Result checkParameters(const Metadata::IMetaElement* parameters) const;
    // Logs once per input that its unused data are ignored, when there are any.
    void noteIgnoredData(bool ignored) const;

    // The overrides a decode setup takes from the parameters; the output size defaults to the
    // decoded size, which must be set.
    template <typename Setup> static void takeSettings(Setup& setup, const DecoderSettings& settings);
    // The picture of the setup (the flips relative to the input's own); judge() stores it.
    template <typename Setup> static DecodedPicture pictureOf(const Metadata::IMetaElement& input, const Setup& setup);
    void setPicture(const DecodedPicture& picture) const { mPicture = picture; }

    // The one capability: the input as decoded, without the properties named in drop.
    Result addDecodedCapability(
        std::vector<SharedPtr<Metadata::IMetaElement>>& capabilities, const std::vector<const char*>& drop) const;
    template <typename Abstraction, typename Setup>
    Result makeDecoderAbstraction(const Setup& setup, const SharedPtr<const Metadata::IMetaElement>& capability,
        SharedPtr<ITransformAbstraction>& abstraction) const;

    // The transfer curve of the input's colour space, empty without one.
    static std::string curveOfInput(const Metadata::IMetaElement& input);

private:
    std::string mPrefix;
    mutable DecodedPicture mPicture;
    // The input whose ignored data was last logged.
    mutable const Metadata::IMetaElement* mLoggedFor = nullptr;
};

template <typename Setup> void DecoderFactoryBase::takeSettings(Setup& setup, const DecoderSettings& settings)
{
    setup.outputWidth = settings.targetWidth.value_or(setup.decodedWidth);
    setup.outputHeight = settings.targetHeight.value_or(setup.decodedHeight);
    setup.flip = settings.applyFlip;
    setup.flop = settings.applyFlop;
    setup.kelvin = settings.kelvin;
    setup.tint = settings.tint;
    setup.exposureIndex = settings.exposureIndex;
}

template <typename Setup>
DecodedPicture DecoderFactoryBase::pictureOf(const Metadata::IMetaElement& input, const Setup& setup)
{
    DecodedPicture picture;
    picture.width = setup.outputWidth;
    picture.height = setup.outputHeight;
    picture.space = {setup.gamut, Colour::WhitePoint::D65, setup.curve};
    picture.exposureIndex = static_cast<std::uint32_t>(setup.exposureIndex.value_or(
        Metadata::detail::u32Property(input, Metadata::Structural::Properties::exposureIndex()).value_or(800)));
    picture.flip
        = (Metadata::detail::numberProperty(input, Metadata::Structural::Properties::flip()).value_or(0.0) != 0.0)
        != setup.flip;
    picture.flop
        = (Metadata::detail::numberProperty(input, Metadata::Structural::Properties::flop()).value_or(0.0) != 0.0)
        != setup.flop;
    picture.parNumerator = std::uint64_t(setup.crop.width) * setup.outputHeight;
    picture.parDenominator = std::uint64_t(setup.crop.height) * setup.outputWidth;
    return picture;
}

template <typename Abstraction, typename Setup>
Result DecoderFactoryBase::makeDecoderAbstraction(const Setup& setup,
    const SharedPtr<const Metadata::IMetaElement>& capability, SharedPtr<ITransformAbstraction>& abstraction) const
{
    SharedPtr<ITransformAbstraction> made(
        new (std::nothrow) Abstraction(setup, inputElement(), parametersElement(), capability));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, mPrefix + "out of memory");
    }
    abstraction = std::move(made);
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
