/*
 * Defines the virtual destructor that each implementation's own destructor calls.
 */
#include "BoundaryLayer/IClipSettingsValidator.h"

namespace DalvQt {

IClipSettingsValidator::~IClipSettingsValidator() = default;

} // namespace DalvQt
