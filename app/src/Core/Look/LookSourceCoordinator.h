#pragma once

#include "Core/Look/ILookSource.h"

#include <QList>
#include <QObject>

#include <memory>

namespace DalvQt::Look {

// The registered look sources (not owned), the active one and its look. A new look pointer of the
// active source is announced; re-reading an unchanged one is not. GUI thread.
class LookSourceCoordinator : public QObject {
    Q_OBJECT

public:
    explicit LookSourceCoordinator(QObject* parent);
    ~LookSourceCoordinator() override;

    void addSource(ILookSource* source);
    // Sorted by order(); equal orders keep registration order.
    QList<ILookSource*> sources() const;
    // The first registered source with the id; an unknown id or the active one changes nothing.
    void setActiveSource(const QString& id);
    ILookSource* activeSource() const;
    void activateClipOrAssembly(bool clipAvailable);

signals:
    void activeSourceChanged(DalvQt::Look::ILookSource* newActive);
    void sourceListChanged();
    void activeLookDescriptorChanged(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor);

private slots:
    void onSourceDescriptorChanged();
    void onSourceAvailabilityChanged();

private:
    void refreshActiveLook();

    QList<ILookSource*> mSources;
    ILookSource* mActive = nullptr;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> mActiveLook;
};

} // namespace DalvQt::Look
