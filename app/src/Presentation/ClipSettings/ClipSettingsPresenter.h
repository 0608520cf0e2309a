#pragma once

#include "Presentation/ClipSettings/ClipSettingsCache.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Utils/PropertySnapshot.h"

#include <QObject>
#include <QPointer>

// Applies clip settings changes to the bound model and constraints and announces them, comparing the
// model with the settings the clip was first shown with (kept in the shared cache). GUI thread.
class ClipSettingsPresenter : public QObject {
    Q_OBJECT

public:
    explicit ClipSettingsPresenter(ClipSettingsCache* cache, QObject* parent = nullptr);

    // Binds the clip's settings; the first bind of a clip path records them in the cache.
    void bind(ClipSettingsModel* model, ClipSettingsConstraints* constraints);
    ClipSettingsModel* model() const { return mModel; }
    ClipSettingsConstraints* constraints() const { return mConstraints; }

    // Writes the given property values (only those named; "className" is skipped), then emits
    // clipSettingsUpdated with whether the model equals the cached first-shown settings.
    void applyChange(
        const PropertySnapshot::Snapshot& constraintsSnapshot, const PropertySnapshot::Snapshot& modelSnapshot);

    // True when the model's properties equal the cached first-shown ones (or nothing is cached).
    bool isUnchanged() const;

signals:
    void clipSettingsUpdated(ClipSettingsModel* model, bool unchanged);

private:
    QPointer<ClipSettingsCache> mCache;
    QPointer<ClipSettingsModel> mModel;
    QPointer<ClipSettingsConstraints> mConstraints;
};
