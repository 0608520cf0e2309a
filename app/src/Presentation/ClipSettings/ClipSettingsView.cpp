#include "Presentation/ClipSettings/ClipSettingsView.h"

#include "Presentation/ClipSettings/ClipSettingsOptionTexts.h"
#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/HorizontalSeparator.h"
#include "Utils/EnhancedDoubleSlider.h"
#include "Utils/EnhancedSlider.h"
#include "Utils/NativeWidgetUndoBlocker.h"
#include "Utils/UiHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QToolButton>

namespace {

const char kContext[] = "ClipSettingsView";
const QString kResetPrefix = QStringLiteral("resetButton_");

QString translated(const QString& text)
{
    return QCoreApplication::translate(kContext, text.toLocal8Bit().constData());
}

// The item text of an option; a value without a table entry gives an empty text.
template <typename Enum> QString optionText(Enum value);
template <> QString optionText(ClipEnums::Orientation value)
{
    return ClipSettingsOptionTexts::orientationTexts.value(value);
}
template <> QString optionText(ClipEnums::Tonra value)
{
    return ClipSettingsOptionTexts::tonraTexts.value(value);
}
template <> QString optionText(ClipEnums::Debayer value)
{
    return ClipSettingsOptionTexts::debayerTexts.value(value);
}
template <> QString optionText(ClipEnums::InputBinning value)
{
    return ClipSettingsOptionTexts::inputBinningTexts.value(value);
}
template <> QString optionText(ClipEnums::ProxyMode value)
{
    return ClipSettingsOptionTexts::proxyModeTexts.value(value);
}
template <> QString optionText(ClipEnums::FitAspect value)
{
    return ClipSettingsOptionTexts::fitAspectTexts.value(value);
}

template <typename Enum> Enum enumData(const QComboBox* combo, int index)
{
    const QVariant data = combo->itemData(index, Qt::UserRole);
    return data.canConvert<Enum>() && data.metaType() == QMetaType::fromType<Enum>() ? data.value<Enum>()
                                                                                     : Enum::NOVALUE;
}

void setValueLabel(QLabel* label)
{
    label->setContextMenuPolicy(Qt::NoContextMenu);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->setPalette(CustomStyle::secondaryTextPalette());
}

void setOutputSpinBox(QSpinBox* box)
{
    box->setKeyboardTracking(false);
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace

ClipSettingsView::ClipSettingsView(QWidget* parent)
    : QFrame(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    mUndoBlocker = new NativeWidgetUndoBlocker(this);
    mGrid = new QGridLayout(this);
    mGrid->setContentsMargins(10, 5, 10, 5);
    mGrid->setVerticalSpacing(5);
    createControls();
    buildRows();
    connectControls();
}

ClipSettingsView::~ClipSettingsView() = default;

void ClipSettingsView::createControls()
{
    const auto combo = [this](const char* name) {
        auto* box = new QComboBox(this);
        box->setObjectName(QLatin1String(name));
        box->setFocusPolicy(Qt::StrongFocus);
        return box;
    };
    const auto slider = [this](const char* name) {
        auto* s = new EnhancedSlider(this);
        s->setObjectName(QLatin1String(name));
        return s;
    };
    const auto doubleSlider = [this](const char* name) {
        auto* s = new EnhancedDoubleSlider(this);
        s->setObjectName(QLatin1String(name));
        return s;
    };
    const auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    mTonraCombo = combo("TonraCombo");
    mExposureSlider = slider("ExposureSlider");
    mExposureSlider->setSingleStep(10);
    mWhiteBalanceSlider = slider("WhiteBalanceSlider");
    mWhiteBalanceSlider->setSingleStep(100);
    mTintSlider = doubleSlider("TintSlider");
    mTintSlider->setSingleStep(1.0);
    mOrientationCombo = combo("OrientationCombo");
    mNoiseReductionCheckBox = new QCheckBox(this);
    mNoiseReductionCheckBox->setObjectName(QStringLiteral("NoiseReductionCheckBox"));
    mUvnrSlider = doubleSlider("UvnrSlider");
    mDebayerCombo = combo("DebayerCombo");
    mFineTuningRedSlider = slider("FineTuningRedSlider");
    mFineTuningGreenSlider = slider("FineTuningGreenSlider");
    mFineTuningBlueSlider = slider("FineTuningBlueSlider");
    mInputBinningCombo = combo("InputBinningCombo");
    mProxyModeCombo = combo("ProxyModeCombo");
    mInputCropCombo = combo("InputCropCombo");
    mInputAspectRatioValue = label("InputAspectRatioValue");
    mInputCropWidthBox = label("InputCropWidthBox");
    mInputCropHeightBox = label("InputCropHeightBox");
    mCropOffsetXBox = label("CropCenterOffsetXBox");
    mCropOffsetYBox = label("CropCenterOffsetYBox");
    mOutputResolutionCombo = combo("OutputResolutionCombo");
    mOutputAspectRatioValue = label("OutputAspectRatioValue");
    mOutputWidthBox = new QSpinBox(this);
    mOutputWidthBox->setObjectName(QStringLiteral("OutputWidthBox"));
    mOutputHeightBox = new QSpinBox(this);
    mOutputHeightBox->setObjectName(QStringLiteral("OutputHeightBox"));
    mOutputWidthLabel = label("OutputWidthLabel");
    mOutputHeightLabel = label("OutputHeightLabel");
    mLensSqueezeCombo = combo("LensSqueezeCombo");
    mFitAspectCombo = combo("FitAspectCombo");
    mSharpnessSlider = doubleSlider("SharpnessSlider");
    mDetailSlider = doubleSlider("DetailSlider");

    for (QLabel* ratio : {mInputAspectRatioValue, mOutputAspectRatioValue}) {
        ratio->setPalette(CustomStyle::secondaryTextPalette());
        ratio->setFocusPolicy(Qt::NoFocus);
    }
    for (QLabel* value : {mInputCropWidthBox, mInputCropHeightBox, mCropOffsetXBox, mCropOffsetYBox, mOutputWidthLabel,
             mOutputHeightLabel}) {
        setValueLabel(value);
        value->installEventFilter(mUndoBlocker);
    }
    setOutputSpinBox(mOutputWidthBox);
    setOutputSpinBox(mOutputHeightBox);
    mOutputHeightBox->setPalette(CustomStyle::secondaryTextPalette());
    mOutputWidthBox->installEventFilter(mUndoBlocker);
    mOutputHeightBox->installEventFilter(mUndoBlocker);

    mWidgetsByKey.insert(QStringLiteral("cropSize"), {mInputCropWidthBox, mInputCropHeightBox});
    mWidgetsByKey.insert(QStringLiteral("cropOffset"), {mCropOffsetXBox, mCropOffsetYBox});
    mWidgetsByKey.insert(
        QStringLiteral("outputSize"), {mOutputWidthBox, mOutputHeightBox, mOutputWidthLabel, mOutputHeightLabel});

    mNoClipMessage = new QLabel(tr("No clip selected"), this);
    mNoClipMessage->setPalette(CustomStyle::secondaryTextPalette());
    mNoClipMessage->setAlignment(Qt::AlignCenter);
}

void ClipSettingsView::buildRows()
{
    mGrid->addWidget(mNoClipMessage, mRows++, 0, 1, 2);

    addSeparator(QStringLiteral("exposure"), tr("Imaging"));
    addRow(QStringLiteral("exposure"), tr("Exposure Index"), mExposureSlider);
    addResetButton(QStringLiteral("exposure"));
    addRow(QStringLiteral("whiteBalance"), tr("White Balance"), mWhiteBalanceSlider);
    addResetButton(QStringLiteral("whiteBalance"));
    addRow(QStringLiteral("tint"), tr("Tint"), mTintSlider);
    addResetButton(QStringLiteral("tint"));

    addSeparator(QStringLiteral("tonra"), tr("Raw Processing"));
    addRow(QStringLiteral("tonra"), tr("Tonra"), mTonraCombo);
    addResetButton(QStringLiteral("tonra"));
    addRow(QStringLiteral("debayer"), tr("Debayer Mode"), mDebayerCombo);
    addResetButton(QStringLiteral("debayer"));
    addRow(QStringLiteral("fineTuningRed"), tr("Red"), mFineTuningRedSlider);
    addResetButton(QStringLiteral("fineTuneRed"), QStringLiteral("fineTuningRed"));
    addRow(QStringLiteral("fineTuningGreen"), tr("Green"), mFineTuningGreenSlider);
    addResetButton(QStringLiteral("fineTuneGreen"), QStringLiteral("fineTuningGreen"));
    addRow(QStringLiteral("fineTuningBlue"), tr("Blue"), mFineTuningBlueSlider);
    addResetButton(QStringLiteral("fineTuneBlue"), QStringLiteral("fineTuningBlue"));
    addRow(QStringLiteral("inputBinning"), tr("Input Binning"), mInputBinningCombo);

    addSeparator(QStringLiteral("noiseReduction"), tr("Texture"));
    addRow(QStringLiteral("noiseReduction"), tr("Noise Reduction"), mNoiseReductionCheckBox);
    addResetButton(QStringLiteral("noiseReduction"));
    addRow(QStringLiteral("uvnr"), tr("UVNR Finetuning"), mUvnrSlider);
    addResetButton(QStringLiteral("uvnr"));
    addRow(QStringLiteral("sharpness"), tr("Sharpness"), mSharpnessSlider);
    addResetButton(QStringLiteral("sharpness"));
    addRow(QStringLiteral("detail"), tr("Detail"), mDetailSlider);
    addResetButton(QStringLiteral("detail"));

    addSeparator(QStringLiteral("cropSource"), tr("Geometry • Input"));
    addRow(QStringLiteral("cropSource"), tr("Input"), mInputCropCombo);
    addPairRow(
        QStringLiteral("cropSize"), tr("Size"), tr("Width"), {mInputCropWidthBox}, tr("Height"), {mInputCropHeightBox});
    addRow(QStringLiteral("inputAspectRatio"), tr("Aspect Ratio"), mInputAspectRatioValue);
    addPairRow(QStringLiteral("cropOffset"), tr("Offset"), tr("Left"), {mCropOffsetXBox}, tr("Top"), {mCropOffsetYBox});
    addRow(QStringLiteral("orientation"), tr("Mirror Image"), mOrientationCombo);
    addResetButton(QStringLiteral("orientation"));
    addRow(QStringLiteral("lensSqueeze"), tr("Lens Squeeze"), mLensSqueezeCombo);
    addResetButton(QStringLiteral("lensSqueeze"));
    addRow(QStringLiteral("proxyMode"), tr("Proxy Mode"), mProxyModeCombo);

    addSeparator(QStringLiteral("outputResolution"), tr("Geometry • Output"));
    addRow(QStringLiteral("outputResolution"), tr("Output"), mOutputResolutionCombo);
    addPairRow(QStringLiteral("outputSize"), tr("Size"), tr("Width"), {mOutputWidthBox, mOutputWidthLabel},
        tr("Height"), {mOutputHeightBox, mOutputHeightLabel});
    addRow(QStringLiteral("outputAspectRatio"), tr("Aspect Ratio"), mOutputAspectRatioValue);
    addRow(QStringLiteral("fitAspect"), tr("Fit Aspect"), mFitAspectCombo);

    mGrid->setRowStretch(mRows, 1);
}

void ClipSettingsView::connectControls()
{
    connect(mExposureSlider, &EnhancedSlider::valueChanged, this, &ClipSettingsView::exposureSliderChanged);
    connect(mWhiteBalanceSlider, &EnhancedSlider::valueChanged, this, &ClipSettingsView::whiteBalanceSliderChanged);
    connect(mTintSlider, &EnhancedDoubleSlider::valueChanged, this, &ClipSettingsView::tintSliderChanged);
    connect(mNoiseReductionCheckBox, &QCheckBox::clicked, this, &ClipSettingsView::noiseReductionButtonChanged);
    connect(mUvnrSlider, &EnhancedDoubleSlider::valueChanged, this, &ClipSettingsView::uvnrSliderChanged);
    connect(mFineTuningRedSlider, &EnhancedSlider::valueChanged, this, &ClipSettingsView::fineTuningRedSliderChanged);
    connect(
        mFineTuningGreenSlider, &EnhancedSlider::valueChanged, this, &ClipSettingsView::fineTuningGreenSliderChanged);
    connect(mFineTuningBlueSlider, &EnhancedSlider::valueChanged, this, &ClipSettingsView::fineTuningBlueSliderChanged);
    connect(mOutputWidthBox, &QSpinBox::valueChanged, this, &ClipSettingsView::outputWidthChanged);
    connect(mOutputHeightBox, &QSpinBox::valueChanged, this, &ClipSettingsView::outputHeightChanged);
    connect(mSharpnessSlider, &EnhancedDoubleSlider::valueChanged, this, &ClipSettingsView::sharpnessSliderChanged);
    connect(mDetailSlider, &EnhancedDoubleSlider::valueChanged, this, &ClipSettingsView::detailSliderChanged);

    const auto enumCombo = [this]<typename Enum>(QComboBox* combo, void (ClipSettingsView::*signal)(Enum)) {
        connect(combo, &QComboBox::currentIndexChanged, this,
            [this, combo, signal](int index) { emit(this->*signal)(enumData<Enum>(combo, index)); });
    };
    enumCombo(mOrientationCombo, &ClipSettingsView::orientationComboChanged);
    enumCombo(mTonraCombo, &ClipSettingsView::tonraComboChanged);
    enumCombo(mDebayerCombo, &ClipSettingsView::debayerComboChanged);
    enumCombo(mInputBinningCombo, &ClipSettingsView::binningComboChanged);
    enumCombo(mProxyModeCombo, &ClipSettingsView::proxyModeComboChanged);
    enumCombo(mOutputResolutionCombo, &ClipSettingsView::outputResolutionComboChanged);
    enumCombo(mFitAspectCombo, &ClipSettingsView::fitAspectComboChanged);
    connect(mInputCropCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant data = mInputCropCombo->itemData(index, Qt::UserRole);
        emit inputCropComboChanged(data.metaType() == QMetaType::fromType<QString>() ? data.toString() : QString());
    });
    connect(mLensSqueezeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant data = mLensSqueezeCombo->itemData(index, Qt::UserRole);
        emit lensSqueezeComboChanged(
            data.metaType() == QMetaType::fromType<float>() ? static_cast<double>(data.value<float>()) : 0.0);
    });
}

