#pragma once

#include "Presentation/ClipSettings/ClipEnums.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

class EnhancedDoubleSlider;
class EnhancedSlider;
class NativeWidgetUndoBlocker;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QSpinBox;

// The Processing panel: one row per clip setting in a three-column grid (caption, control, reset
// button), in five captioned sections. Passive: every user edit leaves as one signal per control; the
// setters below never make a control report (except the lens squeeze and fit aspect refills). A setting
// the clip does not offer is hidden with its widget group. GUI thread only.
class ClipSettingsView : public QFrame {
    Q_OBJECT

public:
    explicit ClipSettingsView(QWidget* parent = nullptr);
    ~ClipSettingsView() override;

    // 250 x 200 while the no-clip message shows, else the grid's minimum size.
    QSize minimumSizeHint() const override;

    // A non-empty text replaces the message; an empty one restores "No clip selected".
    void setNoClipMessageVisible(bool visible, const QString& text);

    void setExposureRange(int min, int max);
    void setWhiteBalanceRange(int min, int max);
    void setFineTuningRedRange(int min, int max);
    void setFineTuningGreenRange(int min, int max);
    void setFineTuningBlueRange(int min, int max);
    void setTintRange(double min, double max);
    void setUvnrRange(double min, double max);
    void setSharpnessRange(double min, double max);
    void setDetailRange(double min, double max);

    // Each shows its group when the value is present and then shows the value.
    void setExposure(std::optional<int> value);
    void setWhiteBalance(std::optional<int> value);
    void setFineTuningRed(std::optional<int> value);
    void setFineTuningGreen(std::optional<int> value);
    void setFineTuningBlue(std::optional<int> value);
    void setTint(std::optional<float> value);
    void setUvnr(std::optional<float> value);
    void setSharpness(std::optional<float> value);
    void setDetail(std::optional<float> value);
    void setNoiseReduction(std::optional<bool> value);
    void setNoiseReductionEnabled(bool enabled);
    void setUvnrEnabled(bool enabled);

    void setOrientationOptions(const QList<ClipEnums::Orientation>& options);
    void setTonraOptions(const QList<ClipEnums::Tonra>& options);
    void setDebayerOptions(const QList<ClipEnums::Debayer>& options);
    void setInputBinningOptions(const QList<ClipEnums::InputBinning>& options);
    void setProxyModeOptions(const QList<ClipEnums::ProxyMode>& options);
    // Not blocked: clearing reports NOVALUE, the first item appended is reported as chosen.
    void setFitAspectOptions(const QList<ClipEnums::FitAspect>& options);
    // In the fixed display order, whatever the order given; values without a text are left out.
    void setOutputResolutionOptions(const QList<ClipEnums::OutputResolution>& options);
    void setInputCropOptions(const QStringList& names);
    // Not blocked, as fit aspect; a disabled "Vertical" header goes before the first "v" item.
    void setLensSqueezeOptions(const QList<std::pair<float, QString>>& options);

    // Group shown unless NOVALUE; a value is selected (no item holding it leaves none current).
    void setOrientation(ClipEnums::Orientation value);
    void setTonra(ClipEnums::Tonra value);
    void setDebayer(ClipEnums::Debayer value);
    void setProxyMode(ClipEnums::ProxyMode value);
    void setOutputResolution(ClipEnums::OutputResolution value);
    void setFitAspect(ClipEnums::FitAspect value);
    // The binning row is never shown; the value is still selected.
    void setInputBinning(ClipEnums::InputBinning value);
    void setInputCrop(const QString& name);
    // Group shown unless 0.0; items are matched by their float widened to double.
    void setLensSqueeze(double value);
    void setInputAspectRatio(const QString& text);
    void setOutputAspectRatio(const QString& text);
    // Shown for a size without negative dimensions.
    void setCropSize(QSize size);
    // Shown for a non-null variant holding the offset.
    void setCropOffset(const QVariant& offset);
    // Shows spin boxes and read-only values together; setOutputSizeEditable then picks one pair.
    void setOutputSize(QSize size);
    void setMinOutputSize(QSize size);
    void setMaxOutputSize(QSize size);
    void setOutputSizeEditable(bool editable);
    // Enables exactly the reset buttons whose key is in the set.
    void setResetButtonsEnabled(const QSet<QString>& changedKeys);

signals:
    void exposureSliderChanged(int newVal);
    void whiteBalanceSliderChanged(int newVal);
    void tintSliderChanged(double newVal);
    void orientationComboChanged(ClipEnums::Orientation newVal);
    void noiseReductionButtonChanged(bool newVal);
    void uvnrSliderChanged(double newVal);
    void tonraComboChanged(ClipEnums::Tonra newVal);
    void debayerComboChanged(ClipEnums::Debayer newVal);
    void fineTuningRedSliderChanged(int newVal);
    void fineTuningGreenSliderChanged(int newVal);
    void fineTuningBlueSliderChanged(int newVal);
    void binningComboChanged(ClipEnums::InputBinning newVal);
    void proxyModeComboChanged(ClipEnums::ProxyMode newVal);
    void inputCropComboChanged(QString newVal);
    // Never emitted: the crop is shown, not edited, in this panel.
    void cropWidthChanged(int newVal);
    void cropHeightChanged(int newVal);
    void cropOffsetXChanged(int newVal);
    void cropOffsetYChanged(int newVal);
    void outputResolutionComboChanged(ClipEnums::OutputResolution newVal);
    void outputWidthChanged(int newVal);
    void outputHeightChanged(int newVal);
    void sharpnessSliderChanged(double newVal);
    void detailSliderChanged(double newVal);
    void lensSqueezeComboChanged(double newVal);
    void fitAspectComboChanged(ClipEnums::FitAspect newVal);
    void resetSettingClicked(QString settingKey);

private:
    void createControls();
    void buildRows();
    void connectControls();

