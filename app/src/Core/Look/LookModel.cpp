#include "Core/Look/LookModel.h"

LookModel::LookModel(QObject* parent)
    : QObject(parent)
{
}

LookModel::~LookModel() = default;

std::shared_ptr<DalvLib::Sdk::LookDescriptor> LookModel::lookDescriptor() const
{
    return mEffectiveLook;
}

void LookModel::setLookDescriptorForTesting(std::shared_ptr<DalvLib::Sdk::LookDescriptor> look)
{
    mEffectiveLook = std::move(look);
}
