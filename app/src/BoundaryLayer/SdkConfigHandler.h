#pragma once

#include "Presentation/ClipSettings/ClipEnums.h"
#include "Presentation/ClipSettings/CropModel.h"

#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"
#include "DalvLib/StaticMetadata.h"

#include <QList>
#include <QObject>
#include <QSize>

#include <memory>
#include <optional>

class ClipSettingsConstraints;
class ClipSettingsModel;

namespace DalvQt {

class ISdkAdapter;

// Translates between a clip's settings model and the decoder's parameters and constraints, and hands
// opened clip sources to the SDK adapter. The conversions are stateless; caller's thread (the GUI thread).
class SdkConfigHandler : public QObject {
    Q_OBJECT

public:
    // The adapter is not owned and must outlive the handler.
    SdkConfigHandler(ISdkAdapter* adapter, QObject* parent = nullptr);

    // Resets the adapter, then hands it a non-empty source. Adapter errors pass unchanged; after a failed
    // hand-over the adapter stays reset.
    void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source);

    // The UlvoCore kind when the model has a proxy mode, else the UlvoRaw kind; unmappable values become
    // absent fields. An unexpected orientation writes a debug message. Null for a null model.
    static std::unique_ptr<DalvLib::Sdk::DecoderParameters> toDecoderParameters(const ClipSettingsModel* model);
    // Writes the record into the model through its setters; null does nothing.
    static void toClipSettingsModel(const DalvLib::Sdk::DecoderParameters& parameters, ClipSettingsModel* model);
    // Writes the allowed options and ranges into the target through its setters; null does nothing.
    static void toClipSettingsConstraints(
        const DalvLib::Sdk::DecoderConstraints& constraints, ClipSettingsConstraints* target);
    // Caps the largest output size at twice a non-negative input size.
    static void limitMaxOutputSize(const QSize& inputSize, ClipSettingsConstraints* target);
    // Appends the clip's frame-line rectangles in list order; entries already there stay.
    static void appendFrameLines(const DalvLib::StaticMetadata& metadata, QList<CropModel>& frameLines);

    // Single values; anything without a counterpart gives NOVALUE or empty.
    static ClipEnums::Tonra toClipTonra(std::optional<DalvLib::Sdk::TransferCurve> curve);
    static std::optional<DalvLib::Sdk::TransferCurve> toTransferCurve(ClipEnums::Tonra tonra);
    static ClipEnums::FitAspect toClipFitAspect(std::optional<DalvLib::Sdk::FitAspectMode> mode);
    static std::optional<DalvLib::Sdk::FitAspectMode> toFitAspectMode(ClipEnums::FitAspect fitAspect);
    static ClipEnums::ProxyMode toClipProxyMode(std::optional<DalvLib::Sdk::UlvoCoreProxyMode> mode);
    static std::optional<DalvLib::Sdk::UlvoCoreProxyMode> toProxyMode(ClipEnums::ProxyMode proxyMode);
    static ClipEnums::Debayer toClipDebayer(DalvLib::Sdk::DebayerMode mode);
    static std::optional<DalvLib::Sdk::DebayerMode> toDebayerMode(ClipEnums::Debayer debayer);
    static ClipEnums::InputBinning toClipInputBinning(DalvLib::Sdk::InputBinning binning);
    static std::optional<DalvLib::Sdk::InputBinning> toInputBinning(ClipEnums::InputBinning binning);

private:
    ISdkAdapter* mAdapter;
};

} // namespace DalvQt
