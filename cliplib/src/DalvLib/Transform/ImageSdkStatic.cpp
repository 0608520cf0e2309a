/*
 * Keeps a fixed row of optional transform factories and works out whether they fit together and
 * what picture format comes out at the end. An input descriptor enters the first filled slot, and
 * the output capability of each slot becomes the input of the next, in the order of the
 * TransformId numbers. Changes to the input, slots or parameters normally end in this walk, which
 * leaves its verdict in a shared state and output descriptor. Parameters can also be tried for a
 * message and constraints without staying in the chain. After a successful walk,
 * createSdkAbstracts() turns the filled slots into abstractions.
 */
#include "DalvLib/Transform/ImageSdkStatic.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Sdk/Reflect/ConstraintBuilders.h"
#include "DalvLib/Transform/ProResDecoder/ProResDecoderFactory.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"

#include <UlvoImageSdk/Metadata.h>
#include <UlvoImageSdk/Names.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>

namespace DalvLib::Sdk {

namespace U = UlvoImageSdk;

namespace {

// One slot for each id that makeSlotFactory() can build. The id's number is the slot's index and
// so also its place in the chain; a new id needs a larger count as well as its own case in
// makeSlotFactory() and transformName().
constexpr std::size_t slotCount = 7;

// The result is not range-checked: callers compare it with slotCount, go through slots.at() or
// pass a fixed id.
std::size_t index(TransformId id)
{
    return static_cast<std::size_t>(id);
}

Result success()
{
    return Result(ResultCode::SUCCESS, "", "", 0);
}

ImageSdkStatic::FactoryPtr makeSlotFactory(TransformId id)
{
    // There is no default case, so a compiler can warn about a missing enumerator. A number cast
    // to TransformId that matches no case reaches the throw below.
    switch (id) {
    case TransformId::VRX:
        return VrxDecoder::makeFactory();
    case TransformId::UlvoRawDecoder:
        return U::Transform::UlvoRawDecoder::makeFactory();
    case TransformId::UlvoCoreDecoder:
        return U::Transform::UlvoCoreDecoder::makeFactory();
    case TransformId::ProRes:
        return ProResDecoder::makeFactory();
    // Both pixel transforms are the same kind of factory; only the slot they sit in tells them
    // apart.
    case TransformId::PixelTransformIn:
    case TransformId::PixelTransformOut:
        return U::Transform::PixelFormatConverter::makeFactory();
    case TransformId::LookTransform:
        return U::Transform::LookTransform::makeFactory();
    }
    DALV_THROW(INVALID_VALUE, "Invalid transformId " << static_cast<std::uint32_t>(id));
}

// Hands the saved parameters back to a factory when the trial ends, however it ends.
class ParametersRestorer {
public:
    // Holds the factory by reference, so it must not outlive it. previous is null for a factory
    // that had no parameters, and null is then what gets set again.
    ParametersRestorer(U::Transform::ITransformFactory& factory, MetaElementPtr previous)
        : mFactory(factory), mPrevious(std::move(previous))
    {
    }
    // A copy would restore the parameters a second time.
    ParametersRestorer(const ParametersRestorer&) = delete;
    ParametersRestorer& operator=(const ParametersRestorer&) = delete;
    // The result is dropped because a destructor has no way to return it and may be running while
    // an exception is on its way.
    ~ParametersRestorer() { static_cast<void>(mFactory.setParameters(mPrevious)); }

private:
    U::Transform::ITransformFactory& mFactory;
    MetaElementPtr mPrevious;
};

// The short fields stand before the table data, so && can stop before the long comparison.
bool sameLut3d(const Lut3d& a, const Lut3d& b)
{
    return a.meshPoints == b.meshPoints && a.scalingFactor == b.scalingFactor && a.designKey == b.designKey &&
           a.lutFileName == b.lutFileName && a.lutIntensity == b.lutIntensity && a.data == b.data &&
           a.designData == b.designData && a.targetColorSpace == b.targetColorSpace;
}

bool sameDrtLut(const DrtLut& a, const DrtLut& b)
{
    return a.targetColorSpace == b.targetColorSpace && sameLut3d(a.lut3d, b.lut3d);
}

bool sameOperator(const LookOperator& a, const LookOperator& b)
{
    // Equal indexes mean both hold the same alternative, which is what lets the std::get calls on
    // b below succeed.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* cdl = std::get_if<Cdl>(&a)) {
        const Cdl& other = std::get<Cdl>(b);
        return cdl->slope == other.slope && cdl->offset == other.offset && cdl->power == other.power &&
               cdl->saturation == other.saturation;
    }
    if (const auto* matrix = std::get_if<Matrix>(&a)) {
        return matrix->data == std::get<Matrix>(b).data;
    }
    if (const auto* lut = std::get_if<Lut1d>(&a)) {
        return lut->data == std::get<Lut1d>(b).data;
    }
    if (const auto* lut = std::get_if<Lut3d>(&a)) {
        return sameLut3d(*lut, std::get<Lut3d>(b));
    }
    // What is left after the four cases above. Another alternative in LookOperator would need its
    // own case before this line, or std::get would throw std::bad_variant_access.
    const auto& transform = std::get<ColorSpaceTransform>(a);
    const auto& other = std::get<ColorSpaceTransform>(b);
    if (transform.index() != other.index()) {
        return false;
    }
    if (const auto* space = std::get_if<ColorSpace>(&transform)) {
        return *space == std::get<ColorSpace>(other);
    }
    const auto& pair = std::get<CustomDrtLuts>(transform);
    const auto& otherPair = std::get<CustomDrtLuts>(other);
    return sameDrtLut(pair.sdr, otherPair.sdr) && sameDrtLut(pair.hdr, otherPair.hdr);
}

// Whether two looks give the same SDK element (the file name is not part of it). Floats compare
// exactly, so equal means bit-for-bit the same parameters apart from signed zeros.
bool sameLook(const LookDescriptor& a, const LookDescriptor& b)
{
    // The four-iterator std::equal also compares lengths: two operators against the same two plus
    // a third are different looks, and so are the same operators in another order.
    return a.description == b.description && a.sourceColorSpace == b.sourceColorSpace &&
           a.targetColorSpace == b.targetColorSpace && a.videoRenderingVersion == b.videoRenderingVersion &&
           std::equal(a.operators.begin(), a.operators.end(), b.operators.begin(), b.operators.end(), sameOperator);
}

} // namespace

