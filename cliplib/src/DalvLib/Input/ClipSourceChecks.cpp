/*
 * Turns a frame number at or past a count into an INVALID_ARGUMENT error that begins with the
 * caller's source name.
 */
#include "Input/ClipSourceChecks.h"

#include "DalvLib/ErrorValue.h"

namespace DalvLib::Input {

void requireFrameInClip(std::string_view source, std::uint64_t frame, std::uint64_t frameCount)
{
    // Frames count from zero: of 10 frames, 9 passes and 10 throws, and a count of zero refuses
    // every frame.
    if (frame >= frameCount)
        DALV_THROW(INVALID_ARGUMENT, source << ": no frame " << frame << " could be retrieved. The clip has only "
                                            << frameCount << " frames.");
}

void requireLoadedMetadata(std::string_view source, std::uint64_t frame, std::uint64_t loadedCount)
{
    if (frame >= loadedCount)
        DALV_THROW(INVALID_ARGUMENT, source << ": no metadata for frame " << frame << " could be retrieved. Only "
                                            << loadedCount << " frames could be loaded from the clip.");
}

} // namespace DalvLib::Input
