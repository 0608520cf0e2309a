#pragma once

#include "Utils/PropertySnapshot.h"

class ClipSettingsConstraints;
class ClipSettingsModel;

namespace DalvQt {

// Checks clip-settings edits against the decoder before the settings panel accepts them. GUI thread.
class IClipSettingsValidator {
public:
    // Applies the changes to a copy of the model and lets the decoder correct it. True: modelDiff holds
    // the model's changes (old, validated) and constraintsDiff the constraints' changes. False: the
    // decoder refused the candidate; both outputs are untouched.
    virtual bool validateChanges(const ClipSettingsModel* model, const ClipSettingsConstraints* constraints,
        const PropertySnapshot::Snapshot& changes, PropertySnapshot::Difference& constraintsDiff,
        PropertySnapshot::Difference& modelDiff)
        = 0;
    // Corrects the model in place and refills the constraints; true when the model needed correcting,
    // false when it was valid or the decoder refused it (then nothing is touched).
    virtual bool validateModel(ClipSettingsModel* model, ClipSettingsConstraints* constraints) = 0;
    virtual ~IClipSettingsValidator();
};

} // namespace DalvQt
