#pragma once

#include <cstdint>

// A moving test scene: colour bars over the upper two thirds sliding right with the frame number,
// below them a luma ramp sliding left. Values are display-referred RGB in 0..1.
namespace DalvTools {

struct SceneColour {
  float r, g, b;
};

SceneColour sceneColour(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint64_t frame);

// For the rest of the process (0: off): the scene becomes a sync-test pattern, white on every frame
// whose number is a multiple of the period and black on the others.
void setFlashPeriod(uint32_t frames);
uint32_t flashPeriod();

}  // namespace DalvTools
