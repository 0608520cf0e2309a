#pragma once

#include "UlvoImageSdk/Core.h"
#include "transform/look/LookPlan.h"
#include "transform/look/LookProgram.h"

#include <string>

namespace UlvoImageSdk::Transform::detail {

// Compiles a checked look into stages. The running colour space starts at the look's source:
// CDL, matrix and 1D LUT keep it; a 3D LUT keeps it when a colour-space transform follows and
// otherwise maps to the target; a colour-space transform moves it (scene to scene through
// linear light, scene to display through the display rendering, display to display through
// display light); a custom rendering pair applies the member for the target (else HDR for an
// HDR target, else SDR). A transform to the target closes the list when the running space
// differs. Display to scene is refused, naming both spaces. Consecutive matrices are fused.
// The LUT samples the program uses are moved out of the plan, not copied.
Result compileLook(LookPlan& plan, const std::string& prefix, LookProgram& program);

} // namespace UlvoImageSdk::Transform::detail