// Holds the chain behind ImageSdkStatic. state and outputDescriptor are the outcome of the last
// walk and are not updated by a mere trial. The tried look is a pair: triedLook is set only while
// triedLookFactory holds that look and was found ready with it.
class ImageSdkStatic::Impl {
public:
    // Gives a filled slot or throws: std::out_of_range from at() for a number beyond the slots,
    // INVALID_STATE for an empty one. The reference is to the array element itself, so a later
    // change of the slot shows through it.
    const FactoryPtr& factory(TransformId id) const
    {
        const FactoryPtr& slot = slots.at(index(id));
        if (!slot) {
            DALV_THROW(INVALID_STATE, "Transform " << transformName(id) << " not present");
        }
        return slot;
    }

    bool anySlot() const
    {
        for (const auto& slot : slots) {
            if (slot) {
                return true;
            }
        }
        return false;
    }

    // The element is stored before the walk, so a walk that throws still leaves the new input in
    // place for the next one.
    void setInput(MetaElementPtr element)
    {
        input = std::move(element);
        walk();
    }

    void walk();
    void walkSteps();

    template <typename Record>
    void setParameters(TransformId id, const Record& record, bool fits);

    template <typename Record, typename Constraints, typename Builder>
    std::string trial(TransformId id, const Record& record, Constraints& constraints, Builder build);

