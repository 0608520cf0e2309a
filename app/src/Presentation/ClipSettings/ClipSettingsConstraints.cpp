/*
 * Stores a clip's limits and tells listeners when one of them really changes. Each setter hands
 * its member to storeIfChanged and emits its signal only if that reports a change, so writing the
 * same limits again stays silent. The members are independent: no setter compares a minimum with
 * its maximum or touches another limit. copyTo goes through the property system instead of the
 * members, so the target's own setters and signals run.
 */
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"

#include "Presentation/ClipSettings/StoreIfChanged.h"
#include "Utils/PropertySnapshot.h"

using ClipSettingsDetail::storeIfChanged;

ClipSettingsConstraints::ClipSettingsConstraints(QObject* parent)
    : QObject(parent)
{
}

void ClipSettingsConstraints::setMinCropSize(const QSize& value)
{
    // The member is written before the signal goes out, so a slot calling minCropSize() already
    // reads the new size. The maximum has a call of its own, so a slot can briefly see a new
    // minimum beside an old maximum.
    if (storeIfChanged(mMinCropSize, value))
        emit minCropSizeChanged(value);
}

void ClipSettingsConstraints::setMaxCropSize(const QSize& value)
{
    if (storeIfChanged(mMaxCropSize, value))
        emit maxCropSizeChanged(value);
}

void ClipSettingsConstraints::setMinCropOffset(const QPoint& value)
{
    if (storeIfChanged(mMinCropOffset, value))
        emit minCropOffsetChanged(value);
}

void ClipSettingsConstraints::setMaxCropOffset(const QPoint& value)
{
    if (storeIfChanged(mMaxCropOffset, value))
        emit maxCropOffsetChanged(value);
}

void ClipSettingsConstraints::setMinOutputSize(const QSize& value)
{
    if (storeIfChanged(mMinOutputSize, value))
        emit minOutputSizeChanged(value);
}

void ClipSettingsConstraints::setMaxOutputSize(const QSize& value)
{
    if (storeIfChanged(mMaxOutputSize, value))
        emit maxOutputSizeChanged(value);
}

void ClipSettingsConstraints::setUvnrRange(const QSizeF& value)
{
    if (storeIfChanged(mUvnrRange, value))
        emit uvnrRangeChanged(value);
}

void ClipSettingsConstraints::setSharpnessRange(const QSizeF& value)
{
    if (storeIfChanged(mSharpnessRange, value))
        emit sharpnessRangeChanged(value);
}

void ClipSettingsConstraints::setDetailRange(const QSizeF& value)
{
    if (storeIfChanged(mDetailRange, value))
        emit detailRangeChanged(value);
}

void ClipSettingsConstraints::setExposureRange(const QSize& value)
{
    if (storeIfChanged(mExposureRange, value))
        emit exposureRangeChanged(value);
}

void ClipSettingsConstraints::setWhiteBalanceRange(const QSize& value)
{
    if (storeIfChanged(mWhiteBalanceRange, value))
        emit whiteBalanceRangeChanged(value);
}

void ClipSettingsConstraints::setTintRange(const QSizeF& value)
{
    if (storeIfChanged(mTintRange, value))
        emit tintRangeChanged(value);
}

void ClipSettingsConstraints::setTonraOptions(const QList<ClipEnums::Tonra>& value)
{
    // The same options in another order count as a change: {TONRA4, TONRA3} after {TONRA3, TONRA4}
    // is stored and signalled.
    if (storeIfChanged(mTonraOptions, value))
        emit tonraOptionsChanged(value);
}

void ClipSettingsConstraints::setDebayerOptions(const QList<ClipEnums::Debayer>& value)
{
    if (storeIfChanged(mDebayerOptions, value))
        emit debayerOptionsChanged(value);
}

void ClipSettingsConstraints::setInputBinningOptions(const QList<ClipEnums::InputBinning>& value)
{
    if (storeIfChanged(mInputBinningOptions, value))
        emit inputBinningOptionsChanged(value);
}

void ClipSettingsConstraints::setProxyModeOptions(const QList<ClipEnums::ProxyMode>& value)
{
    // Signalled like the other limits, but this list is not a property, so the snapshot in copyTo
    // does not carry it.
    if (storeIfChanged(mProxyModeOptions, value))
        emit proxyModeOptionsChanged(value);
}

void ClipSettingsConstraints::setFineTuningRedRange(const QSize& value)
{
    if (storeIfChanged(mFineTuningRedRange, value))
        emit fineTuningRedRangeChanged(value);
}

void ClipSettingsConstraints::setFineTuningGreenRange(const QSize& value)
{
    if (storeIfChanged(mFineTuningGreenRange, value))
        emit fineTuningGreenRangeChanged(value);
}

void ClipSettingsConstraints::setFineTuningBlueRange(const QSize& value)
{
    if (storeIfChanged(mFineTuningBlueRange, value))
        emit fineTuningBlueRangeChanged(value);
}

void ClipSettingsConstraints::copyTo(QObject* target) const
{
    // The snapshot is complete before the first write, so slots that run while the target changes
    // cannot alter what is being copied.
    PropertySnapshot::apply(PropertySnapshot::capture(this), target);
}
