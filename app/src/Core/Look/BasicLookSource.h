#pragma once

#include "Core/Look/ILookSource.h"

namespace DalvQt::Look {

// A source with a fixed name whose look is set from outside; available while it has one.
class BasicLookSource : public ILookSource {
public:
    BasicLookSource(QString id, QString displayName, int order, QObject* parent);
    ~BasicLookSource() override;

    QString id() const override;
    QString displayName() const override;
    int order() const override;
    bool isAvailable() const override;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor() const override;

    // Stores a copy that starts with a CDL (an identity one when the look has none); null clears.
    // Emits availabilityChanged when that changed, then descriptorChanged (always).
    void setDescriptor(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look);

private:
    QString mId;
    QString mDisplayName;
    int mOrder;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> mDescriptor;
};

} // namespace DalvQt::Look
