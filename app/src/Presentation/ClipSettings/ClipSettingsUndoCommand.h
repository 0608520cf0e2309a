#pragma once

#include "Utils/PropertySnapshot.h"

#include <QString>
#include <QUndoCommand>

#include <functional>
#include <memory>

// One recorded settings change of a clip. Redo applies the new sides of the model and constraints
// differences through apply, undo the old sides. Commands never merge. The stack owns it.
class ClipSettingsUndoCommand : public QUndoCommand {
public:
    // Writes the given property values into the clip's constraints and model (the presenter's applyChange).
    using Apply = std::function<void(
        const PropertySnapshot::Snapshot& constraintsSnapshot, const PropertySnapshot::Snapshot& modelSnapshot)>;

    // An empty apply makes undo and redo do nothing.
    ClipSettingsUndoCommand(const QString& propertyName, const PropertySnapshot::Difference& constraintsDifference,
        const PropertySnapshot::Difference& modelDifference, Apply apply);
    ~ClipSettingsUndoCommand() override;

    void undo() override;
    void redo() override;

    QString propertyName() const { return mPropertyName; }

private:
    void applySide(int side);

    QString mPropertyName;
    std::shared_ptr<const PropertySnapshot::Difference> mModelDifference;
    std::shared_ptr<const PropertySnapshot::Difference> mConstraintsDifference;
    Apply mApply;
};
