#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

Q_DECLARE_METATYPE(std::shared_ptr<const DalvLib::Sdk::LookDescriptor>)

namespace DalvQt::Look {

// One place a look can come from; offers at most one look at a time. A look handed out is never
// changed: a changed look is always a new descriptor. GUI thread; the looks may be read anywhere.
class ILookSource : public QObject {
    Q_OBJECT

public:
    explicit ILookSource(QObject* parent = nullptr);
    ~ILookSource() override;

    virtual QString id() const = 0;
    virtual QString displayName() const = 0;
    virtual int order() const = 0;
    virtual bool isAvailable() const = 0;
    // May be null.
    virtual std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor() const = 0;

signals:
    void descriptorChanged();
    void availabilityChanged();
};

} // namespace DalvQt::Look
