/*
 * Works out the look to use from a base look, a target colour space and the apply flag.
 * setBaseLook and setApplyLook choose a look and let the target follow it, while
 * setTargetColorSpace goes the other way and derives the look from the target. The result in
 * mEffectiveLook is null for a log target. Beside the base look, mDefaultLook holds a plain colour
 * transform with the same source space, for use without the look. setTargetColorSpace throws until
 * a base look is set.
 */
#include "Core/Look/LookModel.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Utils/DalvQtErrorValue.h"

namespace {

using namespace DalvQt;
using DalvLib::Sdk::LookDescriptor;

[[noreturn]] void throwInvalidState(const char* message, int line)
{
    throw DalvQtErrorValue(Result(ErrorCode::INVALID_STATE, message, "Core/Look/LookModel", line, ""));
}

bool isApplicable(Types::LookType type)
{
    return type == Types::Zorv || type == Types::Qvk4 || type == Types::Qvk4c;
}

// Works on a copy, so look stays as it is. A look whose LUT ends in Video_REC709 comes back
// unchanged for that target; another display gets a transform.
std::shared_ptr<LookDescriptor> retargeted(const LookDescriptor& look, Types::ColorSpace target)
{
    auto copy = std::make_shared<LookDescriptor>(look);
    // A transform after a LUT that already ends in the display target would render it a second time.
    if (!LookDescriptorUtils::isLogEncoding(target) && LookDescriptorUtils::lut3dOutputColorSpace(look) == target)
        return copy;
    // At another display the transform converts the LUT's display picture, not its codes read as log.
    LookDescriptorUtils::keepLut3dDisplayEnd(*copy);
    LookDescriptorUtils::setTargetColorSpace(*copy, toLibraryColorSpace(target));
    return copy;
}

} // namespace

LookModel::LookModel(QObject* parent)
    : QObject(parent)
    , mDefaultLook(std::make_shared<LookDescriptor>(
          LookDescriptorUtils::makeColorSpaceLook(Types::Tonra_WideGamut_V4, Types::Video_REC709)))
{
    qRegisterMetaType<TargetColorSpaceModel>();
}

LookModel::~LookModel() = default;

void LookModel::setBaseLook(std::shared_ptr<LookDescriptor> look)
{
    if (!look) {
        qWarning() << "LookModel::setBaseLook: no look given, keeping the current one";
        return;
    }
    // A new object rather than an edit, because the old one may have been handed out by
    // lookDescriptor().
    auto defaultLook = std::make_shared<LookDescriptor>(*mDefaultLook);
    defaultLook->sourceColorSpace = look->sourceColorSpace;
    mDefaultLook = std::move(defaultLook);

    mLookType = LookDescriptorUtils::lookType(*look);
    // A look that ends in the camera's log encoding is shown through the display transform.
    const bool logTarget = LookDescriptorUtils::isLogEncoding(toDalvQtColorSpace(look->targetColorSpace));
    if ((mLookType == Types::Qvk4 || mLookType == Types::Zorv) && logTarget)
        look = retargeted(*look, Types::Video_REC709);
    // Unless it was retargeted, this is the caller's own object and not a copy.
    mBaseLook = std::move(look);

    storeApplyLook(isApplicable(mLookType));
    if (mLookType == Types::Qvk4c) {
        const auto [sdr, hdr] = LookDescriptorUtils::customDrtColorSpaces(*mBaseLook);
        emit lookTypeChanged(mLookType, sdr, hdr);
    } else {
        emit lookTypeChanged(mLookType, Types::CS_Undefined, Types::CS_Undefined);
    }
    setEffectiveLook(mBaseLook);
}

