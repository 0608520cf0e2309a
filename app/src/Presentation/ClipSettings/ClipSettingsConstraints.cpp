#include "Presentation/ClipSettings/ClipSettingsConstraints.h"

#include "Utils/PropertySnapshot.h"

namespace {

// Stores the value when it differs (QSizeF: fuzzy, lists: in order); true when it did.
template <typename T>
bool store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

ClipSettingsConstraints::ClipSettingsConstraints(QObject* parent)
    : QObject(parent)
{
}

void ClipSettingsConstraints::setMinCropSize(const QSize& value)
{
    if (store(mMinCropSize, value))
        emit minCropSizeChanged(value);
}

void ClipSettingsConstraints::setMaxCropSize(const QSize& value)
{
    if (store(mMaxCropSize, value))
        emit maxCropSizeChanged(value);
}

void ClipSettingsConstraints::setMinCropOffset(const QPoint& value)
{
    if (store(mMinCropOffset, value))
        emit minCropOffsetChanged(value);
}

void ClipSettingsConstraints::setMaxCropOffset(const QPoint& value)
{
    if (store(mMaxCropOffset, value))
        emit maxCropOffsetChanged(value);
}

void ClipSettingsConstraints::setMinOutputSize(const QSize& value)
{
    if (store(mMinOutputSize, value))
        emit minOutputSizeChanged(value);
}

void ClipSettingsConstraints::setMaxOutputSize(const QSize& value)
{
    if (store(mMaxOutputSize, value))
        emit maxOutputSizeChanged(value);
}

void ClipSettingsConstraints::setUvnrRange(const QSizeF& value)
{
    if (store(mUvnrRange, value))
        emit uvnrRangeChanged(value);
}

void ClipSettingsConstraints::setSharpnessRange(const QSizeF& value)
{
    if (store(mSharpnessRange, value))
        emit sharpnessRangeChanged(value);
}

void ClipSettingsConstraints::setDetailRange(const QSizeF& value)
{
    if (store(mDetailRange, value))
        emit detailRangeChanged(value);
}

void ClipSettingsConstraints::setExposureRange(const QSize& value)
{
    if (store(mExposureRange, value))
        emit exposureRangeChanged(value);
}

void ClipSettingsConstraints::setWhiteBalanceRange(const QSize& value)
{
    if (store(mWhiteBalanceRange, value))
        emit whiteBalanceRangeChanged(value);
}

void ClipSettingsConstraints::setTintRange(const QSizeF& value)
{
    if (store(mTintRange, value))
        emit tintRangeChanged(value);
}

void ClipSettingsConstraints::setTonraOptions(const QList<ClipEnums::Tonra>& value)
{
    if (store(mTonraOptions, value))
        emit tonraOptionsChanged(value);
}

void ClipSettingsConstraints::setDebayerOptions(const QList<ClipEnums::Debayer>& value)
{
    if (store(mDebayerOptions, value))
        emit debayerOptionsChanged(value);
}

void ClipSettingsConstraints::setInputBinningOptions(const QList<ClipEnums::InputBinning>& value)
{
    if (store(mInputBinningOptions, value))
        emit inputBinningOptionsChanged(value);
}

void ClipSettingsConstraints::setProxyModeOptions(const QList<ClipEnums::ProxyMode>& value)
{
    if (store(mProxyModeOptions, value))
        emit proxyModeOptionsChanged(value);
}

void ClipSettingsConstraints::setFineTuningRedRange(const QSize& value)
{
    if (store(mFineTuningRedRange, value))
        emit fineTuningRedRangeChanged(value);
}

void ClipSettingsConstraints::setFineTuningGreenRange(const QSize& value)
{
    if (store(mFineTuningGreenRange, value))
        emit fineTuningGreenRangeChanged(value);
}

void ClipSettingsConstraints::setFineTuningBlueRange(const QSize& value)
{
    if (store(mFineTuningBlueRange, value))
        emit fineTuningBlueRangeChanged(value);
}

void ClipSettingsConstraints::copyTo(QObject* target) const
{
    PropertySnapshot::apply(PropertySnapshot::capture(this), target);
}
