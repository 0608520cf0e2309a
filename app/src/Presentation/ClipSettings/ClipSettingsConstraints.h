/*
 * Describes what a clip's decoder accepts, as an object whose limits can be watched one by one and
 * copied as a group. Getters hand out copies of the members, setters replace a member, and the
 * matching signal carries the new value. The property declarations decide what a snapshot holds,
 * and copyTo works from such a snapshot, so a limit without a declaration stays behind when
 * constraints are copied. A new object knows no limits: sizes and ranges start at -1, offsets at
 * zero and option lists empty.
 */
#pragma once

#include "Presentation/ClipSettings/ClipEnums.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QSizeF>

// The ranges and choices a clip's decoder allows for its settings. A range holds the lowest allowed
// value as width and the highest as height; (-1, -1) means no range is known. Floating-point ranges
// compare with Qt's fuzzy size equality, option lists in order. Setters store and emit only on a change.
// GUI thread; whoever creates one frees it.
class ClipSettingsConstraints : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSize minCropSize READ minCropSize WRITE setMinCropSize NOTIFY minCropSizeChanged)
    Q_PROPERTY(QSize maxCropSize READ maxCropSize WRITE setMaxCropSize NOTIFY maxCropSizeChanged)
    Q_PROPERTY(QPoint minCropOffset READ minCropOffset WRITE setMinCropOffset NOTIFY minCropOffsetChanged)
    Q_PROPERTY(QPoint maxCropOffset READ maxCropOffset WRITE setMaxCropOffset NOTIFY maxCropOffsetChanged)
    Q_PROPERTY(QSize minOutputSize READ minOutputSize WRITE setMinOutputSize NOTIFY minOutputSizeChanged)
    Q_PROPERTY(QSize maxOutputSize READ maxOutputSize WRITE setMaxOutputSize NOTIFY maxOutputSizeChanged)
    Q_PROPERTY(QSizeF uvnrRange READ uvnrRange WRITE setUvnrRange NOTIFY uvnrRangeChanged)
    Q_PROPERTY(QSizeF sharpnessRange READ sharpnessRange WRITE setSharpnessRange NOTIFY sharpnessRangeChanged)
    Q_PROPERTY(QSizeF detailRange READ detailRange WRITE setDetailRange NOTIFY detailRangeChanged)
    Q_PROPERTY(QSize exposureRange READ exposureRange WRITE setExposureRange NOTIFY exposureRangeChanged)
    Q_PROPERTY(QSize whiteBalanceRange READ whiteBalanceRange WRITE setWhiteBalanceRange
                   NOTIFY whiteBalanceRangeChanged)
    Q_PROPERTY(QSizeF tintRange READ tintRange WRITE setTintRange NOTIFY tintRangeChanged)
    Q_PROPERTY(QList<ClipEnums::Tonra> tonraOptions READ tonraOptions WRITE setTonraOptions
                   NOTIFY tonraOptionsChanged)
    Q_PROPERTY(QList<ClipEnums::Debayer> debayerOptions READ debayerOptions WRITE setDebayerOptions
                   NOTIFY debayerOptionsChanged)
    Q_PROPERTY(QList<ClipEnums::InputBinning> inputBinningOptions READ inputBinningOptions
                   WRITE setInputBinningOptions NOTIFY inputBinningOptionsChanged)
    Q_PROPERTY(QSize fineTuningRedRange READ fineTuningRedRange WRITE setFineTuningRedRange
                   NOTIFY fineTuningRedRangeChanged)
    Q_PROPERTY(QSize fineTuningGreenRange READ fineTuningGreenRange WRITE setFineTuningGreenRange
                   NOTIFY fineTuningGreenRangeChanged)
    Q_PROPERTY(QSize fineTuningBlueRange READ fineTuningBlueRange WRITE setFineTuningBlueRange
                   NOTIFY fineTuningBlueRangeChanged)