    // A look is tried on a factory of its own, fed with the live look slot's input, so the live one
    // is not rebuilt twice; when that very look is set next, the tried factory takes the slot.
    std::string lookTrial(const LookDescriptor& look, LookConstraints& constraints);
    bool adoptTriedLook(const LookDescriptor& look);
    // The live slot's input, when the walk gave it one that it still holds.
    MetaElementPtr liveInput(TransformId id) const
    {
        // inputs is written before the factory has accepted an element, so an entry alone is not
        // enough: the factory must also report the same pointer.
        const FactoryPtr& slot = slots[index(id)];
        const MetaElementPtr& given = inputs[index(id)];
        return slot && given && slot->input() == given.get() ? given : MetaElementPtr();
    }

    template <typename Record>
    std::optional<Record> parameters(TransformId id) const
    {
        // A missing slot throws through factory(), while a present factory without parameters
        // gives nullopt.
        const U::Metadata::IMetaElement* element = factory(id)->parameters();
        if (!element) {
            return std::nullopt;
        }
        return fromMetaElement<Record>(*element);
    }

    // An empty pointer is a transform that is not in the chain; the walk passes over it.
    std::array<FactoryPtr, slotCount> slots;
    // What the walk last gave each slot.
    std::array<MetaElementPtr, slotCount> inputs;
    // What the first filled slot is fed with; null until setInput() and again after reset().
    MetaElementPtr input;
    // Can outlive triedLook: after an adoption or a look that was not ready it stays, so that the
    // next trial on the same input can reuse it.
    FactoryPtr triedLookFactory;
    // The look triedLookFactory holds and found ready.
    std::optional<LookDescriptor> triedLook;
    UncompressedPictureTrackDescriptor outputDescriptor;
    // Starts as success although nothing has been walked, which is why isConfigured() also asks
    // for a filled slot.
    Result state = success();
};

// Makes sure a failure is remembered as well as thrown: the caller gets the exception, and
// isConfigured() and chainState() later see the same message. A thrown SDK result brings no error
// code of this library, so it is filed as UNKNOWN_ERROR.
void ImageSdkStatic::Impl::walk()
{
    try {
        walkSteps();
    } catch (const ErrorValue& error) {
        state = Result(error.code(), error.message(), __FILE__, __LINE__);
        throw;
    } catch (const U::Result& error) {
        state = Result(ResultCode::UNKNOWN_ERROR, error.msg(), __FILE__, __LINE__);
        throw;
    }
}

// Keeps two kinds of failure apart. A factory that is not ready ends the walk quietly with
// INVALID_STATE in state, so a chain can be set up piece by piece; a refused input or a failed
// capability call throws. With slots 1 and 4 filled, slot 1 gets the chain's input, slot 4 gets
// slot 1's output capability, and slot 4's own capability is what remains in current.
void ImageSdkStatic::Impl::walkSteps()
{
    // Cleared first, so a walk that stops early cannot leave the descriptor of an earlier setup
    // behind.
    outputDescriptor = UncompressedPictureTrackDescriptor{};
    MetaElementPtr current = input;
    for (std::size_t i = 0; i < slotCount; ++i) {
        const FactoryPtr& slot = slots[i];
        if (!slot) {
            continue;
        }
        const auto id = static_cast<TransformId>(i);
        // A factory that already holds this very input is up to date: its own parameter changes
        // rebuilt it, and the element is immutable.
        if (!current || slot->input() != current.get()) {
            inputs[i] = current;
            U::Result set = slot->setInput(current);
            if (!set) {
                DALV_THROW(INVALID_STATE, "Invalid metadata for factory " << transformName(id) << ": " << set.msg());
            }
        }
        U::Result result = slot->ready();
        if (!result) {
            // Slots after this one keep the inputs they had; the message names the factory that
            // stopped the walk.
            state = Result(ResultCode::INVALID_STATE,
                           "Mismatch in factory " + transformName(id) + ": " + result.msg(), __FILE__, __LINE__);
            return;
        }
        MetaElementPtr next;
        // Index 0 asks for the first capability. createSdkAbstracts() uses the same index, so the
        // abstractions are made for the format checked here.
        result = slot->outputCapability(0, next);
        if (!result) {
            DALV_THROW(INVALID_STATE,
                       "Factory " << transformName(id) << " did not return output capability:\n" << result.msg());
        }
        current = std::move(next);
    }
    // The last element may be null or of another kind. The output descriptor then stays empty
    // while the walk still counts as a success.
    if (current && std::strcmp(current->tag(), U::Metadata::Structural::Elements::uncompressedPictureTrackDescriptor()) == 0) {
        outputDescriptor = fromMetaElement<UncompressedPictureTrackDescriptor>(*current);
    }
    state = success();
}

