#include "BoundaryLayer/SdkConfigHandler.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace DalvQt {

namespace {

using namespace DalvLib::Sdk;

// One row of a value map; each table serves both directions.
template <typename App, typename Lib> struct Link {
    App app;
    Lib lib;
};

template <typename App, typename Lib, std::size_t N>
std::optional<Lib> libraryValue(const Link<App, Lib> (&table)[N], App app)
{
    for (const Link<App, Lib>& row : table) {
        if (row.app == app)
            return row.lib;
    }
    return std::nullopt;
}

template <typename App, typename Lib, std::size_t N>
App applicationValue(const Link<App, Lib> (&table)[N], Lib lib, App none)
{
    for (const Link<App, Lib>& row : table) {
        if (row.lib == lib)
            return row.app;
    }
    return none;
}

constexpr Link<ClipEnums::Tonra, TransferCurve> kTonra[] = {
    {ClipEnums::Tonra::TONRA3, TransferCurve::Tonra3},
    {ClipEnums::Tonra::TONRA4, TransferCurve::Tonra4},
};

constexpr Link<ClipEnums::FitAspect, FitAspectMode> kFitAspect[] = {
    {ClipEnums::FitAspect::BOX, FitAspectMode::Boxed},
    {ClipEnums::FitAspect::CROP, FitAspectMode::Cropped},
};

constexpr Link<ClipEnums::ProxyMode, UlvoCoreProxyMode> kProxyMode[] = {
    {ClipEnums::ProxyMode::OFF, UlvoCoreProxyMode::None},
    {ClipEnums::ProxyMode::ON, UlvoCoreProxyMode::FullBase},
};

constexpr Link<ClipEnums::Debayer, DebayerMode> kDebayer[] = {
    {ClipEnums::Debayer::VQD5SW, DebayerMode::VQD5SW},
    {ClipEnums::Debayer::VQD5HW, DebayerMode::VQD5HW},
    {ClipEnums::Debayer::VQD7HW, DebayerMode::VQD7HW},
    {ClipEnums::Debayer::VQD7SW, DebayerMode::VQD7SW},
    {ClipEnums::Debayer::PROXY4X4, DebayerMode::Proxy4x4},
};

constexpr Link<ClipEnums::InputBinning, InputBinning> kInputBinning[] = {
    {ClipEnums::InputBinning::OFF, InputBinning::Off},
    {ClipEnums::InputBinning::TWO_X_TWO, InputBinning::Bin2x2},
    {ClipEnums::InputBinning::FOUR_X_FOUR, InputBinning::Bin4x4},
};

struct Flips {
    bool flip;
    bool flop;
    friend constexpr bool operator==(const Flips&, const Flips&) = default;
};

constexpr Link<ClipEnums::Orientation, Flips> kOrientation[] = {
    {ClipEnums::Orientation::NORMAL, {false, false}},
    {ClipEnums::Orientation::VFLIP, {true, false}},
    {ClipEnums::Orientation::HFLIP, {false, true}},
    {ClipEnums::Orientation::ROTATE180, {true, true}},
};

template <typename To, typename From> std::optional<To> converted(const std::optional<From>& value)
{
    return value ? std::optional<To>(static_cast<To>(*value)) : std::nullopt;
}

// The low 32 bits as a signed number.
int low32(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

template <typename T> QSize range(const NumericConstraint<T>& constraint)
{
    return QSize(static_cast<int>(constraint.minValue), static_cast<int>(constraint.maxValue));
}

QSizeF rangeF(const NumericConstraint<float>& constraint)
{
    return QSizeF(double(constraint.minValue), double(constraint.maxValue));
}

void fillRaw(const ClipSettingsModel& model, UlvoRawDecoderParameters& raw)
{
    if (const auto mode = SdkConfigHandler::toDebayerMode(model.debayer())) {
        Debayer debayer{*mode, std::nullopt};
        if (model.fineTuneRed() && model.fineTuneGreen() && model.fineTuneBlue()) {
            debayer.vqd5SwParams = Vqd5SwParams{static_cast<std::uint32_t>(*model.fineTuneRed()),
                static_cast<std::uint32_t>(*model.fineTuneGreen()), static_cast<std::uint32_t>(*model.fineTuneBlue())};
        }
        raw.debayer = debayer;
    }
    if (model.noiseReduction() || model.uvnr() || model.sharpness() || model.detail()) {
        TextureGen1Override texture;
        if (const auto on = model.noiseReduction())
            texture.noiseReductionModeOverride = *on ? NoiseReductionMode::UVNR1 : NoiseReductionMode::Off;
        texture.noiseReductionStrengthOverride = model.uvnr();
        texture.sharpnessOverride = model.sharpness();
        texture.detailOverride = model.detail();
        raw.textureGen1Override = texture;
    }
    raw.transferCurveOverride = SdkConfigHandler::toTransferCurve(model.tonra());
    raw.inputBinning = SdkConfigHandler::toInputBinning(model.inputBinning());
}

void fillCommon(const ClipSettingsModel& model, DecoderParameters& parameters)
{
    const QSize crop = model.cropSize();
    if (crop.width() >= 0 && crop.height() >= 0) {
        const QPoint offset = model.cropOffset();
        parameters.inputCrop
            = InputCrop{static_cast<std::uint32_t>(crop.width()), static_cast<std::uint32_t>(crop.height()),
                static_cast<std::uint32_t>(offset.x()), static_cast<std::uint32_t>(offset.y())};
    }
    const QSize output = model.outputSize();
    if (output.width() >= 0 && output.height() >= 0) {
        parameters.outputScaling
            = OutputScaling{static_cast<std::uint32_t>(output.width()), static_cast<std::uint32_t>(output.height())};
    }
    if (const auto flips = libraryValue(kOrientation, model.orientation())) {
        parameters.applyFlip = flips->flip;
        parameters.applyFlop = flips->flop;
    } else {
        qDebug() << "Unexpected dalvqt orientation value" << model.orientation();
    }
    parameters.colorTemperatureOverride = converted<std::uint32_t>(model.whiteBalance());
    parameters.tintOverride = model.tint();
    parameters.exposureIndexOverride = converted<std::uint32_t>(model.exposure());
    parameters.lensSqueezeOverride = model.lensSqueeze();
    parameters.fitAspectMode = SdkConfigHandler::toFitAspectMode(model.fitAspect());
}

void readRaw(const UlvoRawDecoderParameters& raw, ClipSettingsModel& model)
{
    model.setDebayer(raw.debayer ? SdkConfigHandler::toClipDebayer(raw.debayer->mode) : ClipEnums::Debayer::NOVALUE);
    std::optional<Vqd5SwParams> fineTunes;
    if (raw.debayer)
        fineTunes = raw.debayer->vqd5SwParams;
    model.setFineTuneRed(fineTunes ? std::optional<int>(static_cast<int>(fineTunes->finetuneRed)) : std::nullopt);
    model.setFineTuneGreen(fineTunes ? std::optional<int>(static_cast<int>(fineTunes->finetuneGreen)) : std::nullopt);
    model.setFineTuneBlue(fineTunes ? std::optional<int>(static_cast<int>(fineTunes->finetuneBlue)) : std::nullopt);
    const std::optional<TextureGen1Override>& texture = raw.textureGen1Override;
    model.setSharpness(texture ? texture->sharpnessOverride : std::nullopt);
    model.setDetail(texture ? texture->detailOverride : std::nullopt);
    std::optional<bool> noiseReduction;
    if (texture && texture->noiseReductionModeOverride)
        noiseReduction = *texture->noiseReductionModeOverride != NoiseReductionMode::Off;
    model.setNoiseReduction(noiseReduction);
    model.setUvnr(texture ? texture->noiseReductionStrengthOverride : std::nullopt);
    model.setTonra(SdkConfigHandler::toClipTonra(raw.transferCurveOverride));
    model.setInputBinning(
        raw.inputBinning ? SdkConfigHandler::toClipInputBinning(*raw.inputBinning) : ClipEnums::InputBinning::NOVALUE);
}

void readCommon(const DecoderParameters& parameters, ClipSettingsModel& model)
{
    const std::optional<InputCrop>& crop = parameters.inputCrop;
    model.setCropSize(crop
            ? QSize(static_cast<int>(crop->displayWidthOverride), static_cast<int>(crop->displayHeightOverride))
            : QSize(-1, -1));
    model.setCropOffset(crop
            ? QPoint(static_cast<int>(crop->displayXOffsetOverride), static_cast<int>(crop->displayYOffsetOverride))
            : QPoint(0, 0));
    const std::optional<OutputScaling>& output = parameters.outputScaling;
    model.setOutputSize(
        output ? QSize(static_cast<int>(output->targetWidth), static_cast<int>(output->targetHeight)) : QSize(-1, -1));
    ClipEnums::Orientation orientation = ClipEnums::Orientation::NOVALUE;
    if (parameters.applyFlip && parameters.applyFlop) {
        orientation = applicationValue(
            kOrientation, Flips{*parameters.applyFlip, *parameters.applyFlop}, ClipEnums::Orientation::NOVALUE);
    }
    model.setOrientation(orientation);
    model.setWhiteBalance(converted<int>(parameters.colorTemperatureOverride));
    model.setTint(parameters.tintOverride);
    model.setExposure(converted<int>(parameters.exposureIndexOverride));
    model.setLensSqueeze(parameters.lensSqueezeOverride);
    model.setFitAspect(SdkConfigHandler::toClipFitAspect(parameters.fitAspectMode));
}

void readRawConstraints(const UlvoRawDecoderConstraints& raw, ClipSettingsConstraints& target)
{
    QList<ClipEnums::Tonra> tonras;
    for (const TransferCurve curve : raw.transferCurveOverride.entries)
        tonras.append(SdkConfigHandler::toClipTonra(curve));
    target.setTonraOptions(tonras);

    QList<ClipEnums::Debayer> debayers;
    for (const DebayerMode mode : raw.debayer.mode.entries) {
        // Proxy 4x4 is not offered as a choice.
        if (mode != DebayerMode::Proxy4x4)
            debayers.append(SdkConfigHandler::toClipDebayer(mode));
    }
    target.setDebayerOptions(debayers);

    if (const auto& fineTunes = raw.debayer.vqd5SwParams) {
        target.setFineTuningRedRange(range(fineTunes->finetuneRed));
        target.setFineTuningGreenRange(range(fineTunes->finetuneGreen));
        target.setFineTuningBlueRange(range(fineTunes->finetuneBlue));
    }

    QList<ClipEnums::InputBinning> binnings;
    for (const InputBinning binning : raw.inputBinning.entries)
        binnings.append(SdkConfigHandler::toClipInputBinning(binning));
    target.setInputBinningOptions(binnings);

    if (const auto& texture = raw.textureGen1Override) {
        target.setUvnrRange(rangeF(texture->noiseReductionStrengthOverride));
        target.setSharpnessRange(rangeF(texture->sharpnessOverride));
        target.setDetailRange(rangeF(texture->detailOverride));
    }
}

void readCoreConstraints(const UlvoCoreDecoderConstraints& core, ClipSettingsConstraints& target)
{
    QList<ClipEnums::ProxyMode> modes;
    for (const UlvoCoreProxyMode mode : core.proxyMode.entries) {
        const ClipEnums::ProxyMode option = SdkConfigHandler::toClipProxyMode(mode);
        if (option != ClipEnums::ProxyMode::NOVALUE)
            modes.append(option);
    }
    target.setProxyModeOptions(modes);
}

void readCommonConstraints(const DecoderConstraints& constraints, ClipSettingsConstraints& target)
{
    target.setWhiteBalanceRange(range(constraints.colorTemperatureOverride));
    target.setTintRange(rangeF(constraints.tintOverride));
    target.setExposureRange(range(constraints.exposureIndexOverride));
    const InputCropConstraints& crop = constraints.inputCrop;
    target.setMinCropSize(QSize(
        static_cast<int>(crop.displayWidthOverride.minValue), static_cast<int>(crop.displayHeightOverride.minValue)));
    target.setMaxCropSize(QSize(
        static_cast<int>(crop.displayWidthOverride.maxValue), static_cast<int>(crop.displayHeightOverride.maxValue)));
    target.setMinCropOffset(QPoint(crop.displayXOffsetOverride.minValue, crop.displayYOffsetOverride.minValue));
    target.setMaxCropOffset(QPoint(crop.displayXOffsetOverride.maxValue, crop.displayYOffsetOverride.maxValue));
    const OutputScalingConstraints& output = constraints.outputScaling;
    target.setMinOutputSize(
        QSize(static_cast<int>(output.targetWidth.minValue), static_cast<int>(output.targetHeight.minValue)));
    target.setMaxOutputSize(
        QSize(static_cast<int>(output.targetWidth.maxValue), static_cast<int>(output.targetHeight.maxValue)));
}

// Twice the value, held at the largest int instead of overflowing.
int twice(int value)
{
    return static_cast<int>(std::min<std::int64_t>(std::int64_t(value) * 2, INT_MAX));
}

} // namespace

SdkConfigHandler::SdkConfigHandler(ISdkAdapter* adapter, QObject* parent)
    : QObject(parent)
    , mAdapter(adapter)
{
}

void SdkConfigHandler::setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source)
{
    mAdapter->reset();
    if (source)
        mAdapter->setClipSource(std::move(source));
}