public:
    explicit ClipSettingsConstraints(QObject* parent = nullptr);

    // The crop and output limits are real sizes, not ranges: width and height mean just that, and
    // the lowest and highest size are two separate properties.
    QSize minCropSize() const { return mMinCropSize; }
    QSize maxCropSize() const { return mMaxCropSize; }
    QPoint minCropOffset() const { return mMinCropOffset; }
    QPoint maxCropOffset() const { return mMaxCropOffset; }
    QSize minOutputSize() const { return mMinOutputSize; }
    QSize maxOutputSize() const { return mMaxOutputSize; }
    // Read width() as the lowest value and height() as the highest: limits of 0 and 1.5 come back
    // as QSizeF(0, 1.5). The floating-point type fits the model's optional<float> settings.
    QSizeF uvnrRange() const { return mUvnrRange; }
    QSizeF sharpnessRange() const { return mSharpnessRange; }
    QSizeF detailRange() const { return mDetailRange; }
    // Whole-number counterpart for the model's optional<int> settings: limits of 200 and 3200 come
    // back as QSize(200, 3200).
    QSize exposureRange() const { return mExposureRange; }
    QSize whiteBalanceRange() const { return mWhiteBalanceRange; }
    QSizeF tintRange() const { return mTintRange; }
    QList<ClipEnums::Tonra> tonraOptions() const { return mTonraOptions; }
    QList<ClipEnums::Debayer> debayerOptions() const { return mDebayerOptions; }
    QList<ClipEnums::InputBinning> inputBinningOptions() const { return mInputBinningOptions; }
    // Not a property: snapshots of constraints leave it out.
    QList<ClipEnums::ProxyMode> proxyModeOptions() const { return mProxyModeOptions; }
    // Compare with (-1, -1) to learn whether a range is known. QSize::isValid() is no substitute,
    // as it is false for every negative width, and a range from -3 to 3 is held as QSize(-3, 3).
    QSize fineTuningRedRange() const { return mFineTuningRedRange; }
    QSize fineTuningGreenRange() const { return mFineTuningGreenRange; }
    QSize fineTuningBlueRange() const { return mFineTuningBlueRange; }

    // Limits are stored as given, so the caller keeps each minimum at or below its maximum.
    void setMinCropSize(const QSize& value);
    void setMaxCropSize(const QSize& value);
    void setMinCropOffset(const QPoint& value);
    void setMaxCropOffset(const QPoint& value);
    void setMinOutputSize(const QSize& value);
    void setMaxOutputSize(const QSize& value);
    // Because of the fuzzy comparison, a range that differs from the stored one only by rounding
    // noise is neither stored nor signalled.
    void setUvnrRange(const QSizeF& value);
    void setSharpnessRange(const QSizeF& value);
    void setDetailRange(const QSizeF& value);
    void setExposureRange(const QSize& value);
    void setWhiteBalanceRange(const QSize& value);
    void setTintRange(const QSizeF& value);
    void setTonraOptions(const QList<ClipEnums::Tonra>& value);
    void setDebayerOptions(const QList<ClipEnums::Debayer>& value);
    void setInputBinningOptions(const QList<ClipEnums::InputBinning>& value);
    // copyTo leaves the target's list as it was, so a caller that wants the list there too calls
    // this on the target as well.
    void setProxyModeOptions(const QList<ClipEnums::ProxyMode>& value);
    void setFineTuningRedRange(const QSize& value);
    void setFineTuningGreenRange(const QSize& value);
    void setFineTuningBlueRange(const QSize& value);

    // Writes every writable property into the target through its setters.
    void copyTo(QObject* target) const;

signals:
    // Sent after the member is stored, so the argument and the getter agree in a directly
    // connected slot.
    void minCropSizeChanged(const QSize& minCropSize);
    void maxCropSizeChanged(const QSize& maxCropSize);
    void minCropOffsetChanged(const QPoint& minCropOffset);
    void maxCropOffsetChanged(const QPoint& maxCropOffset);
    void minOutputSizeChanged(const QSize& minOutputSize);
    void maxOutputSizeChanged(const QSize& maxOutputSize);
    void uvnrRangeChanged(const QSizeF& uvnrRange);
    void sharpnessRangeChanged(const QSizeF& sharpnessRange);
    void detailRangeChanged(const QSizeF& detailRange);
    void exposureRangeChanged(const QSize& exposureRange);
    void whiteBalanceRangeChanged(const QSize& whiteBalanceRange);
    void tintRangeChanged(const QSizeF& tintRange);
    // ClipSettingsMetaTypes::registerAll registers this list type, which lets the signal's
    // argument travel through queued connections by name.
    void tonraOptionsChanged(const QList<ClipEnums::Tonra>& tonraOptions);
    void debayerOptionsChanged(const QList<ClipEnums::Debayer>& debayerOptions);
    void inputBinningOptionsChanged(const QList<ClipEnums::InputBinning>& inputBinningOptions);
    // No property names this as its notify signal, so code that connects by walking the properties
    // does not reach it; connect to it directly.
    void proxyModeOptionsChanged(const QList<ClipEnums::ProxyMode>& proxyModeOptions);
    void fineTuningRedRangeChanged(const QSize& fineTuningRedRange);
    void fineTuningGreenRangeChanged(const QSize& fineTuningGreenRange);
    void fineTuningBlueRangeChanged(const QSize& fineTuningBlueRange);

private:
    // (-1, -1) is also what Qt calls an invalid size, so isValid() is false until a limit has been
    // set.
    QSize mMinCropSize{-1, -1};
    QSize mMaxCropSize{-1, -1};
    // Offsets have no mark for unknown: (0, 0) is both the starting value and a possible limit,
    // and setting it on a new object emits nothing.
    QPoint mMinCropOffset{0, 0};
    QPoint mMaxCropOffset{0, 0};
    QSize mMinOutputSize{-1, -1};
    QSize mMaxOutputSize{-1, -1};
    QSizeF mUvnrRange{-1.0, -1.0};
    QSizeF mSharpnessRange{-1.0, -1.0};
    QSizeF mDetailRange{-1.0, -1.0};
    QSize mExposureRange{-1, -1};
    QSize mWhiteBalanceRange{-1, -1};
    QSizeF mTintRange{-1.0, -1.0};
    // Empty until set. Setting an empty list on a new object is no change, so listeners hear
    // nothing.
    QList<ClipEnums::Tonra> mTonraOptions;
    QList<ClipEnums::Debayer> mDebayerOptions;
    QList<ClipEnums::InputBinning> mInputBinningOptions;
    QList<ClipEnums::ProxyMode> mProxyModeOptions;
    QSize mFineTuningRedRange{-1, -1};
    QSize mFineTuningGreenRange{-1, -1};
    QSize mFineTuningBlueRange{-1, -1};
};