template <typename Record>
void ImageSdkStatic::Impl::setParameters(TransformId id, const Record& record, bool fits)
{
    // fits comes from the public overloads, which know the ids their record type belongs to. It is
    // tested first, so a wrong id changes nothing.
    if (!fits) {
        DALV_THROW(UNKNOWN_ERROR, "Invalid id for ParametersType");
    }
    MetaElementPtr element = toMetaElement(record);
    const FactoryPtr& slot = factory(id);
    const U::Result result = slot->setParameters(std::move(element));
    if (!result) {
        DALV_THROW(INVALID_STATE,
                   "Could not set Parameters for factory " << transformName(id) << ":\n" << result.msg());
    }
    // New parameters can change this slot's readiness and its output capability, so the slots
    // after it have to be fed again.
    walk();
}

// Tries the record on the live factory: it saves a copy of the present parameters, sets the
// candidate, asks ready(), builds the constraints and lets the restorer put the copy back. An
// empty string means ready, otherwise the SDK's message is returned. walk() is not called, so
// state, the output descriptor and the other slots keep their values. constraints is not written
// if the candidate is refused.
template <typename Record, typename Constraints, typename Builder>
std::string ImageSdkStatic::Impl::trial(TransformId id, const Record& record, Constraints& constraints,
                                        Builder build)
{
    const FactoryPtr& slot = factory(id);
    MetaElementPtr previous;
    if (const U::Metadata::IMetaElement* current = slot->parameters()) {
        // A clone, because the pointer belongs to the factory and setting the candidate may
        // replace what it points to.
        previous = current->clone();
    }
    MetaElementPtr candidate = toMetaElement(record);
    // The tag tells the kind of parameters. A factory that has none yet skips this test and leaves
    // the decision to setParameters().
    if (previous && std::strcmp(previous->tag(), candidate->tag()) != 0) {
        DALV_THROW(INVALID_ARGUMENT, "Parameters type for transform " << transformName(id)
                                                                      << " does not match provided parameters type.");
    }
    // Made before the candidate is set, so the old parameters come back on each way out from here:
    // a refused candidate, an exception from build and the normal return.
    const ParametersRestorer restorer(*slot, std::move(previous));
    const U::Result set = slot->setParameters(std::move(candidate));
    if (!set) {
        DALV_THROW(INVALID_VALUE, "Invalid parameters: " << set.msg());
    }
    const U::Result ready = slot->ready();
    std::string text = ready ? std::string() : std::string(ready.msg());
    // Has to run while the candidate is still set, since the constraints are built from the
    // factory as it stands.
    constraints = build(*slot);
    return text;
}