    QLabel* caption(const QString& text);
    void addRow(const QString& groupKey, const QString& captionText, QWidget* control);
    void addSeparator(const QString& groupKey, const QString& title);
    // A "Width"/"Height" container row; the values join the group, as do all three captions.
    void addPairRow(const QString& groupKey, const QString& captionText, const QString& firstCaption,
        const QList<QWidget*>& first, const QString& secondCaption, const QList<QWidget*>& second);
    void addResetButton(const QString& resetKey, const QString& groupKey = QString());
    void joinGroup(const QString& groupKey, QWidget* widget);
    void setSettingVisible(const QString& groupKey, bool visible);

    template <typename Enum> void fillCombo(QComboBox* combo, const QList<Enum>& options);
    template <typename Enum> void setEnumValue(QComboBox* combo, const QString& groupKey, Enum value);
    static void selectData(QComboBox* combo, const QVariant& data);

    QComboBox* mTonraCombo = nullptr;
    EnhancedSlider* mExposureSlider = nullptr;
    EnhancedSlider* mWhiteBalanceSlider = nullptr;
    EnhancedDoubleSlider* mTintSlider = nullptr;
    QComboBox* mOrientationCombo = nullptr;
    QCheckBox* mNoiseReductionCheckBox = nullptr;
    EnhancedDoubleSlider* mUvnrSlider = nullptr;
    QComboBox* mDebayerCombo = nullptr;
    EnhancedSlider* mFineTuningRedSlider = nullptr;
    EnhancedSlider* mFineTuningGreenSlider = nullptr;
    EnhancedSlider* mFineTuningBlueSlider = nullptr;
    QComboBox* mInputBinningCombo = nullptr;
    QComboBox* mProxyModeCombo = nullptr;
    QComboBox* mInputCropCombo = nullptr;
    QLabel* mInputAspectRatioValue = nullptr;
    QLabel* mInputCropWidthBox = nullptr;
    QLabel* mInputCropHeightBox = nullptr;
    QLabel* mCropOffsetXBox = nullptr;
    QLabel* mCropOffsetYBox = nullptr;
    QComboBox* mOutputResolutionCombo = nullptr;
    QLabel* mOutputAspectRatioValue = nullptr;
    QSpinBox* mOutputWidthBox = nullptr;
    QSpinBox* mOutputHeightBox = nullptr;
    QLabel* mOutputWidthLabel = nullptr;
    QLabel* mOutputHeightLabel = nullptr;
    QComboBox* mLensSqueezeCombo = nullptr;
    QComboBox* mFitAspectCombo = nullptr;
    EnhancedDoubleSlider* mSharpnessSlider = nullptr;
    EnhancedDoubleSlider* mDetailSlider = nullptr;
    QLabel* mNoClipMessage = nullptr;
    const Qt::Alignment mCaptionAlignment = Qt::AlignRight | Qt::AlignVCenter;
    NativeWidgetUndoBlocker* mUndoBlocker = nullptr;
    QGridLayout* mGrid = nullptr;
    int mRows = 0;
    QHash<QString, QList<QWidget*>> mWidgetsByKey;
};
