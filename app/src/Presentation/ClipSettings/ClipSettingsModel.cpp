#include "Presentation/ClipSettings/ClipSettingsModel.h"

#include "Utils/PropertySnapshot.h"

#include <cmath>

namespace {

// Stores the value when it differs; true when it did.
template <typename T>
bool store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

ClipSettingsModel::ClipSettingsModel(QObject* parent)
    : QObject(parent)
{
}

double ClipSettingsModel::aspectRatio(const QSize& size)
{
    if (size.height() < 1)
        return 0.0;
    return std::round(double(size.width()) / double(size.height()) * 100.0) / 100.0;
}

double ClipSettingsModel::cropAspectRatio() const { return aspectRatio(mCropSize); }

double ClipSettingsModel::outputAspectRatio() const { return aspectRatio(mOutputSize); }

void ClipSettingsModel::setTonra(ClipEnums::Tonra value)
{
    if (store(mTonra, value))
        emit tonraChanged(value);
}

void ClipSettingsModel::setExposure(std::optional<int> value)
{
    if (store(mExposure, value))
        emit exposureChanged(value);
}

void ClipSettingsModel::setWhiteBalance(std::optional<int> value)
{
    if (store(mWhiteBalance, value))
        emit whiteBalanceChanged(value);
}

void ClipSettingsModel::setTint(std::optional<float> value)
{
    if (store(mTint, value))
        emit tintChanged(value);
}

void ClipSettingsModel::setOrientation(ClipEnums::Orientation value)
{
    if (store(mOrientation, value))
        emit orientationChanged(value);
}

void ClipSettingsModel::setNoiseReduction(std::optional<bool> value)
{
    if (store(mNoiseReduction, value))
        emit noiseReductionChanged(value);
}

void ClipSettingsModel::setUvnr(std::optional<float> value)
{
    if (store(mUvnr, value))
        emit uvnrChanged(value);
}

void ClipSettingsModel::setInputBinning(ClipEnums::InputBinning value)
{
    if (store(mInputBinning, value))
        emit inputBinningChanged(value);
}

void ClipSettingsModel::setProxyMode(ClipEnums::ProxyMode value)
{
    if (store(mProxyMode, value))
        emit proxyModeChanged(value);
}

void ClipSettingsModel::setDebayer(ClipEnums::Debayer value)
{
    if (store(mDebayer, value))
        emit debayerChanged(value);
}

void ClipSettingsModel::setFineTuneRed(std::optional<int> value)
{
    if (store(mFineTuneRed, value))
        emit fineTuneRedChanged(value);
}

void ClipSettingsModel::setFineTuneGreen(std::optional<int> value)
{
    if (store(mFineTuneGreen, value))
        emit fineTuneGreenChanged(value);
}

void ClipSettingsModel::setFineTuneBlue(std::optional<int> value)
{
    if (store(mFineTuneBlue, value))
        emit fineTuneBlueChanged(value);
}

void ClipSettingsModel::setInputCrop(const QString& value)
{
    if (store(mInputCrop, value))
        emit inputCropChanged(value);
}

void ClipSettingsModel::setCropSize(const QSize& value)
{
    if (mNativeSize.width() < 0 || mNativeSize.height() < 0)
        mNativeSize = value;
    if (!store(mCropSize, value))
        return;
    emit cropSizeChanged(value);
    emit cropAspectRatioChanged(cropAspectRatio());
}

void ClipSettingsModel::setCropOffset(const QPoint& value)
{
    if (store(mCropOffset, value))
        emit cropOffsetChanged(value);
}

void ClipSettingsModel::setOutputSize(const QSize& value)
{
    if (!store(mOutputSize, value))
        return;
    emit outputSizeChanged(value);
    emit outputAspectRatioChanged(outputAspectRatio());
}

void ClipSettingsModel::setLensSqueeze(std::optional<float> value)
{
    if (store(mLensSqueeze, value))
        emit lensSqueezeChanged(value);
}

void ClipSettingsModel::setFitAspect(ClipEnums::FitAspect value)
{
    if (store(mFitAspect, value))
        emit fitAspectChanged(value);
}

void ClipSettingsModel::setSharpness(std::optional<float> value)
{
    if (store(mSharpness, value))
        emit sharpnessChanged(value);
}

void ClipSettingsModel::setDetail(std::optional<float> value)
{
    if (store(mDetail, value))
        emit detailChanged(value);
}

void ClipSettingsModel::copyTo(QObject* target) const
{
    PropertySnapshot::apply(PropertySnapshot::capture(this), target);
}