std::string ImageSdkStatic::Impl::lookTrial(const LookDescriptor& look, LookConstraints& constraints)
{
    // Called only for its exception: without a look slot there is nothing to try against.
    factory(TransformId::LookTransform);
    // Forgotten up front, so that no early exit leaves a remembered look while the factory already
    // holds another one.
    triedLook.reset();
    const MetaElementPtr live = liveInput(TransformId::LookTransform);
    // Without a live input there is nothing to feed a second factory with, so the trial runs on
    // the slot itself.
    if (!live) {
        return trial(TransformId::LookTransform, look, constraints,
                     [](const U::Transform::ITransformFactory& f) { return makeLookConstraints(f); });
    }
    // The same pointer means the same input, and the factory of the last trial then only needs the
    // new look. If the live slot has been given another element since, a new factory is built.
    const bool sameInput = triedLookFactory && triedLookFactory->input() == live.get();
    if (!sameInput) {
        triedLookFactory = makeSlotFactory(TransformId::LookTransform);
        if (!triedLookFactory) {
            DALV_THROW(UNKNOWN_ERROR, "Out of memory for a transform factory");
        }
    }
    // Parameters before the input on a fresh factory: the look is compiled once.
    const U::Result set = triedLookFactory->setParameters(toMetaElement(look));
    if (!set) {
        // A factory that refused a look is dropped, and the next trial starts with a fresh one.
        triedLookFactory = FactoryPtr();
        DALV_THROW(INVALID_VALUE, "Invalid parameters: " << set.msg());
    }
    if (!sameInput) {
        const U::Result given = triedLookFactory->setInput(live);
        if (!given) {
            // The separate factory is given up here and the look is tried on the slot, which
            // already holds this input.
            triedLookFactory = FactoryPtr();
            return trial(TransformId::LookTransform, look, constraints,
                         [](const U::Transform::ITransformFactory& f) { return makeLookConstraints(f); });
        }
    }
    const U::Result ready = triedLookFactory->ready();
    // Constraints are filled in even for a look that is not ready, but only a ready one is
    // remembered in triedLook below.
    constraints = makeLookConstraints(*triedLookFactory);
    if (!ready) {
        return std::string(ready.msg());
    }
    triedLook = look;
    return std::string();
}

// Makes the tried look the live one by swapping factories instead of setting parameters again.
// Returns false with nothing changed if no ready look is remembered, the look differs, or the live
// input is no longer the one the trial used; the caller then sets the parameters the ordinary way.
bool ImageSdkStatic::Impl::adoptTriedLook(const LookDescriptor& look)
{
    if (!triedLook || !triedLookFactory || !sameLook(*triedLook, look)) {
        return false;
    }
    const MetaElementPtr live = liveInput(TransformId::LookTransform);
    if (!live || triedLookFactory->input() != live.get()) {
        return false;
    }
    // The slot's former factory becomes the next trial's, fed with the same input.
    std::swap(slots[index(TransformId::LookTransform)], triedLookFactory);
    triedLook.reset();
    // The factory swapped in already holds the live input; the walk is needed for the slots after
    // it and for the output descriptor.
    walk();
    return true;
}

