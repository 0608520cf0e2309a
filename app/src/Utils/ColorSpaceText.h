#pragma once

#include "Core/Look/Types.h"

#include <QString>

#include <string>

namespace DalvQt::Types {

// The identifier text of a colour space ("REC709"); any value outside the known ones gives "CS_Undefined".
std::string colorSpaceName(ColorSpace colorSpace);
// The text shown to users ("Rec.709"); any value outside the known ones gives "Unknown".
QString colorSpaceDisplayName(ColorSpace colorSpace);

} // namespace DalvQt::Types