std::unique_ptr<DecoderParameters> SdkConfigHandler::toDecoderParameters(const ClipSettingsModel* model)
{
    if (model == nullptr)
        return nullptr;
    std::unique_ptr<DecoderParameters> parameters;
    if (model->proxyMode() != ClipEnums::ProxyMode::NOVALUE) {
        auto core = std::make_unique<UlvoCoreDecoderParameters>();
        core->proxyMode = toProxyMode(model->proxyMode());
        parameters = std::move(core);
    } else {
        auto raw = std::make_unique<UlvoRawDecoderParameters>();
        fillRaw(*model, *raw);
        parameters = std::move(raw);
    }
    fillCommon(*model, *parameters);
    return parameters;
}

void SdkConfigHandler::toClipSettingsModel(const DecoderParameters& parameters, ClipSettingsModel* model)
{
    if (model == nullptr)
        return;
    if (const UlvoRawDecoderParameters* raw = parameters.asUlvoRaw())
        readRaw(*raw, *model);
    if (const UlvoCoreDecoderParameters* core = parameters.asUlvoCore())
        model->setProxyMode(toClipProxyMode(core->proxyMode));
    readCommon(parameters, *model);
}

void SdkConfigHandler::toClipSettingsConstraints(const DecoderConstraints& constraints, ClipSettingsConstraints* target)
{
    if (target == nullptr)
        return;
    if (const UlvoRawDecoderConstraints* raw = constraints.asUlvoRaw())
        readRawConstraints(*raw, *target);
    if (const UlvoCoreDecoderConstraints* core = constraints.asUlvoCore())
        readCoreConstraints(*core, *target);
    readCommonConstraints(constraints, *target);
}