ImageSdkStatic::ImageSdkStatic() : mImpl(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, because std::unique_ptr cannot delete an incomplete type.
ImageSdkStatic::~ImageSdkStatic() = default;

std::string ImageSdkStatic::transformName(TransformId id)
{
    switch (id) {
    case TransformId::VRX:
        return "VRX";
    case TransformId::UlvoRawDecoder:
        return "UlvoRawDecoder";
    case TransformId::UlvoCoreDecoder:
        return "UlvoCoreDecoder";
    case TransformId::PixelTransformIn:
        return "PixelTransformIn";
    case TransformId::LookTransform:
        return "LookTransform";
    case TransformId::PixelTransformOut:
        return "PixelTransformOut";
    case TransformId::ProRes:
        break;
    }
    DALV_THROW(INVALID_VALUE, "Invalid transformId " << static_cast<std::uint32_t>(id));
}

void ImageSdkStatic::reset()
{
    for (auto& slot : mImpl->slots) {
        slot = FactoryPtr();
    }
    for (auto& given : mImpl->inputs) {
        given = MetaElementPtr();
    }
    // The trial's factory goes too, so no look tried on the former chain can be adopted by the
    // next one.
    mImpl->triedLookFactory = FactoryPtr();
    mImpl->triedLook.reset();
    mImpl->input = MetaElementPtr();
    mImpl->state = success();
}

// Fills an empty slot; a filled one stays as it is, parameters included, and no walk follows. With
// update false several transforms can be added before the chain is checked, and until a later call
// walks, state and the output descriptor are those of the last walk.
void ImageSdkStatic::addTransform(TransformId id, bool update)
{
    // transformName() is called for the exception it throws on a number that names no transform.
    if (index(id) >= slotCount) {
        transformName(id);
    }
    FactoryPtr& slot = mImpl->slots[index(id)];
    if (slot) {
        return;
    }
    // Built into a local first, so a failure leaves the slot empty.
    FactoryPtr made = makeSlotFactory(id);
    if (!made) {
        DALV_THROW(UNKNOWN_ERROR, "Out of memory for a transform factory");
    }
    slot = std::move(made);
    if (update) {
        mImpl->walk();
    }
}

// Walks even if the slot was already empty. Taking out a middle stage feeds the stage behind it
// with the output of the one before, so a chain that was ready can turn into a mismatch.
void ImageSdkStatic::removeTransform(TransformId id)
{
    if (index(id) < slotCount) {
        mImpl->slots[index(id)] = FactoryPtr();
    }
    mImpl->walk();
}

bool ImageSdkStatic::hasTransform(TransformId id) const
{
    return index(id) < slotCount && mImpl->slots[index(id)];
}

// An absent transform counts as ready, because it cannot hold up the chain; hasTransform() tells
// the two cases apart.
bool ImageSdkStatic::isFactoryReady(TransformId id) const
{
    if (!hasTransform(id)) {
        return true;
    }
    return static_cast<bool>(mImpl->slots[index(id)]->ready());
}

void ImageSdkStatic::setInput(const UlvoRawPictureTrackDescriptor& descriptor)
{
    mImpl->setInput(toMetaElement(descriptor));
}

void ImageSdkStatic::setInput(const UlvoCorePictureTrackDescriptor& descriptor)
{
    mImpl->setInput(toMetaElement(descriptor));
}

void ImageSdkStatic::setInput(const UncompressedPictureTrackDescriptor& descriptor)
{
    mImpl->setInput(toMetaElement(descriptor));
}

void ImageSdkStatic::setInput(const VideoPictureTrackDescriptor& descriptor)
{
    mImpl->setInput(toMetaElement(descriptor));
}

void ImageSdkStatic::setParameters(TransformId id, const UlvoRawDecoderParameters& parameters)
{
    mImpl->setParameters(id, parameters, id == TransformId::UlvoRawDecoder);
}

void ImageSdkStatic::setParameters(TransformId id, const UlvoCoreDecoderParameters& parameters)
{
    mImpl->setParameters(id, parameters, id == TransformId::UlvoCoreDecoder);
}

// A look that validateParameters() has just found ready can take the shortcut of a factory swap.
// Otherwise the remembered look is dropped and the parameters are set on the slot's own factory.
void ImageSdkStatic::setParameters(TransformId id, const LookDescriptor& parameters)
{
    if (id == TransformId::LookTransform && mImpl->adoptTriedLook(parameters)) {
        return;
    }
    mImpl->triedLook.reset();
    mImpl->setParameters(id, parameters, id == TransformId::LookTransform);
}

void ImageSdkStatic::setParameters(TransformId id, const PixelFormatConverterParameters& parameters)
{
    // The one record type that fits two slots.
    mImpl->setParameters(id, parameters, id == TransformId::PixelTransformIn || id == TransformId::PixelTransformOut);
}

std::optional<UlvoRawDecoderParameters> ImageSdkStatic::ulvoRawParameters() const
{
    return mImpl->parameters<UlvoRawDecoderParameters>(TransformId::UlvoRawDecoder);
}

std::optional<UlvoCoreDecoderParameters> ImageSdkStatic::ulvoCoreParameters() const
{
    return mImpl->parameters<UlvoCoreDecoderParameters>(TransformId::UlvoCoreDecoder);
}

std::optional<LookDescriptor> ImageSdkStatic::lookParameters() const
{
    return mImpl->parameters<LookDescriptor>(TransformId::LookTransform);
}

std::optional<PixelFormatConverterParameters> ImageSdkStatic::pixelTransformOutParameters() const
{
    return mImpl->parameters<PixelFormatConverterParameters>(TransformId::PixelTransformOut);
}

UlvoRawDecoderConstraints ImageSdkStatic::ulvoRawConstraints() const
{
    return makeUlvoRawDecoderConstraints(*mImpl->factory(TransformId::UlvoRawDecoder));
}

UlvoCoreDecoderConstraints ImageSdkStatic::ulvoCoreConstraints() const
{
    return makeUlvoCoreDecoderConstraints(*mImpl->factory(TransformId::UlvoCoreDecoder));
}

LookConstraints ImageSdkStatic::lookConstraints() const
{
    return makeLookConstraints(*mImpl->factory(TransformId::LookTransform));
}

PixelFormatConverterConstraints ImageSdkStatic::pixelTransformOutConstraints() const
{
    return makePixelFormatConverterConstraints(*mImpl->factory(TransformId::PixelTransformOut));
}

std::string ImageSdkStatic::validateParameters(const UlvoRawDecoderParameters& parameters,
                                               UlvoRawDecoderConstraints& constraints)
{
    return mImpl->trial(TransformId::UlvoRawDecoder, parameters, constraints,
                        [](const U::Transform::ITransformFactory& f) { return makeUlvoRawDecoderConstraints(f); });
}

std::string ImageSdkStatic::validateParameters(const UlvoCoreDecoderParameters& parameters,
                                               UlvoCoreDecoderConstraints& constraints)
{
    return mImpl->trial(TransformId::UlvoCoreDecoder, parameters, constraints,
                        [](const U::Transform::ITransformFactory& f) { return makeUlvoCoreDecoderConstraints(f); });
}

// Unlike the other overloads this can run on a separate factory, which later lets setParameters()
// adopt the result.
std::string ImageSdkStatic::validateParameters(const LookDescriptor& parameters, LookConstraints& constraints)
{
    return mImpl->lookTrial(parameters, constraints);
}

std::string ImageSdkStatic::validateParameters(const PixelFormatConverterParameters& parameters,
                                               PixelFormatConverterConstraints& constraints)
{
    // Converter parameters are tried on the output slot, not on PixelTransformIn.
    return mImpl->trial(TransformId::PixelTransformOut, parameters, constraints,
                        [](const U::Transform::ITransformFactory& f) {
                            return makePixelFormatConverterConstraints(f);
                        });
}

// False for a chain without transforms, even though walking it succeeds.
bool ImageSdkStatic::isConfigured() const
{
    return mImpl->anySlot() && mImpl->state.isSuccess();
}

UncompressedPictureTrackDescriptor ImageSdkStatic::outputDescriptor() const
{
    if (!isConfigured()) {
        DALV_THROW(INVALID_STATE, "Processing chain is not configured properly: " << mImpl->state.message());
    }
    return mImpl->outputDescriptor;
}

// Asks the one factory directly instead of reading the last walk, so it can answer for a ready
// stage in the middle while a later one does not fit.
UncompressedPictureTrackDescriptor ImageSdkStatic::outputCapability(TransformId id) const
{
    const FactoryPtr& slot = mImpl->factory(id);
    U::Result result = slot->ready();
    if (!result) {
        DALV_THROW(INVALID_STATE, "Factory " << transformName(id) << " not ready: " << result.msg());
    }
    MetaElementPtr capability;
    result = slot->outputCapability(0, capability);
    if (!result || !capability) {
        DALV_THROW(UNKNOWN_ERROR, "No outputCap for factory " << transformName(id) << ": " << result.msg());
    }
    return fromMetaElement<UncompressedPictureTrackDescriptor>(*capability);
}

ImageSdkStatic::FactoryPtr ImageSdkStatic::lastFactory() const
{
    // The condition compares first and then decrements, so the body sees 6 down to 0 and the
    // unsigned counter is not used after it wraps. The highest filled slot is the end of the
    // chain.
    for (std::size_t i = slotCount; i-- > 0;) {
        if (mImpl->slots[i]) {
            return mImpl->slots[i];
        }
    }
    DALV_THROW(INVALID_STATE, "No factory present");
}

// nullopt covers several cases: no such transform, no input yet, an input that is not an
// uncompressed picture, and one whose conversion throws a std::exception.
std::optional<ImageSdkStatic::SlotInput> ImageSdkStatic::inputOf(TransformId id) const
{
    if (index(id) >= slotCount || !mImpl->slots[index(id)]) {
        return std::nullopt;
    }
    const U::Metadata::IMetaElement* input = mImpl->slots[index(id)]->input();
    if (!input || std::strcmp(input->tag(), U::Metadata::Structural::Elements::uncompressedPictureTrackDescriptor()) != 0) {
        return std::nullopt;
    }
    SlotInput found;
    // Counts the filled slots in front of this one. With slots 1, 3 and 5 filled, asking for 5
    // adds 2, which is the position slot 5's abstraction has in the list from
    // createSdkAbstracts().
    for (std::size_t i = 0; i < index(id); ++i) {
        found.chainIndex += mImpl->slots[i] ? 1 : 0;
    }
    try {
        found.descriptor = fromMetaElement<UncompressedPictureTrackDescriptor>(*input);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return found;
}

// Gives one abstraction for each filled slot, in chain order. The list is not empty on return,
// since isConfigured() requires a filled slot.
std::vector<ImageSdkStatic::AbstractionPtr> ImageSdkStatic::createSdkAbstracts() const
{
    if (!isConfigured()) {
        DALV_THROW(INVALID_STATE, "ImageSdkStatic::createSdkAbstracts: invalid state");
    }
    std::vector<AbstractionPtr> abstractions;
    for (const FactoryPtr& slot : mImpl->slots) {
        if (!slot) {
            continue;
        }
        MetaElementPtr capability;
        if (!slot->outputCapability(0, capability) || !capability) {
            DALV_THROW(UNKNOWN_ERROR, "ImageSdkStatic::createSdkAbstracts: unknown SDK error 1");
        }
        AbstractionPtr abstraction;
        if (!slot->createAbstraction(capability.get(), abstraction) || !abstraction) {
            DALV_THROW(UNKNOWN_ERROR, "ImageSdkStatic::createSdkAbstracts: unknown SDK error 2");
        }
        abstractions.push_back(std::move(abstraction));
    }
    return abstractions;
}

Result ImageSdkStatic::chainState() const
{
    return mImpl->state;
}

void ImageSdkStatic::dumpChainState() const
{
    if (!isConfigured()) {
        DALV_LOG(Info, "Processing chain is not yet configured!");
        return;
    }
    const auto xml = [](const U::Metadata::IMetaElement& element) {
        const U::Types::StringWrapper text = U::Metadata::to_xml(element, false);
        return std::string(text.data(), text.size());
    };
    DALV_LOG(Info, "Metadata:");
    if (mImpl->input) {
        DALV_LOG(Info, xml(*mImpl->input));
    }
    DALV_LOG(Info, "Parameters:");
    for (const FactoryPtr& slot : mImpl->slots) {
        if (slot && slot->parameters()) {
            DALV_LOG(Info, xml(*slot->parameters()));
        }
    }
    DALV_LOG(Info, "Capability:");
    MetaElementPtr capability;
    // lastFactory() finds a slot here because isConfigured() has already required one. The result
    // is dropped, and the null check below decides whether there is something to log.
    static_cast<void>(lastFactory()->outputCapability(0, capability));
    if (capability) {
        DALV_LOG(Info, xml(*capability));
    }
}

} // namespace DalvLib::Sdk
