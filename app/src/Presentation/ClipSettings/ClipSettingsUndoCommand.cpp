#include "Presentation/ClipSettings/ClipSettingsUndoCommand.h"

#include <utility>

namespace {

constexpr int kNewSide = 0;
constexpr int kOldSide = 1;

} // namespace

ClipSettingsUndoCommand::ClipSettingsUndoCommand(const QString& propertyName,
    const PropertySnapshot::Difference& constraintsDifference, const PropertySnapshot::Difference& modelDifference,
    Apply apply)
    : QUndoCommand(QStringLiteral("set clip property: ") + propertyName)
    , mPropertyName(propertyName)
    , mModelDifference(std::make_shared<const PropertySnapshot::Difference>(modelDifference))
    , mConstraintsDifference(std::make_shared<const PropertySnapshot::Difference>(constraintsDifference))
    , mApply(std::move(apply))
{
}

ClipSettingsUndoCommand::~ClipSettingsUndoCommand() = default;

void ClipSettingsUndoCommand::undo()
{
    applySide(kOldSide);
}

void ClipSettingsUndoCommand::redo()
{
    applySide(kNewSide);
}

void ClipSettingsUndoCommand::applySide(int side)
{
    if (!mApply) {
        return;
    }
    mApply(
        PropertySnapshot::fromDiff(*mConstraintsDifference, side), PropertySnapshot::fromDiff(*mModelDifference, side));
}