void SdkConfigHandler::limitMaxOutputSize(const QSize& inputSize, ClipSettingsConstraints* target)
{
    if (target == nullptr || inputSize.width() < 0 || inputSize.height() < 0)
        return;
    const QSize current = target->maxOutputSize();
    target->setMaxOutputSize(QSize(
        std::min(current.width(), twice(inputSize.width())), std::min(current.height(), twice(inputSize.height()))));
}

void SdkConfigHandler::appendFrameLines(const DalvLib::StaticMetadata& metadata, QList<CropModel>& frameLines)
{
    const auto& frameLine = metadata.descriptiveMetadataSets.frameline;
    if (!frameLine)
        return;
    for (const DalvLib::Metadata::FrameLineRectangle& rect : frameLine->framelineRect) {
        CropModel crop;
        if (rect.framelineRectName)
            crop.name = QString::fromUtf8(rect.framelineRectName->data(), qsizetype(rect.framelineRectName->size()));
        crop.size = QSize(low32(rect.width), low32(rect.height));
        crop.offset = QPoint(low32(rect.left), low32(rect.top));
        frameLines.append(crop);
    }
}

ClipEnums::Tonra SdkConfigHandler::toClipTonra(std::optional<TransferCurve> curve)
{
    return curve ? applicationValue(kTonra, *curve, ClipEnums::Tonra::NOVALUE) : ClipEnums::Tonra::NOVALUE;
}