QLabel* ClipSettingsView::caption(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setPalette(CustomStyle::secondaryTextPalette());
    return label;
}

void ClipSettingsView::addRow(const QString& groupKey, const QString& captionText, QWidget* control)
{
    QLabel* label = caption(captionText);
    mGrid->addWidget(label, mRows, 0, mCaptionAlignment);
    mGrid->addWidget(control, mRows, 1);
    ++mRows;
    joinGroup(groupKey, control);
    joinGroup(groupKey, label);
}

void ClipSettingsView::addSeparator(const QString& groupKey, const QString& title)
{
    auto* separator = new HorizontalSeparator(this, title);
    mGrid->addWidget(separator, mRows++, 0, 1, 2);
    joinGroup(groupKey, separator);
}

void ClipSettingsView::addPairRow(const QString& groupKey, const QString& captionText, const QString& firstCaption,
    const QList<QWidget*>& first, const QString& secondCaption, const QList<QWidget*>& second)
{
    auto* container = new QWidget(this);
    auto* inner = new QGridLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    QLabel* firstLabel = caption(firstCaption);
    QLabel* secondLabel = caption(secondCaption);
    inner->addWidget(firstLabel, 0, 0);
    for (QWidget* widget : first) {
        inner->addWidget(widget, 0, 1);
    }
    inner->addWidget(secondLabel, 0, 2);
    for (QWidget* widget : second) {
        inner->addWidget(widget, 0, 3);
    }
    inner->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);

    QLabel* label = caption(captionText);
    mGrid->addWidget(label, mRows, 0, mCaptionAlignment);
    mGrid->addWidget(container, mRows, 1);
    ++mRows;
    joinGroup(groupKey, label);
    joinGroup(groupKey, firstLabel);
    joinGroup(groupKey, secondLabel);
}

