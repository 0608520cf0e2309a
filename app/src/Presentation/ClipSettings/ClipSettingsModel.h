/*
 * Holds the settings chosen for one clip and makes them available both as typed getters and
 * setters and as named Qt properties. A control calls a setter, the setter stores the value and
 * the notify signal informs whoever listens; snapshots take the same path by property name.
 * Settings a clip may lack use an empty optional or NOVALUE, so absence is a value of its own and
 * differs from zero or off. Crop and output ratios are read-only views of the sizes, and the
 * native size is fixed by the first crop size.
 */
#pragma once

#include "Presentation/ClipSettings/ClipEnums.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

// One clip's editable decode settings. Copies, undo and the per-clip cache go through the properties by
// name, so their names, types and notify wiring are a contract. Every setter stores and emits only when
// the value changes. GUI thread; whoever creates one frees it.
class ClipSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(ClipEnums::Tonra tonra READ tonra WRITE setTonra NOTIFY tonraChanged)
    Q_PROPERTY(std::optional<int> exposure READ exposure WRITE setExposure NOTIFY exposureChanged)
    Q_PROPERTY(std::optional<int> whiteBalance READ whiteBalance WRITE setWhiteBalance NOTIFY whiteBalanceChanged)
    Q_PROPERTY(std::optional<float> tint READ tint WRITE setTint NOTIFY tintChanged)
    Q_PROPERTY(ClipEnums::Orientation orientation READ orientation WRITE setOrientation NOTIFY orientationChanged)
    Q_PROPERTY(std::optional<bool> noiseReduction READ noiseReduction WRITE setNoiseReduction
                   NOTIFY noiseReductionChanged)
    Q_PROPERTY(std::optional<float> uvnr READ uvnr WRITE setUvnr NOTIFY uvnrChanged)
    Q_PROPERTY(ClipEnums::InputBinning inputBinning READ inputBinning WRITE setInputBinning
                   NOTIFY inputBinningChanged)
    Q_PROPERTY(ClipEnums::ProxyMode proxyMode READ proxyMode WRITE setProxyMode NOTIFY proxyModeChanged)
    Q_PROPERTY(ClipEnums::Debayer debayer READ debayer WRITE setDebayer NOTIFY debayerChanged)
    Q_PROPERTY(std::optional<int> fineTuneRed READ fineTuneRed WRITE setFineTuneRed NOTIFY fineTuneRedChanged)
    Q_PROPERTY(std::optional<int> fineTuneGreen READ fineTuneGreen WRITE setFineTuneGreen NOTIFY fineTuneGreenChanged)
    Q_PROPERTY(std::optional<int> fineTuneBlue READ fineTuneBlue WRITE setFineTuneBlue NOTIFY fineTuneBlueChanged)
    Q_PROPERTY(QString inputCrop READ inputCrop WRITE setInputCrop NOTIFY inputCropChanged)
    Q_PROPERTY(QSize cropSize READ cropSize WRITE setCropSize NOTIFY cropSizeChanged)
    Q_PROPERTY(QPoint cropOffset READ cropOffset WRITE setCropOffset NOTIFY cropOffsetChanged)
    Q_PROPERTY(double cropAspectRatio READ cropAspectRatio NOTIFY cropAspectRatioChanged)
    Q_PROPERTY(QSize outputSize READ outputSize WRITE setOutputSize NOTIFY outputSizeChanged)
    Q_PROPERTY(double outputAspectRatio READ outputAspectRatio NOTIFY outputAspectRatioChanged)
    Q_PROPERTY(std::optional<float> lensSqueeze READ lensSqueeze WRITE setLensSqueeze NOTIFY lensSqueezeChanged)
    Q_PROPERTY(ClipEnums::FitAspect fitAspect READ fitAspect WRITE setFitAspect NOTIFY fitAspectChanged)
    Q_PROPERTY(std::optional<float> sharpness READ sharpness WRITE setSharpness NOTIFY sharpnessChanged)
    Q_PROPERTY(std::optional<float> detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(QSize nativeSize READ nativeSize)

public:
    explicit ClipSettingsModel(QObject* parent = nullptr);

    // NOVALUE means the clip does not offer this setting, so handle it before using the value as a
    // choice.
    ClipEnums::Tonra tonra() const { return mTonra; }
    // Test the optional before reading it: an empty one means not offered, while 0 is an ordinary
    // value.
    std::optional<int> exposure() const { return mExposure; }
    std::optional<int> whiteBalance() const { return mWhiteBalance; }
    std::optional<float> tint() const { return mTint; }
    ClipEnums::Orientation orientation() const { return mOrientation; }
    // Has three states: empty for not offered, false for off and true for on. Testing only whether
    // the optional holds a value would take off for on.
    std::optional<bool> noiseReduction() const { return mNoiseReduction; }
    std::optional<float> uvnr() const { return mUvnr; }
    ClipEnums::InputBinning inputBinning() const { return mInputBinning; }
    ClipEnums::ProxyMode proxyMode() const { return mProxyMode; }
    ClipEnums::Debayer debayer() const { return mDebayer; }
    std::optional<int> fineTuneRed() const { return mFineTuneRed; }
    std::optional<int> fineTuneGreen() const { return mFineTuneGreen; }
    std::optional<int> fineTuneBlue() const { return mFineTuneBlue; }
    // Only a text: setting it does not change cropSize or cropOffset, so whoever picks a crop sets
    // those as well.
    QString inputCrop() const { return mInputCrop; }
    QSize cropSize() const { return mCropSize; }
    QPoint cropOffset() const { return mCropOffset; }
    // Worked out from the crop size at each call, so it cannot drift from it. A crop of 2048 x 858
    // gives 2.39.
    double cropAspectRatio() const;
    QSize outputSize() const { return mOutputSize; }
    double outputAspectRatio() const;
    std::optional<float> lensSqueeze() const { return mLensSqueeze; }
    ClipEnums::FitAspect fitAspect() const { return mFitAspect; }
    std::optional<float> sharpness() const { return mSharpness; }
    std::optional<float> detail() const { return mDetail; }
    // The first crop size ever set; (-1, -1) before that.
    QSize nativeSize() const { return mNativeSize; }

    // The enumeration setters accept NOVALUE like any other value, which is how a setting is
    // marked as not offered.
    void setTonra(ClipEnums::Tonra value);
    // Pass std::nullopt to mark the setting as not offered. Limits live in ClipSettingsConstraints
    // and are not applied here, so the caller keeps the value within them.
    void setExposure(std::optional<int> value);
    void setWhiteBalance(std::optional<int> value);
    void setTint(std::optional<float> value);
    void setOrientation(ClipEnums::Orientation value);
    void setNoiseReduction(std::optional<bool> value);
    void setUvnr(std::optional<float> value);
    void setInputBinning(ClipEnums::InputBinning value);
    void setProxyMode(ClipEnums::ProxyMode value);
    void setDebayer(ClipEnums::Debayer value);
    void setFineTuneRed(std::optional<int> value);
    void setFineTuneGreen(std::optional<int> value);
    void setFineTuneBlue(std::optional<int> value);
    void setInputCrop(const QString& value);
    // The first call also fixes nativeSize, whether or not the crop size changes.
    void setCropSize(const QSize& value);
    void setCropOffset(const QPoint& value);
    // Also announces the output ratio. Unlike setCropSize it has no effect on nativeSize.
    void setOutputSize(const QSize& value);
    void setLensSqueeze(std::optional<float> value);
    void setFitAspect(ClipEnums::FitAspect value);
    void setSharpness(std::optional<float> value);
    void setDetail(std::optional<float> value);

    // Not a property: snapshots neither copy nor restore it.
    float lensSqueezeCorrection() const { return mLensSqueezeCorrection; }
    // Stores without comparing and emits nothing, so code that depends on the correction has to be
    // told of a change in another way.
    void setLensSqueezeCorrection(float value) { mLensSqueezeCorrection = value; }

    // Writes every writable property into the target through its setters.
    void copyTo(QObject* target) const;

    // 0 for a height below 1, else width / height rounded to two decimals.
    static double aspectRatio(const QSize& size);

signals:
    // Names a property's notify signal; renaming it means changing the property declaration too,
    // or the build fails.
    void tonraChanged(ClipEnums::Tonra tonra);
    void exposureChanged(std::optional<int> exposure);
    void whiteBalanceChanged(std::optional<int> whiteBalance);
    void tintChanged(std::optional<float> tint);
    void orientationChanged(ClipEnums::Orientation orientation);
    void noiseReductionChanged(std::optional<bool> noiseReduction);
    void uvnrChanged(std::optional<float> uvnr);
    void inputBinningChanged(ClipEnums::InputBinning inputBinning);
    void debayerChanged(ClipEnums::Debayer debayer);
    void fineTuneRedChanged(std::optional<int> fineTuneRed);
    void fineTuneGreenChanged(std::optional<int> fineTuneGreen);
    void fineTuneBlueChanged(std::optional<int> fineTuneBlue);
    void inputCropChanged(const QString& inputCrop);
    void cropSizeChanged(const QSize& cropSize);
    void cropOffsetChanged(const QPoint& cropOffset);
    // Follows cropSizeChanged for the same change. It can repeat the previous ratio, so a listener
    // should not take it as proof of a new one.
    void cropAspectRatioChanged(double cropAspectRatio);
    void sharpnessChanged(std::optional<float> sharpness);
    void detailChanged(std::optional<float> detail);
    void outputSizeChanged(const QSize& outputSize);
    void outputAspectRatioChanged(double outputAspectRatio);
    void lensSqueezeChanged(std::optional<float> lensSqueeze);
    void fitAspectChanged(ClipEnums::FitAspect fitAspect);
    void proxyModeChanged(ClipEnums::ProxyMode proxyMode);

private:
    // A new model counts as having these starting values, and setting an equal value emits
    // nothing. A view therefore has to read the getters once when it connects instead of waiting
    // for signals.
    ClipEnums::Tonra mTonra = ClipEnums::Tonra::NOVALUE;
    // Starts with a value, unlike the empty optionals below. For a clip that does not offer
    // exposure it has to be cleared with std::nullopt; setExposure(800) on a new model is silent.
    std::optional<int> mExposure = 800;
    std::optional<int> mWhiteBalance = 6900;
    std::optional<float> mTint = 2.0f;
    ClipEnums::Orientation mOrientation = ClipEnums::Orientation::NORMAL;
    // Empty until a clip is known to offer the setting, so a first setNoiseReduction(false) is a
    // change and is signalled.
    std::optional<bool> mNoiseReduction;
    std::optional<float> mUvnr;
    ClipEnums::InputBinning mInputBinning = ClipEnums::InputBinning::NOVALUE;
    ClipEnums::ProxyMode mProxyMode = ClipEnums::ProxyMode::NOVALUE;
    ClipEnums::Debayer mDebayer = ClipEnums::Debayer::NOVALUE;
    std::optional<int> mFineTuneRed;
    std::optional<int> mFineTuneGreen;
    std::optional<int> mFineTuneBlue;
    // The same text as the single entry of ClipSettingsOptionTexts::defaultInputCropOptions; keep
    // the two equal so that the starting value is among the options.
    QString mInputCrop = QStringLiteral("Native");
    // A placeholder size until a clip's own is set. It does not count as the native size, which
    // stays unknown until setCropSize is called.
    QSize mCropSize{1920, 1080};
    QPoint mCropOffset{0, 0};
    QSize mOutputSize{1920, 1080};
    std::optional<float> mLensSqueeze;
    ClipEnums::FitAspect mFitAspect = ClipEnums::FitAspect::NOVALUE;
    std::optional<float> mSharpness;
    std::optional<float> mDetail;
    // A negative side is the sign that no native size has been fixed yet. setCropSize tests for
    // it, so another starting value such as (0, 0) would stop the native size from ever being
    // taken.
    QSize mNativeSize{-1, -1};
    // 1.0 leaves a value multiplied by it unchanged.
    float mLensSqueezeCorrection = 1.0f;
};
