#pragma once

#include "Utils/PropertySnapshot.h"

#include <QString>
#include <QUndoCommand>

#include <memory>

class ClipSettingsPresenter;

// One recorded settings change of a clip. Redo applies the new sides of the model and constraints
// differences through the presenter, undo the old sides. Commands never merge. The stack owns it.
class ClipSettingsUndoCommand : public QUndoCommand {
public:
    ClipSettingsUndoCommand(const QString& propertyName, const PropertySnapshot::Difference& constraintsDifference,
        const PropertySnapshot::Difference& modelDifference, ClipSettingsPresenter* presenter);
    ~ClipSettingsUndoCommand() override;

    void undo() override;
    void redo() override;

    QString propertyName() const { return mPropertyName; }

private:
    void applySide(int side);

    QString mPropertyName;
    std::shared_ptr<const PropertySnapshot::Difference> mModelDifference;
    std::shared_ptr<const PropertySnapshot::Difference> mConstraintsDifference;
    ClipSettingsPresenter* mPresenter;
};
