#pragma once

#include "Presentation/ClipSettings/ClipEnums.h"
#include "Presentation/ClipSettings/ClipSettingsCache.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Presentation/ClipSettings/CropModel.h"
#include "Utils/PropertySnapshot.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class ClipSettingsView;
class IClipInfo;
class QUndoGroup;
class QUndoStack;

namespace DalvQt {
class IClipSettingsValidator;
}

// Connects the Processing view with the active clip's settings model and constraints: shows them, turns
// each edit into a named property change (validated first when structural), pushes it as an undo command
// on the active clip's stack and announces the updated settings. View, group, validator, cache, clip info,
// model and constraints are not owned; destroyed partners are forgotten. GUI thread only.
class ClipSettingsPresenter : public QObject {
    Q_OBJECT

public:
    ClipSettingsPresenter(ClipSettingsView* view, QUndoGroup* undoGroup, DalvQt::IClipSettingsValidator* validator,
        ClipSettingsCache* cache, QObject* parent = nullptr);
    ~ClipSettingsPresenter() override;

    // The active clip; a ProRes clip or none shows the no-clip message in place of the settings.
    void setClipInfo(const IClipInfo* clipInfo);
    // Binds both (or neither); the first bind of a clip path records its settings in the cache.
    void setModel(ClipSettingsModel* model, ClipSettingsConstraints* constraints);
    // Forgets model and constraints; the view is left as it is.
    void clearModel();

    ClipSettingsModel* model() const { return mModel; }
    ClipSettingsConstraints* constraints() const { return mConstraints; }

    // Writes the given property values into model and constraints, refreshes the view, emits
    // clipSettingsUpdated and updates the reset buttons. Used by the undo commands.
    void applyChange(
        const PropertySnapshot::Snapshot& constraintsSnapshot, const PropertySnapshot::Snapshot& modelSnapshot);

    // True when the cache holds the current clip's settings and the model equals them.
    bool isUnchanged() const;

signals:
    void clipSettingsUpdated(const ClipSettingsModel* model, bool unchanged);
    void tonraChanged(ClipEnums::Tonra newVal);

public slots:
    // The panel's "Reset to clip settings": not recorded on the undo stack.
    void onResetClipSettings();
    // A setting's own reset button (the clip manager connects the view's resetSettingClicked): an edit
    // back to the clip's own value, validated when structural and undoable.
    void resetSetting(QString property);
    void onGuiDestroyed(QObject* deadObj);
    void onModelDestroyed(QObject* deadObj);
    void onConstraintsDestroyed(QObject* deadObj);
    void onActiveUndoStackChanged(QUndoStack* activeStack);

    // View to model.
    void onExposureEdited(int newVal);
    void onWhiteBalanceEdited(int newVal);
    void onTintEdited(double newVal);
    void onOrientationEdited(ClipEnums::Orientation newVal);
    void onNoiseReductionEdited(bool newVal);
    void onUvnrEdited(double newVal);
    void onTonraEdited(ClipEnums::Tonra newVal);
    void onDebayerEdited(ClipEnums::Debayer newVal);
    void onFineTuningRedEdited(int newVal);
    void onFineTuningGreenEdited(int newVal);
    void onFineTuningBlueEdited(int newVal);
    void onInputBinningEdited(ClipEnums::InputBinning newVal);
    void onProxyModeEdited(ClipEnums::ProxyMode newVal);
    void onInputCropEdited(QString newVal);
    void onCropWidthEdited(int newVal);
    void onCropHeightEdited(int newVal);
    void onCropOffsetXEdited(int newVal);
    void onCropOffsetYEdited(int newVal);
    void onOutputResolutionEdited(ClipEnums::OutputResolution newVal);
    void onOutputWidthEdited(int newVal);
    void onOutputHeightEdited(int newVal);
    void onSharpnessEdited(double newVal);
    void onDetailEdited(double newVal);
    void onLensSqueezeEdited(double newVal);
    void onFitAspectEdited(ClipEnums::FitAspect newVal);

