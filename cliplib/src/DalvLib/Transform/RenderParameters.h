#pragma once

#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Transform/Letterbox.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace DalvLib::Sdk {

class ImageSdkConfig;

// The render front end's handling of decoder parameters: the library's fit-aspect modes and lens
// squeeze, the library's constraints, the check of a candidate and its repair. Stateless; the
// caller holds the configuration lock where a configuration is passed. Failures are ErrorValues.
class RenderParameters {
public:
    // The clip metadata, asked for only where it is needed (it throws without a clip).
    using ClipMetadata = std::function<const StaticMetadata&()>;

    // The lens squeeze of the clip, 1 without one.
    static float clipSqueeze(const StaticMetadata& metadata);

    // Applies the fit-aspect mode to parameters: cropped sets the input crop, boxed the output
    // size. Answers the letterbox (canvas, image) for the boxed mode, else nothing.
    static std::optional<BoxResult> applyFitAspect(const ClipMetadata& clip, DecoderParameters& parameters);

    // Fills the library's own constraints and adapts the output size ranges to the fit-aspect mode;
    // true when the output size of parameters lies within them.
    static bool checkLibraryConstraints(const StaticMetadata& clip, const DecoderParameters& parameters,
                                        DecoderConstraints& constraints);

    // Moves every value of parameters into the ranges and choices of constraints.
    static void repair(DecoderParameters& parameters, const DecoderConstraints& constraints);

    // True: parameters acceptable as they are. False: repaired in place and acceptable now. Throws
    // when they cannot be repaired; parameters are then as they were passed.
    static bool validate(ImageSdkConfig& config, const ClipMetadata& clip, DecoderParameters& parameters,
                         DecoderConstraints& constraints);

    // A parameter document checked against the "Parameters" schema: INVALID_FORMAT with every
    // message, each followed by a line break.
    static std::unique_ptr<DecoderParameters> ulvoRawFromJson(const char* json, std::size_t size);
    static std::unique_ptr<DecoderParameters> ulvoCoreFromJson(const char* json, std::size_t size);
};

} // namespace DalvLib::Sdk
