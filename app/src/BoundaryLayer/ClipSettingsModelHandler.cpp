#include "BoundaryLayer/ClipSettingsModelHandler.h"

#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/SdkConfigHandler.h"
#include "Core/Clip/IClipInfo.h"
#include "DalvLib/MetadataUtils.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDebug>

#include <cmath>
#include <string>

namespace DalvQt {

namespace {

float squeezeValue(float squeeze)
{
    const DalvLib::Rational r = DalvLib::MetadataUtils::rationalFromSqueeze(squeeze);
    return static_cast<float>(r.numerator()) / static_cast<float>(r.denominator());
}

std::unique_ptr<DalvLib::Sdk::DecoderConstraints> constraintsOfKind(bool ulvoCore)
{
    if (ulvoCore) {
        return std::make_unique<DalvLib::Sdk::UlvoCoreDecoderConstraints>();
    }
    return std::make_unique<DalvLib::Sdk::UlvoRawDecoderConstraints>();
}

// The crop size when it has no negative dimension, else the native size.
QSize outputCapBase(const QSize& cropSize, const QSize& nativeSize)
{
    return cropSize.width() >= 0 && cropSize.height() >= 0 ? cropSize : nativeSize;
}

// The squeeze the display rectangle asks for against the one of the parameters: corrects the output
// height and returns the correction factor (1 when the check does not apply).
float correctLensSqueeze(DalvLib::Sdk::DecoderParameters& parameters, const DalvLib::Metadata::DisplayRect& rect)
{
    if (!parameters.outputScaling || rect.aspectRatio.empty()) {
        return 1.0f;
    }
    std::optional<DalvLib::Rational> ratio;
    try {
        ratio = DalvLib::MetadataUtils::rationalFromString(rect.aspectRatio);
    } catch (...) {
        return 1.0f;
    }
    if (ratio->numerator() < 1 || rect.width < 1 || rect.height < 1) {
        return 1.0f;
    }
    float fromMetadata = 0.0f;
    float needed = 0.0f;
    try {
        fromMetadata = squeezeValue(parameters.lensSqueezeOverride.value_or(1.0f));
        const float aspect = static_cast<float>(ratio->numerator()) / static_cast<float>(ratio->denominator());
        const float rectAspect = static_cast<float>(rect.width) / static_cast<float>(rect.height);
        needed = squeezeValue(aspect / rectAspect);
    } catch (const std::exception& e) {
        // Outside the anamorphic range the decoder supports: no correction.
        qWarning() << "Lens squeeze check skipped, no correction applied:" << e.what();
        return 1.0f;
    }
    const float k = fromMetadata > 0.0f ? needed / fromMetadata : 1.0f;
    if (std::fabs(needed - fromMetadata) > 1e-6f) {
        qDebug() << "Lens squeeze from metadata" << fromMetadata << "does not match the squeeze factor" << needed
                 << "needed for the display rect aspect ratio; applying correction" << k;
    }
    const double height
        = std::round(static_cast<double>(parameters.outputScaling->targetHeight) / static_cast<double>(needed));
    parameters.outputScaling->targetHeight = static_cast<std::uint32_t>(height);
    return k;
}

} // namespace

ClipSettingsModelHandler::ClipSettingsModelHandler(ISdkAdapter* adapter, IClipCache* clipCache, QObject* parent)
    : QObject(parent)
    , mAdapter(adapter)
    , mClipCache(clipCache)
{
}

ClipSettingsModelHandler::~ClipSettingsModelHandler() = default;

std::optional<ClipSettingsModelHandler::Candidate> ClipSettingsModelHandler::checkCandidate(ClipSettingsModel* model)
{
    Candidate candidate;
    candidate.parameters = SdkConfigHandler::toDecoderParameters(model);
    candidate.constraints = constraintsOfKind(candidate.parameters->asUlvoRaw() == nullptr);
    try {
        candidate.valid = mAdapter->validateDecoderParameters(*candidate.parameters, *candidate.constraints);
    } catch (const DalvQtErrorValue& e) {
        qDebug() << Result(e.code(),
            std::string(e.message()) + "Validation could not auto-fix provided DecoderParameters", __FILE__, __LINE__,
            "");
        return std::nullopt;
    }
    if (!candidate.valid) {
        SdkConfigHandler::toClipSettingsModel(*candidate.parameters, model);
    }
    return candidate;
}

bool ClipSettingsModelHandler::validateChanges(const ClipSettingsModel* model,
    const ClipSettingsConstraints* constraints, const PropertySnapshot::Snapshot& changes,
    PropertySnapshot::Difference& constraintsDiff, PropertySnapshot::Difference& modelDiff)
{
    const PropertySnapshot::Snapshot before = PropertySnapshot::capture(model);
    ClipSettingsModel edited;
    PropertySnapshot::apply(before, &edited);
    PropertySnapshot::apply(changes, &edited);
    const std::optional<Candidate> candidate = checkCandidate(&edited);
    if (!candidate) {
        return false;
    }
    PropertySnapshot::Difference editedDiff = PropertySnapshot::diff(before, PropertySnapshot::capture(&edited));

    ClipSettingsConstraints validated;
    SdkConfigHandler::toClipSettingsConstraints(*candidate->constraints, &validated);
    SdkConfigHandler::limitMaxOutputSize(outputCapBase(edited.cropSize(), model->nativeSize()), &validated);
    constraintsDiff
        = PropertySnapshot::diff(PropertySnapshot::capture(constraints), PropertySnapshot::capture(&validated));
    modelDiff = std::move(editedDiff);
    return true;
}

bool ClipSettingsModelHandler::validateModel(ClipSettingsModel* model, ClipSettingsConstraints* constraints)
{
    const std::optional<Candidate> candidate = checkCandidate(model);
    if (!candidate) {
        return false;
    }
    SdkConfigHandler::toClipSettingsConstraints(*candidate->constraints, constraints);
    SdkConfigHandler::limitMaxOutputSize(outputCapBase(model->cropSize(), model->nativeSize()), constraints);
    return !candidate->valid;
}

void ClipSettingsModelHandler::initClipSettings(
    const IClipInfo* clipInfo, ClipSettingsModel* model, ClipSettingsConstraints* constraints)
{
    const std::unique_ptr<DalvLib::Sdk::DecoderParameters> parameters = mAdapter->currentDecoderParameters();
    const std::unique_ptr<DalvLib::Sdk::DecoderConstraints> decoderConstraints
        = constraintsOfKind(clipInfo->codecFlagB());
    const DalvLib::StaticMetadata metadata = mClipCache->getStaticMetadata(clipInfo->clipPath());
    parameters->fitAspectMode = DalvLib::Sdk::FitAspectMode::Boxed;
    const float correction = correctLensSqueeze(*parameters, metadata.imageSize.displayRect);
    SdkConfigHandler::toClipSettingsModel(*parameters, model);

    const DalvLib::DynamicMetadata firstFrame = mClipCache->getDynamicMetadata(clipInfo->clipPath(), 0);
    parameters->exposureIndexOverride = static_cast<std::uint32_t>(firstFrame.sensorState.exposureIndex);
    if (!clipInfo->ignoresCameraSettings()) {
        parameters->colorTemperatureOverride = static_cast<std::uint32_t>(firstFrame.whiteBalance.colorTemperature);
        parameters->tintOverride = static_cast<float>(firstFrame.whiteBalance.whiteBalanceTint);
    }
    // Whatever the answer, the parameters now hold the decoder's corrections and the record its limits.
    mAdapter->validateDecoderParameters(*parameters, *decoderConstraints);
    SdkConfigHandler::toClipSettingsConstraints(*decoderConstraints, constraints);
    SdkConfigHandler::toClipSettingsModel(*parameters, model);
    model->setLensSqueezeCorrection(correction);
}

} // namespace DalvQt