void ClipSettingsView::addResetButton(const QString& resetKey, const QString& groupKey)
{
    auto* button = new QToolButton(this);
    button->setObjectName(kResetPrefix + resetKey);
    button->setIcon(Icons::reset());
    setIconButtonToolTip(button, tr("Reset"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mGrid->addWidget(button, mRows - 1, 2);
    connect(button, &QToolButton::clicked, this, [this, resetKey] { emit resetSettingClicked(resetKey); });
    joinGroup(groupKey.isEmpty() ? resetKey : groupKey, button);
}

void ClipSettingsView::joinGroup(const QString& groupKey, QWidget* widget)
{
    mWidgetsByKey[groupKey].append(widget);
}

void ClipSettingsView::setSettingVisible(const QString& groupKey, bool visible)
{
    for (QWidget* widget : mWidgetsByKey.value(groupKey)) {
        widget->setVisible(visible);
    }
}

QSize ClipSettingsView::minimumSizeHint() const
{
    if (!mNoClipMessage->isHidden()) {
        return QSize(250, 200);
    }
    return mGrid->minimumSize();
}

void ClipSettingsView::setNoClipMessageVisible(bool visible, const QString& text)
{
    if (visible && !text.isEmpty()) {
        mNoClipMessage->setText(text);
    }
    mNoClipMessage->setVisible(visible);
}

namespace {

void setIntRange(EnhancedSlider* slider, int min, int max)
{
    const QSignalBlocker block(slider);
    slider->setRange(min, max);
}

void setDoubleRange(EnhancedDoubleSlider* slider, double min, double max)
{
    const QSignalBlocker block(slider);
    slider->setRange(min, max);
}

} // namespace

void ClipSettingsView::setExposureRange(int min, int max)
{
    setIntRange(mExposureSlider, min, max);
}

void ClipSettingsView::setWhiteBalanceRange(int min, int max)
{
    setIntRange(mWhiteBalanceSlider, min, max);
}

void ClipSettingsView::setFineTuningRedRange(int min, int max)
{
    setIntRange(mFineTuningRedSlider, min, max);
}

void ClipSettingsView::setFineTuningGreenRange(int min, int max)
{
    setIntRange(mFineTuningGreenSlider, min, max);
}

void ClipSettingsView::setFineTuningBlueRange(int min, int max)
{
    setIntRange(mFineTuningBlueSlider, min, max);
}

void ClipSettingsView::setTintRange(double min, double max)
{
    setDoubleRange(mTintSlider, min, max);
}

void ClipSettingsView::setUvnrRange(double min, double max)
{
    setDoubleRange(mUvnrSlider, min, max);
}

void ClipSettingsView::setSharpnessRange(double min, double max)
{
    setDoubleRange(mSharpnessSlider, min, max);
}

void ClipSettingsView::setDetailRange(double min, double max)
{
    setDoubleRange(mDetailSlider, min, max);
}

namespace {

void showInt(EnhancedSlider* slider, std::optional<int> value)
{
    if (value) {
        const QSignalBlocker block(slider);
        slider->setValue(*value);
    }
}

void showFloat(EnhancedDoubleSlider* slider, std::optional<float> value)
{
    if (value) {
        const QSignalBlocker block(slider);
        slider->setValue(static_cast<double>(*value));
    }
}

} // namespace

void ClipSettingsView::setExposure(std::optional<int> value)
{
    setSettingVisible(QStringLiteral("exposure"), value.has_value());
    showInt(mExposureSlider, value);
}

void ClipSettingsView::setWhiteBalance(std::optional<int> value)
{
    setSettingVisible(QStringLiteral("whiteBalance"), value.has_value());
    showInt(mWhiteBalanceSlider, value);
}

void ClipSettingsView::setFineTuningRed(std::optional<int> value)
{
    setSettingVisible(QStringLiteral("fineTuningRed"), value.has_value());
    showInt(mFineTuningRedSlider, value);
}

void ClipSettingsView::setFineTuningGreen(std::optional<int> value)
{
    setSettingVisible(QStringLiteral("fineTuningGreen"), value.has_value());
    showInt(mFineTuningGreenSlider, value);
}

void ClipSettingsView::setFineTuningBlue(std::optional<int> value)
{
    setSettingVisible(QStringLiteral("fineTuningBlue"), value.has_value());
    showInt(mFineTuningBlueSlider, value);
}

void ClipSettingsView::setTint(std::optional<float> value)
{
    setSettingVisible(QStringLiteral("tint"), value.has_value());
    showFloat(mTintSlider, value);
}

void ClipSettingsView::setUvnr(std::optional<float> value)
{
    setSettingVisible(QStringLiteral("uvnr"), value.has_value());
    showFloat(mUvnrSlider, value);
}

void ClipSettingsView::setSharpness(std::optional<float> value)
{
    setSettingVisible(QStringLiteral("sharpness"), value.has_value());
    showFloat(mSharpnessSlider, value);
}

void ClipSettingsView::setDetail(std::optional<float> value)
{
    setSettingVisible(QStringLiteral("detail"), value.has_value());
    showFloat(mDetailSlider, value);
}

void ClipSettingsView::setNoiseReduction(std::optional<bool> value)
{
    setSettingVisible(QStringLiteral("noiseReduction"), value.has_value());
    if (value) {
        const QSignalBlocker block(mNoiseReductionCheckBox);
        mNoiseReductionCheckBox->setChecked(*value);
    }
}

void ClipSettingsView::setNoiseReductionEnabled(bool enabled)
{
    mNoiseReductionCheckBox->setEnabled(enabled);
}

void ClipSettingsView::setUvnrEnabled(bool enabled)
{
    mUvnrSlider->setEnabled(enabled);
}

template <typename Enum> void ClipSettingsView::fillCombo(QComboBox* combo, const QList<Enum>& options)
{
    combo->clear();
    for (const Enum option : options) {
        combo->addItem(translated(optionText(option)), QVariant::fromValue(option));
    }
}

void ClipSettingsView::setOrientationOptions(const QList<ClipEnums::Orientation>& options)
{
    const QSignalBlocker block(mOrientationCombo);
    fillCombo(mOrientationCombo, options);
}

void ClipSettingsView::setTonraOptions(const QList<ClipEnums::Tonra>& options)
{
    const QSignalBlocker block(mTonraCombo);
    fillCombo(mTonraCombo, options);
}

void ClipSettingsView::setDebayerOptions(const QList<ClipEnums::Debayer>& options)
{
    const QSignalBlocker block(mDebayerCombo);
    fillCombo(mDebayerCombo, options);
}

void ClipSettingsView::setInputBinningOptions(const QList<ClipEnums::InputBinning>& options)
{
    const QSignalBlocker block(mInputBinningCombo);
    fillCombo(mInputBinningCombo, options);
}

void ClipSettingsView::setProxyModeOptions(const QList<ClipEnums::ProxyMode>& options)
{
    const QSignalBlocker block(mProxyModeCombo);
    fillCombo(mProxyModeCombo, options);
}

void ClipSettingsView::setFitAspectOptions(const QList<ClipEnums::FitAspect>& options)
{
    fillCombo(mFitAspectCombo, options);
}

void ClipSettingsView::setOutputResolutionOptions(const QList<ClipEnums::OutputResolution>& options)
{
    const QSignalBlocker block(mOutputResolutionCombo);
    mOutputResolutionCombo->clear();
    for (const ClipEnums::OutputResolution value : ClipSettingsOptionTexts::outputResolutionOrder) {
        if (options.contains(value)) {
            mOutputResolutionCombo->addItem(
                translated(ClipSettingsOptionTexts::outputResolutionTexts.value(value)), QVariant::fromValue(value));
        }
    }
}

void ClipSettingsView::setInputCropOptions(const QStringList& names)
{
    const QSignalBlocker block(mInputCropCombo);
    mInputCropCombo->clear();
    for (const QString& name : names) {
        mInputCropCombo->addItem(translated(name), name);
    }
}

void ClipSettingsView::setLensSqueezeOptions(const QList<std::pair<float, QString>>& options)
{
    mLensSqueezeCombo->clear();
    for (const auto& [value, text] : options) {
        mLensSqueezeCombo->addItem(translated(text), QVariant::fromValue(value));
    }
    for (int row = 0; row < mLensSqueezeCombo->count(); ++row) {
        if (mLensSqueezeCombo->itemText(row).startsWith(QLatin1Char('v'), Qt::CaseInsensitive)) {
            mLensSqueezeCombo->insertItem(row, tr("Vertical"));
            setComboItemEnabled(mLensSqueezeCombo, row, false);
            break;
        }
    }
}

void ClipSettingsView::selectData(QComboBox* combo, const QVariant& data)
{
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

template <typename Enum> void ClipSettingsView::setEnumValue(QComboBox* combo, const QString& groupKey, Enum value)
{
    setSettingVisible(groupKey, value != Enum::NOVALUE);
    if (value != Enum::NOVALUE) {
        selectData(combo, QVariant::fromValue(value));
    }
}

void ClipSettingsView::setOrientation(ClipEnums::Orientation value)
{
    setEnumValue(mOrientationCombo, QStringLiteral("orientation"), value);
}

void ClipSettingsView::setTonra(ClipEnums::Tonra value)
{
    setEnumValue(mTonraCombo, QStringLiteral("tonra"), value);
}

void ClipSettingsView::setDebayer(ClipEnums::Debayer value)
{
    setEnumValue(mDebayerCombo, QStringLiteral("debayer"), value);
}

void ClipSettingsView::setProxyMode(ClipEnums::ProxyMode value)
{
    setEnumValue(mProxyModeCombo, QStringLiteral("proxyMode"), value);
}

void ClipSettingsView::setOutputResolution(ClipEnums::OutputResolution value)
{
    setEnumValue(mOutputResolutionCombo, QStringLiteral("outputResolution"), value);
}

void ClipSettingsView::setFitAspect(ClipEnums::FitAspect value)
{
    setEnumValue(mFitAspectCombo, QStringLiteral("fitAspect"), value);
}

void ClipSettingsView::setInputBinning(ClipEnums::InputBinning value)
{
    // The binning choice is set by the decoder; the panel only keeps it selected.
    setSettingVisible(QStringLiteral("inputBinning"), false);
    selectData(mInputBinningCombo, QVariant::fromValue(value));
}

void ClipSettingsView::setInputCrop(const QString& name)
{
    setSettingVisible(QStringLiteral("cropSource"), !name.isEmpty());
    if (!name.isEmpty()) {
        selectData(mInputCropCombo, name);
    }
}

void ClipSettingsView::setLensSqueeze(double value)
{
    setSettingVisible(QStringLiteral("lensSqueeze"), value != 0.0);
    if (value == 0.0) {
        return;
    }
    int found = -1;
    for (int row = 0; row < mLensSqueezeCombo->count() && found < 0; ++row) {
        const QVariant data = mLensSqueezeCombo->itemData(row, Qt::UserRole);
        if (data.metaType() == QMetaType::fromType<float>() && static_cast<double>(data.value<float>()) == value) {
            found = row;
        }
    }
    const QSignalBlocker block(mLensSqueezeCombo);
    mLensSqueezeCombo->setCurrentIndex(found);
}

void ClipSettingsView::setInputAspectRatio(const QString& text)
{
    setSettingVisible(QStringLiteral("inputAspectRatio"), !text.isEmpty());
    if (!text.isEmpty()) {
        mInputAspectRatioValue->setText(text);
    }
}

void ClipSettingsView::setOutputAspectRatio(const QString& text)
{
    setSettingVisible(QStringLiteral("outputAspectRatio"), !text.isEmpty());
    if (!text.isEmpty()) {
        mOutputAspectRatioValue->setText(text);
    }
}

void ClipSettingsView::setCropSize(QSize size)
{
    setSettingVisible(QStringLiteral("cropSize"), size.width() >= 0 && size.height() >= 0);
    mInputCropWidthBox->setText(QString::number(size.width()));
    mInputCropHeightBox->setText(QString::number(size.height()));
}

void ClipSettingsView::setCropOffset(const QVariant& offset)
{
    setSettingVisible(QStringLiteral("cropOffset"), !offset.isNull());
    const QPoint point = offset.toPoint();
    mCropOffsetXBox->setText(QString::number(point.x()));
    mCropOffsetYBox->setText(QString::number(point.y()));
}

void ClipSettingsView::setOutputSize(QSize size)
{
    setSettingVisible(QStringLiteral("outputSize"), size.width() >= 0 && size.height() >= 0);
    {
        const QSignalBlocker blockWidth(mOutputWidthBox);
        const QSignalBlocker blockHeight(mOutputHeightBox);
        mOutputWidthBox->setValue(size.width());
        mOutputHeightBox->setValue(size.height());
    }
    mOutputWidthLabel->setText(QString::number(size.width()));
    mOutputHeightLabel->setText(QString::number(size.height()));
}

void ClipSettingsView::setMinOutputSize(QSize size)
{
    const QSignalBlocker blockWidth(mOutputWidthBox);
    const QSignalBlocker blockHeight(mOutputHeightBox);
    mOutputWidthBox->setMinimum(size.width());
    mOutputHeightBox->setMinimum(size.height());
}

void ClipSettingsView::setMaxOutputSize(QSize size)
{
    const QSignalBlocker blockWidth(mOutputWidthBox);
    const QSignalBlocker blockHeight(mOutputHeightBox);
    mOutputWidthBox->setMaximum(size.width());
    mOutputHeightBox->setMaximum(size.height());
}

void ClipSettingsView::setOutputSizeEditable(bool editable)
{
    for (QSpinBox* box : {mOutputWidthBox, mOutputHeightBox}) {
        box->setVisible(editable);
        box->setEnabled(editable);
    }
    mOutputWidthLabel->setVisible(!editable);
    mOutputHeightLabel->setVisible(!editable);
}

void ClipSettingsView::setResetButtonsEnabled(const QSet<QString>& changedKeys)
{
    for (QToolButton* button : findChildren<QToolButton*>()) {
        const QString name = button->objectName();
        if (name.startsWith(kResetPrefix, Qt::CaseSensitive)) {
            button->setEnabled(changedKeys.contains(name.mid(kResetPrefix.size())));
        }
    }
}