    // Model to view.
    void onExposureChanged(std::optional<int> newVal);
    void onWhiteBalanceChanged(std::optional<int> newVal);
    void onTintChanged(std::optional<float> newVal);
    void onOrientationChanged(ClipEnums::Orientation newVal);
    void onNoiseReductionChanged(std::optional<bool> newVal);
    void onUvnrChanged(std::optional<float> newVal);
    void onTonraChanged(ClipEnums::Tonra newVal);
    void onDebayerChanged(ClipEnums::Debayer newVal);
    void onFineTuningRedChanged(std::optional<int> newVal);
    void onFineTuningGreenChanged(std::optional<int> newVal);
    void onFineTuningBlueChanged(std::optional<int> newVal);
    void onInputBinningChanged(ClipEnums::InputBinning newVal);
    void onProxyModeChanged(ClipEnums::ProxyMode newVal);
    void onInputCropChanged(const QString& newVal);
    void onCropSizeChanged(const QSize& newVal);
    void onCropOffsetChanged(const QPoint& newVal);
    void onCropAspectRatioChanged(double newVal);
    void onOutputSizeChanged(const QSize& newVal);
    void onOutputAspectRatioChanged(double newVal);
    void onLensSqueezeChanged(std::optional<float> newVal);
    void onFitAspectChanged(ClipEnums::FitAspect newVal);
    void onSharpnessChanged(std::optional<float> newVal);
    void onDetailChanged(std::optional<float> newVal);

    // Constraints to view.
    void onMinOutputSizeChanged(const QSize& newVal);
    void onMaxOutputSizeChanged(const QSize& newVal);
    void onUvnrRangeChanged(const QSizeF& newVal);
    void onSharpnessRangeChanged(const QSizeF& newVal);
    void onDetailRangeChanged(const QSizeF& newVal);
    void onTintRangeChanged(const QSizeF& newVal);
    void onExposureRangeChanged(const QSize& newVal);
    void onWhiteBalanceRangeChanged(const QSize& newVal);
    void onFineTuningRedRangeChanged(const QSize& newVal);
    void onFineTuningGreenRangeChanged(const QSize& newVal);
    void onFineTuningBlueRangeChanged(const QSize& newVal);
    void onTonraOptionsChanged(const QList<ClipEnums::Tonra>& newVal);
    void onDebayerOptionsChanged(const QList<ClipEnums::Debayer>& newVal);
    void onInputBinningOptionsChanged(const QList<ClipEnums::InputBinning>& newVal);
    void onProxyModeOptionsChanged(const QList<ClipEnums::ProxyMode>& newVal);
    void onInputCropOptionsChanged(QList<CropModel> options);

private:
    void connectView();
    void connectModel();
    void disconnectModel();
    void showNoClipMessage(const QString& text);
    void showConstraints();
    void showModel();
    void selectOutputResolution();
    void updateOutputResolutionOptions();
    QSize outputSizeForInput(const QSize& cropSize, std::optional<float> squeeze) const;
    void updateResetButtons();

    void addPending(const QString& name, const QVariant& value);
    void commitPending();
    void reportFailure(const QString& name, const QVariant& value);

    QUndoGroup* mUndoGroup;
    QUndoStack* mActiveStack = nullptr;
    ClipSettingsView* mView;
    DalvQt::IClipSettingsValidator* mValidator;
    ClipSettingsCache* mCache;
    const IClipInfo* mClipInfo = nullptr;
    ClipSettingsModel* mModel = nullptr;
    ClipSettingsConstraints* mConstraints = nullptr;
    std::unique_ptr<ClipSettingsModel> mReferenceModel;
    std::unique_ptr<ClipSettingsConstraints> mReferenceConstraints;
    QList<CropModel> mInputCropOptions;
    QList<ClipEnums::OutputResolution> mOutputResolutionOptions;
    ClipEnums::OutputResolution mShownResolution = ClipEnums::OutputResolution::NOVALUE;
    bool mOutputFollowsInput = true;
    PropertySnapshot::Snapshot mPendingChange;
    QString mPendingChangeName;
};
