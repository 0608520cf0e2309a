#pragma once

#include "Core/Look/Types.h"

#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <optional>
#include <string>
#include <utility>

// The one place where looks are inspected and edited and where the application's and the library's
// colour spaces are translated. Pure functions; any thread.
namespace DalvQt {

// The library colour space's application value; CS_Undefined when it has none.
Types::ColorSpace toDalvQtColorSpace(const DalvLib::Sdk::ColorSpace& colorSpace);
// The application value's library colour space; the all-zero colour space when it has none.
DalvLib::Sdk::ColorSpace toLibraryColorSpace(Types::ColorSpace colorSpace);
// The file browser's row kind of a codec family; 4 for families without a row kind of their own.
int clipRowKind(int codecFamily);

namespace LookDescriptorUtils {

struct LookSummary {
    Types::ColorSpace source = Types::CS_Undefined;
    Types::ColorSpace target = Types::CS_Undefined;
    bool hasCdl = false;
    // Present when the look has a 3D LUT: the last one's name, empty when it has none.
    std::optional<std::string> lut3dName;
};

Types::LookType lookType(const DalvLib::Sdk::LookDescriptor& look);
// (SDR, HDR) of the first custom display-rendering transform; (CS_Undefined, CS_Undefined) without one.
std::pair<Types::ColorSpace, Types::ColorSpace> customDrtColorSpaces(const DalvLib::Sdk::LookDescriptor& look);
std::optional<DalvLib::Sdk::Lut3d> findLut3d(const DalvLib::Sdk::LookDescriptor& look);
std::optional<DalvLib::Sdk::CustomDrtLuts> findCustomDrt(const DalvLib::Sdk::LookDescriptor& look);
LookSummary summarize(const DalvLib::Sdk::LookDescriptor& look);
// The colour space the first 3D LUT ends in, as the look transform reads the operators: the space it
// runs in (the source or an earlier transform's target) when a colour-space transform follows it, the
// look's target otherwise; the space a LUT names for itself comes first. CS_Undefined without a 3D LUT or
// when that space has no application value.
Types::ColorSpace lut3dOutputColorSpace(const DalvLib::Sdk::LookDescriptor& look);
// When the first 3D LUT ends in a display space, the LUT names that space, so that a transform to another
// display added after it converts display to display. A LUT ending in camera or scene-linear codes is
// left as it is.
void keepLut3dDisplayEnd(DalvLib::Sdk::LookDescriptor& look);
bool isLogEncoding(Types::ColorSpace colorSpace);

// The removals keep the order of the remaining operators.
void removeCustomDrt(DalvLib::Sdk::LookDescriptor& look);
void removeLut3d(DalvLib::Sdk::LookDescriptor& look);
// Only target colour-space transforms; custom display-rendering transforms stay.
void removeColorSpaceTransforms(DalvLib::Sdk::LookDescriptor& look);
// Sets the look's target and its first target transform, appending one at the end when there is none.
void setTargetColorSpace(DalvLib::Sdk::LookDescriptor& look, const DalvLib::Sdk::ColorSpace& colorSpace);
// Puts an identity CDL in front of a look without a CDL.
void ensureCdl(DalvLib::Sdk::LookDescriptor& look);
// A look of one colour-space transform from source to target.
DalvLib::Sdk::LookDescriptor makeColorSpaceLook(Types::ColorSpace source, Types::ColorSpace target);
// The default look offered for a clip of the given Tonra encoding: the base look on that source with its
// CDLs merged into one in front (the first one's values) and, for Tonra4 looks without a LUT, the
// built-in unity cube after it. A missing cube resource gives a warning and a look without it; cube
// parse errors (DalvLib::ErrorValue) pass on.
DalvLib::Sdk::LookDescriptor extendDefaultLookDescriptor(
    const DalvLib::Sdk::LookDescriptor& base, Types::ColorSpace tonra);

} // namespace LookDescriptorUtils

} // namespace DalvQt
