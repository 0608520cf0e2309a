#pragma once

#include "BoundaryLayer/IClipSettingsValidator.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"

#include <QObject>

#include <memory>
#include <optional>

class IClipInfo;

namespace DalvQt {

class IClipCache;
class ISdkAdapter;

// Between the clip settings panel's model and the decoder: fills a new clip's settings and constraints
// from the decoder's choice and the clip's first frame, and validates the panel's edits. The adapter and
// the clip cache are not owned. GUI thread.
class ClipSettingsModelHandler : public QObject, public IClipSettingsValidator {
    Q_OBJECT

public:
    ClipSettingsModelHandler(ISdkAdapter* adapter, IClipCache* clipCache, QObject* parent = nullptr);
    ~ClipSettingsModelHandler() override;

    // The clip's source must already be the adapter's. Errors of the adapter and the clip cache pass to
    // the caller; model and constraints may then hold partial values.
    void initClipSettings(const IClipInfo* clipInfo, ClipSettingsModel* model, ClipSettingsConstraints* constraints);

    bool validateChanges(const ClipSettingsModel* model, const ClipSettingsConstraints* constraints,
        const PropertySnapshot::Snapshot& changes, PropertySnapshot::Difference& constraintsDiff,
        PropertySnapshot::Difference& modelDiff) override;
    bool validateModel(ClipSettingsModel* model, ClipSettingsConstraints* constraints) override;

private:
    struct Candidate {
        std::unique_ptr<DalvLib::Sdk::DecoderParameters> parameters;
        std::unique_ptr<DalvLib::Sdk::DecoderConstraints> constraints;
        bool valid = false;
    };

    // The model's parameters validated, corrections written back into the model; empty when the decoder
    // refused them (logged).
    std::optional<Candidate> checkCandidate(ClipSettingsModel* model);

    ISdkAdapter* mAdapter;
    IClipCache* mClipCache;
};

} // namespace DalvQt
