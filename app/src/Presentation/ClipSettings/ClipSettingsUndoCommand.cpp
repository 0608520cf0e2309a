#include "Presentation/ClipSettings/ClipSettingsUndoCommand.h"

#include "Presentation/ClipSettings/ClipSettingsPresenter.h"

namespace {

constexpr int kNewSide = 0;
constexpr int kOldSide = 1;

} // namespace

ClipSettingsUndoCommand::ClipSettingsUndoCommand(const QString& propertyName,
    const PropertySnapshot::Difference& constraintsDifference, const PropertySnapshot::Difference& modelDifference,
    ClipSettingsPresenter* presenter)
    : QUndoCommand(QStringLiteral("set clip property: ") + propertyName)
    , mPropertyName(propertyName)
    , mModelDifference(std::make_shared<const PropertySnapshot::Difference>(modelDifference))
    , mConstraintsDifference(std::make_shared<const PropertySnapshot::Difference>(constraintsDifference))
    , mPresenter(presenter)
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
    if (mPresenter == nullptr) {
        return;
    }
    mPresenter->applyChange(
        PropertySnapshot::fromDiff(*mConstraintsDifference, side), PropertySnapshot::fromDiff(*mModelDifference, side));
}