std::optional<TransferCurve> SdkConfigHandler::toTransferCurve(ClipEnums::Tonra tonra)
{
    return libraryValue(kTonra, tonra);
}

ClipEnums::FitAspect SdkConfigHandler::toClipFitAspect(std::optional<FitAspectMode> mode)
{
    return mode ? applicationValue(kFitAspect, *mode, ClipEnums::FitAspect::NOVALUE) : ClipEnums::FitAspect::NOVALUE;
}

std::optional<FitAspectMode> SdkConfigHandler::toFitAspectMode(ClipEnums::FitAspect fitAspect)
{
    return libraryValue(kFitAspect, fitAspect);
}

ClipEnums::ProxyMode SdkConfigHandler::toClipProxyMode(std::optional<UlvoCoreProxyMode> mode)
{
    return mode ? applicationValue(kProxyMode, *mode, ClipEnums::ProxyMode::NOVALUE) : ClipEnums::ProxyMode::NOVALUE;
}

std::optional<UlvoCoreProxyMode> SdkConfigHandler::toProxyMode(ClipEnums::ProxyMode proxyMode)
{
    return libraryValue(kProxyMode, proxyMode);
}

ClipEnums::Debayer SdkConfigHandler::toClipDebayer(DebayerMode mode)
{
    return applicationValue(kDebayer, mode, ClipEnums::Debayer::NOVALUE);
}

std::optional<DebayerMode> SdkConfigHandler::toDebayerMode(ClipEnums::Debayer debayer)
{
    return libraryValue(kDebayer, debayer);
}

ClipEnums::InputBinning SdkConfigHandler::toClipInputBinning(InputBinning binning)
{
    return applicationValue(kInputBinning, binning, ClipEnums::InputBinning::NOVALUE);
}

std::optional<InputBinning> SdkConfigHandler::toInputBinning(ClipEnums::InputBinning binning)
{
    return libraryValue(kInputBinning, binning);
}

} // namespace DalvQt
