/*
 * Builds and adjusts the chain of SDK transforms that turns a clip's pictures into the wanted
 * output. configure() reads the clip metadata, sets the chain input, adds the decoding slots and
 * finally determines the clip's own look. After that, callers set decoder parameters, a look and
 * an output pixel format, or try out values through the validation methods, all working on the
 * same ImageSdkStatic slots. The clip look is stored beside the chain and enters it only if a
 * caller passes it to setLookDescriptor(). The mutex is taken solely by lock() and unlock(), so
 * callers sharing an object must hold it around their calls.
 */
#include "DalvLib/Transform/ImageSdkConfig.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Sdk/XmlForm.h"

#include <UlvoImageSdk/Metadata.h>
#include <UlvoImageSdk/Names.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

namespace DalvLib::Sdk {

namespace U = UlvoImageSdk;

class ImageSdkConfig::Impl {
public:
    void findClipLook(const StaticMetadata& metadata);
    bool adaptLookToDecoderOutput();

    ImageSdkStatic slots;
    std::unique_ptr<LookDescriptor> clipLook;
    std::mutex mutex;
};

namespace {

// Target for PixelTransformIn: configure() uses it to bring uncompressed and ProRes pictures to
// interleaved float RGB.
PixelFormatConverterParameters rgbFloatTarget()
{
    PixelFormatConverterParameters parameters;
    parameters.targetPixelFormat = PixelFormat::RgbFloatInterleaved;
    return parameters;
}

// Removes a slot the caller added for a trial, however the trial ends.
class AddedSlotRemover {
public:
    AddedSlotRemover(ImageSdkStatic& slots, TransformId id, bool wasPresent)
        : mSlots(slots), mId(id), mActive(!wasPresent)
    {
    }
    AddedSlotRemover(const AddedSlotRemover&) = delete;
    AddedSlotRemover& operator=(const AddedSlotRemover&) = delete;
    // May throw on a normal exit, so that a failed removal reaches the caller. Destructors are
    // noexcept by default, and without noexcept(false) such a throw would terminate the program.
    ~AddedSlotRemover() noexcept(false)
    {
        if (!mActive) {
            return;
        }
        // Compares with the count taken at construction rather than with zero, so a guard created
        // while another exception is already unwinding still recognises its own normal exit. With
        // 1 at construction and 1 now the scope ended normally; with 2 now it is being left by a
        // new exception, and a second throw from here would terminate.
        if (std::uncaught_exceptions() > mExceptions) {
            try {
                mSlots.removeTransform(mId);
            } catch (...) {
                // The first error is the one reported; the slot is gone either way.
            }
        } else {
            mSlots.removeTransform(mId);
        }
    }

private:
    ImageSdkStatic& mSlots;
    TransformId mId;
    bool mActive;
    int mExceptions = std::uncaught_exceptions();
};

template <typename T>
T defaultOrZero(const NumericConstraint<T>& constraint)
{
    return constraint.defaultValue.value_or(T{});
}

// The entry at the default index; absent without a default or with one past the entries.
template <typename E>
std::optional<E> defaultEntry(const EnumConstraint<E>& constraint)
{
    // With three entries, a default index of 2 gives the last entry, while 3 gives no value.
    if (!constraint.defaultIdx || *constraint.defaultIdx >= constraint.entries.size()) {
        return std::nullopt;
    }
    return constraint.entries[static_cast<std::size_t>(*constraint.defaultIdx)];
}

// Crop and scaling fields are plain numbers, so a missing default becomes 0. The flip, flop and
// override fields take over the default as it is, without substituting zero.
void fillCommon(const DecoderConstraints& c, DecoderParameters& p)
{
    p.inputCrop = InputCrop{defaultOrZero(c.inputCrop.displayWidthOverride),
                            defaultOrZero(c.inputCrop.displayHeightOverride),
                            static_cast<std::uint32_t>(defaultOrZero(c.inputCrop.displayXOffsetOverride)),
                            static_cast<std::uint32_t>(defaultOrZero(c.inputCrop.displayYOffsetOverride))};
    p.outputScaling = OutputScaling{defaultOrZero(c.outputScaling.targetWidth),
                                    defaultOrZero(c.outputScaling.targetHeight)};
    p.applyFlip = c.applyFlip.defaultValue;
    p.applyFlop = c.applyFlop.defaultValue;
    p.colorTemperatureOverride = c.colorTemperatureOverride.defaultValue;
    p.tintOverride = c.tintOverride.defaultValue;
    p.exposureIndexOverride = c.exposureIndexOverride.defaultValue;
}

} // namespace

// Uses the look carried by the metadata if it can be extracted, otherwise builds a plain
// conversion to Rec.709 from the scene transfer curve. Curves other than Tonra3 and Tonra4 throw,
// and clipLook then stays empty because configure() cleared it beforehand.
void ImageSdkConfig::Impl::findClipLook(const StaticMetadata& metadata)
{
    LookDescriptor look;
    if (StaticSdkConverter::toLookDescriptor(metadata, look)) {
        clipLook = std::make_unique<LookDescriptor>(std::move(look));
        return;
    }
    DALV_LOG(Info, "Cannot extract LookDescriptor from StaticMetadata. Falling back to plain colorspace conversion "
                   "to 'Rec.709/D65/BT.1886' as embedded look.");
    ColorSpace source;
    switch (metadata.color.sceneColorEncoding.sceneColorEncodingTransferCurve) {
    case TransferCurve::Tonra3:
        source = ColorSpace::gamvo3Tonra3();
        break;
    case TransferCurve::Tonra4:
        source = ColorSpace::gamvo4Tonra4();
        break;
    default:
        DALV_THROW(INVALID_FORMAT, "Only Tonra3-, Tonra4- or ULVORAW-content can be processed.");
    }
    LookDescriptor fallback;
    fallback.sourceColorSpace = source;
    fallback.targetColorSpace = ColorSpace::rec709Bt1886();
    // One operator holding a plain ColorSpace is also the shape that adaptLookToDecoderOutput() is
    // able to retarget.
    fallback.operators.emplace_back(ColorSpaceTransform(ColorSpace::rec709Bt1886()));
    clipLook = std::make_unique<LookDescriptor>(std::move(fallback));
}

// Rewrites the look in the chain so that its source matches what the UlvoRaw decoder now delivers,
// and returns whether the chain is configured afterwards. Only a look with a single ColorSpace
// operator qualifies. Any exception counts as not adaptable; the caller then drops the look, so a
// half-finished change does not remain in the chain.
bool ImageSdkConfig::Impl::adaptLookToDecoderOutput()
{
    try {
        std::optional<LookDescriptor> look = slots.lookParameters();
        if (!look || look->operators.size() != 1) {
            return false;
        }
        auto* transform = std::get_if<ColorSpaceTransform>(&look->operators.front());
        ColorSpace* operatorSpace = transform ? std::get_if<ColorSpace>(transform) : nullptr;
        if (!operatorSpace) {
            return false;
        }
        const UncompressedPictureTrackDescriptor cap = slots.outputCapability(TransformId::UlvoRawDecoder);
        // The source already matches, so a colour space mismatch is not what keeps the look from
        // being ready, and there is nothing to adapt.
        if (look->sourceColorSpace == cap.colorSpace) {
            return false;
        }
        // Saved before the overwrite, since the test below needs the old primaries. If source and
        // target shared primaries, the look changed only other aspects such as the curve, so
        // target and operator follow the decoder. For example, a look from primaries A to A with a
        // decoder now giving B becomes B to B; a look from A to C becomes B to C.
        const Primaries oldSource = look->sourceColorSpace.colorPrimaries;
        look->sourceColorSpace = cap.colorSpace;
        if (oldSource == look->targetColorSpace.colorPrimaries) {
            look->targetColorSpace.colorPrimaries = cap.colorSpace.colorPrimaries;
            operatorSpace->colorPrimaries = cap.colorSpace.colorPrimaries;
        }
        slots.setParameters(TransformId::LookTransform, *look);
        return slots.isConfigured();
    } catch (...) {
        return false;
    }
}

ImageSdkConfig::ImageSdkConfig() : mImpl(std::make_unique<Impl>()) {}

ImageSdkConfig::~ImageSdkConfig() = default;

void ImageSdkConfig::lock()
{
    // A std::mutex is not recursive: a thread that already holds it must not lock again. Together
    // with unlock() this lets std::lock_guard work on the object itself.
    mImpl->mutex.lock();
}

void ImageSdkConfig::unlock()
{
    mImpl->mutex.unlock();
}

// Starts from an empty chain and discards the previous look first, so a throw part way leaves
// isConfigured() false even if some slots were already filled. A pixel format other than None in
// the metadata means the pictures are already uncompressed; otherwise the coding or codec picks
// the decoder.
void ImageSdkConfig::configure(const StaticMetadata& metadata)
{
    ImageSdkStatic& slots = mImpl->slots;
    slots.reset();
    mImpl->clipLook.reset();
    const Metadata::VideoCodec codec = metadata.clipInfo.videoCodec;
    if (metadata.application.pixelFormat && *metadata.application.pixelFormat != PixelFormat::None) {
        UncompressedPictureTrackDescriptor input;
        StaticSdkConverter::toUncompressedPictureTrackDescriptor(metadata, input);
        slots.setInput(input);
        // Interleaved float RGB is what the converter would produce, so such input needs no slot.
        if (*metadata.application.pixelFormat != PixelFormat::RgbFloatInterleaved) {
            slots.addTransform(TransformId::PixelTransformIn, false);
            slots.setParameters(TransformId::PixelTransformIn, rgbFloatTarget());
        }
    } else {
        if (metadata.clipInfo.ulvoRawPictureEssenceCoding) {
            UlvoRawPictureTrackDescriptor input;
            StaticSdkConverter::toUlvoRawPictureTrackDescriptor(metadata, input);
            slots.setInput(input);
            // VRX coded pictures get an extra slot in addition to the UlvoRaw decoder; other
            // UlvoRaw clips go straight to the decoder.
            if (codec == Metadata::VideoCodec::UlvorawVrx) {
                slots.addTransform(TransformId::VRX, false);
            }
            slots.addTransform(TransformId::UlvoRawDecoder, true);
        } else if (codec == Metadata::VideoCodec::UlvocoreCbeStandardProfile ||
                   codec == Metadata::VideoCodec::UlvocoreVbeStandardProfile) {
            UlvoCorePictureTrackDescriptor input;
            StaticSdkConverter::toUlvoCorePictureTrackDescriptor(metadata, input);
            slots.setInput(input);
            slots.addTransform(TransformId::UlvoCoreDecoder, true);
        } else if (MetadataUtils::codecOf(codec) == CodecFamily::ProRes) {
            VideoPictureTrackDescriptor input;
            StaticSdkConverter::toVideoPictureTrackDescriptor(metadata, input);
            slots.setInput(input);
            // ProRes is followed by a pixel conversion to float RGB, unlike the UlvoRaw and
            // UlvoCore branches, which add no converter.
            slots.addTransform(TransformId::ProRes, false);
            slots.addTransform(TransformId::PixelTransformIn, false);
            slots.setParameters(TransformId::PixelTransformIn, rgbFloatTarget());
        } else {
            DALV_THROW(INVALID_STATE, "Unknown picture format or video codec.");
        }
        if (!slots.isConfigured()) {
            DALV_THROW(INVALID_STATE, "Couldn't configure the SDK with the metadata provided.");
        }
    }
    // A clip whose look cannot be found is not configured: no empty look is left behind.
    mImpl->findClipLook(metadata);
}

void ImageSdkConfig::reset()
{
    mImpl->slots.reset();
    mImpl->clipLook.reset();
}

bool ImageSdkConfig::isConfigured() const
{
    // configure() sets the look as its last step, so a look being present means that configure()
    // ran to its end. Whether the chain is complete is a separate question, answered by
    // isChainComplete().
    return mImpl->clipLook != nullptr;
}

bool ImageSdkConfig::isChainComplete() const
{
    return mImpl->slots.isConfigured();
}

// Works on a clone because missing flip and flop values are filled in before the parameters reach
// the chain. Throws if the chain has neither decoder slot or if the parameters are of neither
// kind. New parameters can change the decoder's output, so a look that no longer fits is adapted
// or removed at the end.
void ImageSdkConfig::setDecoderParameters(const DecoderParameters& parameters)
{
    ImageSdkStatic& slots = mImpl->slots;
    std::unique_ptr<DecoderParameters> own = parameters.clone();
    if (!slots.hasTransform(TransformId::UlvoRawDecoder) && !slots.hasTransform(TransformId::UlvoCoreDecoder)) {
        DALV_THROW(INVALID_STATE, "setDecoderParameters: no UlvoRaw or UlvoCore Transform.");
    }
    if (!own->applyFlip || !own->applyFlop) {
        std::optional<bool> flip;
        std::optional<bool> flop;
        if (UlvoRawDecoderParameters* raw = own->asUlvoRaw()) {
            UlvoRawDecoderConstraints constraints;
            // Called only for the defaults it writes into the constraints; the returned text is
            // deliberately dropped.
            static_cast<void>(slots.validateParameters(*raw, constraints));
            flip = constraints.applyFlip.defaultValue;
            flop = constraints.applyFlop.defaultValue;
        } else if (UlvoCoreDecoderParameters* core = own->asUlvoCore()) {
            UlvoCoreDecoderConstraints constraints;
            static_cast<void>(slots.validateParameters(*core, constraints));
            flip = constraints.applyFlip.defaultValue;
            flop = constraints.applyFlop.defaultValue;
        } else {
            DALV_THROW(INVALID_STATE, "parameters are not ULVOCORE nor ULVORAW");
        }
        // Each flag is filled separately, and an explicit false counts as set. With flip false,
        // flop absent and defaults of true for both, the result is flip false and flop true.
        if (!own->applyFlip) {
            own->applyFlip = flip;
        }
        if (!own->applyFlop) {
            own->applyFlop = flop;
        }
    }
    if (const UlvoRawDecoderParameters* raw = own->asUlvoRaw()) {
        slots.setParameters(TransformId::UlvoRawDecoder, *raw);
    } else if (const UlvoCoreDecoderParameters* core = own->asUlvoCore()) {
        slots.setParameters(TransformId::UlvoCoreDecoder, *core);
    } else {
        DALV_THROW(INVALID_STATE, "parameters are not ULVOCORE nor ULVORAW");
    }
    // Singles out the case where the decoder is ready but the look is not, which points to the
    // look as the obstacle. Other incomplete chains are left as they are.
    if (!slots.isConfigured() && slots.isFactoryReady(TransformId::UlvoRawDecoder) &&
        slots.hasTransform(TransformId::LookTransform) && !slots.isFactoryReady(TransformId::LookTransform)) {
        if (mImpl->adaptLookToDecoderOutput()) {
            DALV_LOG(Debug, "Adapted LookDescriptor to match transfer curve");
        } else {
            DALV_LOG(Debug, "Removed non-applicable LookTransform");
            // Clears the look that could not be adapted; hasLookTransform() tells the caller
            // afterwards whether it survived.
            slots.removeTransform(TransformId::LookTransform);
        }
    }
}

// Builds a parameter set from the defaults in the decoder's constraints, not from values passed
// earlier to setDecoderParameters(). The UlvoRaw slot is looked at first, then UlvoCore; a chain
// with neither throws.
std::unique_ptr<DecoderParameters> ImageSdkConfig::decoderParameters() const
{
    const ImageSdkStatic& slots = mImpl->slots;
    if (slots.hasTransform(TransformId::UlvoRawDecoder)) {
        const UlvoRawDecoderConstraints c = slots.ulvoRawConstraints();
        auto p = std::make_unique<UlvoRawDecoderParameters>();
        fillCommon(c, *p);
        p->inputBinning = defaultEntry(c.inputBinning);
        p->transferCurveOverride = defaultEntry(c.transferCurveOverride);
        // Without a default mode the debayer group stays absent as a whole, even if fine-tune
        // constraints exist.
        if (const std::optional<DebayerMode> mode = defaultEntry(c.debayer.mode)) {
            Debayer debayer;
            debayer.mode = *mode;
            if (c.debayer.vqd5SwParams) {
                debayer.vqd5SwParams = Vqd5SwParams{defaultOrZero(c.debayer.vqd5SwParams->finetuneRed),
                                                    defaultOrZero(c.debayer.vqd5SwParams->finetuneGreen),
                                                    defaultOrZero(c.debayer.vqd5SwParams->finetuneBlue)};
            }
            p->debayer = debayer;
        }
        if (c.textureGen1Override) {
            const TextureGen1OverrideConstraints& t = *c.textureGen1Override;
            p->textureGen1Override = TextureGen1Override{defaultEntry(t.noiseReductionModeOverride),
                                                         t.noiseReductionStrengthOverride.defaultValue,
                                                         t.sharpnessOverride.defaultValue, t.detailOverride.defaultValue};
        }
        return p;
    }
    if (slots.hasTransform(TransformId::UlvoCoreDecoder)) {
        const UlvoCoreDecoderConstraints c = slots.ulvoCoreConstraints();
        auto p = std::make_unique<UlvoCoreDecoderParameters>();
        fillCommon(c, *p);
        p->proxyMode = defaultEntry(c.proxyMode);
        return p;
    }
    DALV_THROW(INVALID_STATE, "Chain doesn't have any Render Parameters.");
}

std::string ImageSdkConfig::calcDecoderConstraints(const DecoderParameters& parameters,
                                                   DecoderConstraints& constraints)
{
    // Compares whether each side is UlvoCore: two UlvoCore or two UlvoRaw arguments pass, a mix
    // throws. The check stands before the try block so that a mix reaches the caller as an
    // exception, whereas errors raised during validation come back as text.
    if ((parameters.asUlvoCore() != nullptr) != (constraints.asUlvoCore() != nullptr)) {
        DALV_THROW(INVALID_ARGUMENT, "calcDecoderConstraints: Confusing types for UlvoCore and UlvoRaw");
    }
    try {
        if (const UlvoCoreDecoderParameters* core = parameters.asUlvoCore()) {
            return mImpl->slots.validateParameters(*core, *constraints.asUlvoCore());
        }
        const UlvoRawDecoderParameters* raw = parameters.asUlvoRaw();
        UlvoRawDecoderConstraints* rawConstraints = constraints.asUlvoRaw();
        if (!raw || !rawConstraints) {
            DALV_THROW(INVALID_ARGUMENT, "calcDecoderConstraints: Confusing types for UlvoCore and UlvoRaw");
        }
        return mImpl->slots.validateParameters(*raw, *rawConstraints);
    } catch (const ErrorValue& error) {
        return error.what();
    } catch (const std::exception& error) {
        return error.what();
    }
}

void ImageSdkConfig::setLookDescriptor(const LookDescriptor& look)
{
    // The slot has to exist before it can take parameters.
    mImpl->slots.addTransform(TransformId::LookTransform, false);
    mImpl->slots.setParameters(TransformId::LookTransform, look);
}

std::optional<LookDescriptor> ImageSdkConfig::lookDescriptor() const
{
    if (!mImpl->slots.hasTransform(TransformId::LookTransform)) {
        return std::nullopt;
    }
    return mImpl->slots.lookParameters();
}

bool ImageSdkConfig::hasLookTransform() const
{
    return mImpl->slots.hasTransform(TransformId::LookTransform);
}

void ImageSdkConfig::clearLookDescriptor()
{
    mImpl->slots.removeTransform(TransformId::LookTransform);
}

// Tries the look in the chain and reports whether validation returned no complaint. The look is
// only validated and never set as the slot's parameters, and a slot added just for the trial is
// removed again.
bool ImageSdkConfig::validateLookDescriptor(const LookDescriptor& look, LookConstraints& constraints)
{
    ImageSdkStatic& slots = mImpl->slots;
    const bool hadLook = slots.hasTransform(TransformId::LookTransform);
    std::string text;
    {
        const AddedSlotRemover remover(slots, TransformId::LookTransform, hadLook);
        try {
            slots.addTransform(TransformId::LookTransform, true);
        } catch (const ErrorValue&) {
            // An error while adding is tolerated as long as the slot exists, because validation
            // needs only the slot. If it is missing, the original error goes on to the caller.
            if (!slots.hasTransform(TransformId::LookTransform)) {
                throw;
            }
        }
        text = slots.validateParameters(look, constraints);
    }
    return text.empty();
}

void ImageSdkConfig::setOutputPixelFormat(const PixelFormatConverterParameters& parameters)
{
    // For the two float formats the output converter is removed and nothing else is set; other
    // formats add the slot and hand it the parameters.
    if (parameters.targetPixelFormat == PixelFormat::MonochromeFloat ||
        parameters.targetPixelFormat == PixelFormat::RgbFloatInterleaved) {
        mImpl->slots.removeTransform(TransformId::PixelTransformOut);
        return;
    }
    mImpl->slots.addTransform(TransformId::PixelTransformOut, false);
    mImpl->slots.setParameters(TransformId::PixelTransformOut, parameters);
}

PixelFormatConverterConstraints ImageSdkConfig::outputPixelFormatConstraints()
{
    ImageSdkStatic& slots = mImpl->slots;
    PixelFormatConverterConstraints constraints;
    {
        // The presence test must run before addTransform(), or the guard would take the trial slot
        // for the caller's own and leave it in the chain.
        const AddedSlotRemover remover(slots, TransformId::PixelTransformOut,
                                       slots.hasTransform(TransformId::PixelTransformOut));
        slots.addTransform(TransformId::PixelTransformOut, true);
        constraints = slots.pixelTransformOutConstraints();
    }
    // Ordered from the end of the chain towards its start, so the first slot found is the last one
    // before the output converter. A ProRes clip without a look therefore reports the format of
    // PixelTransformIn, not that of ProRes.
    const TransformId preference[] = {TransformId::LookTransform,   TransformId::PixelTransformIn,
                                      TransformId::ProRes,          TransformId::UlvoCoreDecoder,
                                      TransformId::UlvoRawDecoder,  TransformId::VRX};
    for (const TransformId id : preference) {
        if (slots.hasTransform(id)) {
            // The chain's own format goes to the end of the list and becomes the default: with
            // four entries from the converter it lands at index 4, and defaultIdx becomes 5 - 1 =
            // 4.
            constraints.targetPixelFormat.entries.push_back(slots.outputCapability(id).pixelFormat);
            constraints.targetPixelFormat.defaultIdx = constraints.targetPixelFormat.entries.size() - 1;
            return constraints;
        }
    }
    DALV_THROW(INVALID_STATE, "No viable transform for default pixel format");
}

void ImageSdkConfig::writeOutputMetadata(StaticMetadata& metadata) const
{
    StaticSdkConverter::applyUncompressedPictureTrackDescriptor(mImpl->slots.outputDescriptor(), metadata);
}

LookDescriptor ImageSdkConfig::clipLookDescriptor() const
{
    if (!mImpl->clipLook) {
        DALV_THROW(INVALID_STATE, "No input metadata set");
    }
    // Returns a copy, so edits by the caller affect neither the stored look nor the chain.
    return *mImpl->clipLook;
}

std::vector<ImageSdkStatic::AbstractionPtr> ImageSdkConfig::createSdkAbstracts() const
{
    return mImpl->slots.createSdkAbstracts();
}

// Describes what arrives at the look, or at the output converter when the chain has no look.
std::optional<ImageSdkStatic::SlotInput> ImageSdkConfig::lookInput() const
{
    if (mImpl->slots.hasTransform(TransformId::LookTransform)) {
        return mImpl->slots.inputOf(TransformId::LookTransform);
    }
    return mImpl->slots.inputOf(TransformId::PixelTransformOut);
}

DalvLib::Result ImageSdkConfig::chainState() const
{
    return mImpl->slots.chainState();
}

void ImageSdkConfig::dumpChainState() const
{
    mImpl->slots.dumpChainState();
}

// Picks the parameter type by the root tag. Once a tag matches, an error in that parser goes to
// the caller and the other type is not tried.
std::unique_ptr<DecoderParameters> ImageSdkConfig::decoderParametersFromXml(const char* xml, std::size_t size)
{
    // A null pointer is read as empty text and its size is ignored.
    const std::string_view text(xml ? xml : "", xml ? size : 0);
    U::SharedPtr<U::Metadata::IMetaElement> root;
    if (U::Metadata::from_xml(text.data(), text.size(), root) && root) {
        if (std::strcmp(root->tag(), U::Transform::UlvoCoreDecoder::Elements::ulvoCoreDecoderParameters()) == 0) {
            return std::make_unique<UlvoCoreDecoderParameters>(fromXml<UlvoCoreDecoderParameters>(text));
        }
        if (std::strcmp(root->tag(), U::Transform::UlvoRawDecoder::Elements::ulvoRawDecoderParameters()) == 0) {
            return std::make_unique<UlvoRawDecoderParameters>(fromXml<UlvoRawDecoderParameters>(text));
        }
    }
    // Reached when the text did not parse or its root has another tag. UlvoRaw is tried first,
    // then UlvoCore, so if both fail the caller sees the UlvoCore error.
    try {
        return std::make_unique<UlvoRawDecoderParameters>(fromXml<UlvoRawDecoderParameters>(text));
    } catch (const std::exception&) {
        return std::make_unique<UlvoCoreDecoderParameters>(fromXml<UlvoCoreDecoderParameters>(text));
    }
}

} // namespace DalvLib::Sdk
