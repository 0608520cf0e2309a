#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QObject>

#include <memory>

// The active clip's look as the render chain receives it. A descriptor handed out by lookDescriptor()
// is never changed afterwards, so it may be read on other threads. GUI thread.
class LookModel : public QObject {
    Q_OBJECT

public:
    explicit LookModel(QObject* parent = nullptr);
    ~LookModel() override;

    // The effective look, shared; empty means no look.
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> lookDescriptor() const;

    // Makes the given descriptor the effective look as it is; for tests of the look's consumers.
    void setLookDescriptorForTesting(std::shared_ptr<DalvLib::Sdk::LookDescriptor> look);

private:
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> mEffectiveLook;
};
