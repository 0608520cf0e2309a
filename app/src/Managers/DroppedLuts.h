#pragma once

#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "Presentation/ColorPanel/ColorPanelStateBuilder.h"
#include "Presentation/DropArea/DropAreaAttachment.h"

#include <cstdint>
#include <optional>

class DropAreaWidget;

// The .cube files dropped on the colour panel's drop areas: which one is selected, its target colour
// space and the LUT it holds. A null area has no selection. GUI thread (the areas are widgets).
namespace DroppedLuts {

// A dropped .cube larger than this is refused unread (a 65-point LUT takes about 7 MB).
inline constexpr std::int64_t kMaxDroppedLutBytes = std::int64_t(64) * 1024 * 1024;

// The checked attachment, else the first; none for an empty area.
std::optional<DropAreaAttachment> selectedAttachment(const DropAreaWidget* area);
// The selected attachment's option as a colour space; CS_Undefined without one.
DalvQt::Types::ColorSpace dropAreaTargetColorSpace(const DropAreaWidget* area);
DalvQt::ColorPanel::LutSlotInput lutSlotInput(const DropAreaWidget* area);
// The selected file's 3D LUT read from source to target. None for an undefined target or no selection,
// and none with a warning for a file that cannot be opened, is too large or does not parse.
std::optional<DalvLib::Sdk::Lut3d> loadDroppedLut(
    const DropAreaWidget* area, DalvQt::Types::ColorSpace source, DalvQt::Types::ColorSpace target);

} // namespace DroppedLuts
