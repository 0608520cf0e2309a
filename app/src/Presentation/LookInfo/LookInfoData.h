#pragma once

#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QString>

#include <memory>
#include <optional>

// The inputs of one look info tree: a plain record the look info controller fills.
struct LookInfoData {
    // The look information recorded in the clip's metadata.
    struct ClipLookInfo {
        std::optional<QString> fileName;
        bool modified = false;
        std::optional<QString> note;
    };

    // One side of a custom display rendering: its LUT and the display space it renders to.
    struct DisplayLut {
        DalvLib::Sdk::Lut3d lut;
        DalvQt::Types::ColorSpace colorSpace = DalvQt::Types::CS_Undefined;
    };

    // Present whenever a clip is set.
    std::optional<ClipLookInfo> clipLookInfo;
    // The intensity of the look's first 3D LUT, when it has one.
    std::optional<double> lookIntensity;
    // The clip's Tonra encoding.
    DalvQt::Types::ColorSpace sourceColorSpace = DalvQt::Types::CS_Undefined;
    DalvQt::Types::ColorSpace targetColorSpace = DalvQt::Types::CS_Undefined;
    // May be null.
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look;
    std::optional<DisplayLut> sdrDisplayLut;
    std::optional<DisplayLut> hdrDisplayLut;
};