void LookModel::setTargetColorSpace(const TargetColorSpaceModel& target)
{
    if (!mBaseLook)
        throwInvalidState("Base look needs to be set before calling setTargetColorSpace.", __LINE__);
    // Only the signal depends on a change; the look is worked out again even for the same target,
    // since the apply flag may differ.
    if (target != mTarget) {
        mTarget = target;
        emit targetColorSpaceChanged(mTarget);
    }
    if (LookDescriptorUtils::isLogEncoding(target.colorSpace)) {
        // The flag stays off after a return to a display target, so a Qvk4 look is then replaced
        // by the plain transform until setApplyLook(true).
        storeApplyLook(false);
        mEffectiveLook.reset();
        return;
    }
    switch (mLookType) {
    case Types::Zorv: {
        storeApplyLook(false);
        auto copy = std::make_shared<LookDescriptor>(*mBaseLook);
        // Zorv is shown without its LUT at a chosen target; setApplyLook(true) brings the whole
        // base look back.
        LookDescriptorUtils::removeLut3d(*copy);
        LookDescriptorUtils::setTargetColorSpace(*copy, toLibraryColorSpace(target.colorSpace));
        mEffectiveLook = std::move(copy);
        break;
    }
    case Types::Qvk4:
        if (!mApplyLook)
            useColorTransformOnly(target.colorSpace);
        else
            mEffectiveLook = retargeted(*mBaseLook, target.colorSpace);
        break;
    case Types::Qvk4c: {
        if (!target.isCustom && !mApplyLook) {
            useColorTransformOnly(target.colorSpace);
            break;
        }
        auto copy = std::make_shared<LookDescriptor>(*mBaseLook);
        // A custom target keeps the look's own display LUTs and turns the look on; otherwise they
        // give way to a transform into the target.
        if (target.isCustom) {
            storeApplyLook(true);
            copy->targetColorSpace = toLibraryColorSpace(target.colorSpace);
        } else {
            LookDescriptorUtils::removeCustomDrt(*copy);
            LookDescriptorUtils::setTargetColorSpace(*copy, toLibraryColorSpace(target.colorSpace));
        }
        mEffectiveLook = std::move(copy);
        break;
    }
    case Types::UlvoColorSpaceTransform:
        // The default look carries the base look's source space, so its transform can stand in for
        // this type.
        useColorTransformOnly(target.colorSpace);
        break;
    case Types::Unknown:
        qDebug() << "Unknown look type in setTargetColorSpace detected.";
        break;
    }
}

void LookModel::setApplyLook(bool apply)
{
    if (!isApplicable(mLookType))
        throwInvalidState("Invalid look type to perform apply.", __LINE__);
    storeApplyLook(apply);
    // The target follows the chosen look here: with the default look it becomes the one last given
    // to useColorTransformOnly, or Video_REC709 at first.
    setEffectiveLook(apply ? mBaseLook : mDefaultLook);
}

std::shared_ptr<LookDescriptor> LookModel::lookDescriptor() const
{
    return mEffectiveLook;
}

TargetColorSpaceModel LookModel::targetColorSpaceModel() const
{
    return mTarget;
}

DalvQt::Types::LookType LookModel::lookType() const
{
    return mLookType;
}

void LookModel::setLookDescriptorForTesting(std::shared_ptr<LookDescriptor> look)
{
    mEffectiveLook = std::move(look);
}

void LookModel::setEffectiveLook(std::shared_ptr<LookDescriptor> look)
{
    mEffectiveLook = std::move(look);
    if (!mEffectiveLook)
        return;
    // isCustom is derived from the look type, so only a Qvk4c look reports a custom target.
    const TargetColorSpaceModel target{toDalvQtColorSpace(mEffectiveLook->targetColorSpace),
        LookDescriptorUtils::lookType(*mEffectiveLook) == Types::Qvk4c};
    if (target != mTarget) {
        mTarget = target;
        emit targetColorSpaceChanged(mTarget);
    }
}

void LookModel::storeApplyLook(bool apply)
{
    if (apply == mApplyLook)
        return;
    mApplyLook = apply;
    emit applyLookChanged(mApplyLook);
}

void LookModel::useColorTransformOnly(DalvQt::Types::ColorSpace target)
{
    mDefaultLook = retargeted(*mDefaultLook, target);
    mEffectiveLook = mDefaultLook;
}
