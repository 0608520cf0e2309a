/*
 * Holds one clip's settings and announces each real change. The setters store through
 * storeIfChanged and emit only if it reports a change, which also ends loops in which a control
 * and the model keep setting each other to the same value. The two aspect ratios are not stored
 * but worked out from their sizes, so the size setters announce them as well. Values are not
 * checked against any limits here, and apart from setCropSize, which may also fix the native size,
 * a setter changes only its own member.
 */
#include "Presentation/ClipSettings/ClipSettingsModel.h"

#include "Presentation/ClipSettings/StoreIfChanged.h"
#include "Utils/PropertySnapshot.h"

#include <cmath>

using ClipSettingsDetail::storeIfChanged;

ClipSettingsModel::ClipSettingsModel(QObject* parent)
    : QObject(parent)
{
}

double ClipSettingsModel::aspectRatio(const QSize& size)
{
    // Keeps a zero or negative height out of the division; 0 then stands for no ratio.
    if (size.height() < 1)
        return 0.0;
    // Scaling by 100 before rounding keeps two decimals: 1920 x 1080 gives 1.7778, then 177.78,
    // 178 and finally 1.78. The casts to double prevent an integer division, which would give 1.
    return std::round(double(size.width()) / double(size.height()) * 100.0) / 100.0;
}

double ClipSettingsModel::cropAspectRatio() const
{
    return aspectRatio(mCropSize);
}

double ClipSettingsModel::outputAspectRatio() const
{
    return aspectRatio(mOutputSize);
}

void ClipSettingsModel::setTonra(ClipEnums::Tonra value)
{
    if (storeIfChanged(mTonra, value))
        emit tonraChanged(value);
}

void ClipSettingsModel::setExposure(std::optional<int> value)
{
    if (storeIfChanged(mExposure, value))
        emit exposureChanged(value);
}

void ClipSettingsModel::setWhiteBalance(std::optional<int> value)
{
    if (storeIfChanged(mWhiteBalance, value))
        emit whiteBalanceChanged(value);
}

void ClipSettingsModel::setTint(std::optional<float> value)
{
    if (storeIfChanged(mTint, value))
        emit tintChanged(value);
}

void ClipSettingsModel::setOrientation(ClipEnums::Orientation value)
{
    if (storeIfChanged(mOrientation, value))
        emit orientationChanged(value);
}

void ClipSettingsModel::setNoiseReduction(std::optional<bool> value)
{
    if (storeIfChanged(mNoiseReduction, value))
        emit noiseReductionChanged(value);
}

void ClipSettingsModel::setUvnr(std::optional<float> value)
{
    if (storeIfChanged(mUvnr, value))
        emit uvnrChanged(value);
}

void ClipSettingsModel::setInputBinning(ClipEnums::InputBinning value)
{
    if (storeIfChanged(mInputBinning, value))
        emit inputBinningChanged(value);
}

void ClipSettingsModel::setProxyMode(ClipEnums::ProxyMode value)
{
    if (storeIfChanged(mProxyMode, value))
        emit proxyModeChanged(value);
}

void ClipSettingsModel::setDebayer(ClipEnums::Debayer value)
{
    if (storeIfChanged(mDebayer, value))
        emit debayerChanged(value);
}

void ClipSettingsModel::setFineTuneRed(std::optional<int> value)
{
    if (storeIfChanged(mFineTuneRed, value))
        emit fineTuneRedChanged(value);
}

void ClipSettingsModel::setFineTuneGreen(std::optional<int> value)
{
    if (storeIfChanged(mFineTuneGreen, value))
        emit fineTuneGreenChanged(value);
}

void ClipSettingsModel::setFineTuneBlue(std::optional<int> value)
{
    if (storeIfChanged(mFineTuneBlue, value))
        emit fineTuneBlueChanged(value);
}

void ClipSettingsModel::setInputCrop(const QString& value)
{
    if (storeIfChanged(mInputCrop, value))
        emit inputCropChanged(value);
}

void ClipSettingsModel::setCropSize(const QSize& value)
{
    // This must come before the comparison below. The crop size starts at 1920 x 1080, so a first
    // call with that size is no change and returns early, yet it still has to fix the native size.
    // Later calls find both sides non-negative and leave it alone.
    if (mNativeSize.width() < 0 || mNativeSize.height() < 0)
        mNativeSize = value;
    if (!storeIfChanged(mCropSize, value))
        return;
    emit cropSizeChanged(value);
    // Sent for every new size, even if the rounded ratio stays the same, as from 1920 x 1080 to
    // 3840 x 2160, both 1.78. The size signal goes first.
    emit cropAspectRatioChanged(cropAspectRatio());
}

void ClipSettingsModel::setCropOffset(const QPoint& value)
{
    if (storeIfChanged(mCropOffset, value))
        emit cropOffsetChanged(value);
}

void ClipSettingsModel::setOutputSize(const QSize& value)
{
    if (!storeIfChanged(mOutputSize, value))
        return;
    emit outputSizeChanged(value);
    emit outputAspectRatioChanged(outputAspectRatio());
}

void ClipSettingsModel::setLensSqueeze(std::optional<float> value)
{
    if (storeIfChanged(mLensSqueeze, value))
        emit lensSqueezeChanged(value);
}

void ClipSettingsModel::setFitAspect(ClipEnums::FitAspect value)
{
    if (storeIfChanged(mFitAspect, value))
        emit fitAspectChanged(value);
}

void ClipSettingsModel::setSharpness(std::optional<float> value)
{
    if (storeIfChanged(mSharpness, value))
        emit sharpnessChanged(value);
}

void ClipSettingsModel::setDetail(std::optional<float> value)
{
    if (storeIfChanged(mDetail, value))
        emit detailChanged(value);
}

void ClipSettingsModel::copyTo(QObject* target) const
{
    // The aspect ratios and nativeSize have no setter, so they are not written: the target derives
    // its ratios from the copied sizes and fixes its native size from the first crop size it
    // receives.
    PropertySnapshot::apply(PropertySnapshot::capture(this), target);
}
