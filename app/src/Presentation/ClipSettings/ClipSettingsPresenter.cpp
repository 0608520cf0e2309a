/*
 * Connects the clip settings view to the model and constraints of the current clip. A view edit is
 * collected as a pending change, checked by the validator or tried on a scratch model, and then
 * applied through an undo command when a stack is active. Applying it writes to the model and
 * constraints, whose change signals bring the new values back to the view. A reference copy of
 * model and constraints, taken from the cache, serves the reset functions. setClipInfo has to come
 * before setModel, which uses the cache path and crop options set there. The view, model,
 * constraints and clip info are not owned, and their pointers are cleared when they are destroyed.
 */
#include "Presentation/ClipSettings/ClipSettingsPresenter.h"

#include "BoundaryLayer/IClipSettingsValidator.h"
#include "Core/Clip/IClipInfo.h"
#include "Presentation/ClipSettings/ClipSettingsMetaTypes.h"
#include "Presentation/ClipSettings/ClipSettingsOptionTexts.h"
#include "Presentation/ClipSettings/ClipSettingsOutputSizes.h"
#include "Presentation/ClipSettings/ClipSettingsUndoCommand.h"
#include "Presentation/ClipSettings/ClipSettingsView.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Utils/Result.h"

#include <QDebug>
#include <QMetaProperty>
#include <QSignalBlocker>
#include <QUndoGroup>
#include <QUndoStack>

#include <array>
#include <utility>

using OutputResolution = ClipEnums::OutputResolution;

namespace {

// Entry that stands beside the properties in a change. addPending writes it and isUnchanged
// expects it in a difference.
const QString kClassName = QStringLiteral("className");
// Crop name that stands for the model's native size at offset 0, 0 and is not searched for among
// the clip's crop options.
const QString kNative = QStringLiteral("Native");

// Changes to these are validated by the decoder and may change the constraints.
const std::array<QString, 6> kStructuralProperties = {QStringLiteral("outputSize"), QStringLiteral("inputCrop"),
    QStringLiteral("debayer"), QStringLiteral("tonra"), QStringLiteral("fitAspect"), QStringLiteral("lensSqueeze")};

// One listed property makes the whole change structural. A change of cropSize or cropOffset alone
// is not, but the same change with outputSize added is.
bool isStructural(const PropertySnapshot::Snapshot& change)
{
    for (const QString& name : kStructuralProperties) {
        if (change.contains(name)) {
            return true;
        }
    }
    return false;
}

// At most six significant digits without trailing zeros: 16 / 9 becomes "1.77778" and 2.0 becomes
// "2".
QString ratioText(double ratio)
{
    return QString::number(ratio, 'g', 6);
}

} // namespace

// The view, undo group, validator and cache may each be null. Without a validator, structural
// edits are refused; without a cache, no clip ever counts as unchanged; without an undo group,
// edits are applied directly.
ClipSettingsPresenter::ClipSettingsPresenter(ClipSettingsView* view, QUndoGroup* undoGroup,
    DalvQt::IClipSettingsValidator* validator, ClipSettingsCache* cache, QObject* parent)
    : QObject(parent)
    , mUndoGroup(undoGroup)
    , mView(view)
    , mValidator(validator)
    , mCache(cache)
{
    ClipSettingsMetaTypes::registerAll();
    if (mUndoGroup != nullptr) {
        // The signal tells only of later changes, so the stack that is active now has to be read
        // once by hand.
        mActiveStack = mUndoGroup->activeStack();
        connect(mUndoGroup, &QUndoGroup::activeStackChanged, this, &ClipSettingsPresenter::onActiveUndoStackChanged);
    }
    if (mView != nullptr) {
        connect(mView, &QObject::destroyed, this, &ClipSettingsPresenter::onGuiDestroyed);
        // Starting ranges and options for the time before a clip is loaded. showConstraints
        // replaces them with those of the clip's constraints.
        mView->setExposureRange(160, 6400);
        mView->setWhiteBalanceRange(2000, 11000);
        mView->setTintRange(-16.0, 16.0);
        mView->setOrientationOptions(ClipSettingsOptionTexts::orientationTexts.keys());
        mView->setUvnrRange(0.0, 5.0);
        mView->setDebayerOptions(ClipSettingsOptionTexts::debayerTexts.keys());
        mView->setInputCropOptions(ClipSettingsOptionTexts::defaultInputCropOptions.values());
        mView->setOutputResolutionOptions(ClipSettingsOptionTexts::outputResolutionTexts.keys());
        mView->setLensSqueezeOptions(ClipSettingsOptionTexts::lensSqueezeOptions);
        mView->setFitAspectOptions(ClipSettingsOptionTexts::fitAspectTexts.keys());
        mView->setSharpnessRange(-5.0, 5.0);
        mView->setDetailRange(-5.0, 5.0);
        // Connected only after the ranges and options are filled, so that signals set off by the
        // filling reach no edit handler.
        connectView();
        mView->setEnabled(false);
    }
    // The edit handlers are connected by now, but there is no model yet, so commitPending drops
    // any edit that blanking the fields might set off.
    showNoClipMessage(QString());
}

ClipSettingsPresenter::~ClipSettingsPresenter() = default;

// Runs once, from the constructor. These connections last as long as the view, unlike those to the
// model, which are made anew for each clip. Each handler turns one control's signal into a pending
// change.
void ClipSettingsPresenter::connectView()
{
    ClipSettingsView* v = mView;
    using P = ClipSettingsPresenter;
    using V = ClipSettingsView;
    connect(v, &V::exposureSliderChanged, this, &P::onExposureEdited);
    connect(v, &V::whiteBalanceSliderChanged, this, &P::onWhiteBalanceEdited);
    connect(v, &V::tintSliderChanged, this, &P::onTintEdited);
    connect(v, &V::orientationComboChanged, this, &P::onOrientationEdited);
    connect(v, &V::noiseReductionButtonChanged, this, &P::onNoiseReductionEdited);
    connect(v, &V::uvnrSliderChanged, this, &P::onUvnrEdited);
    connect(v, &V::tonraComboChanged, this, &P::onTonraEdited);
    connect(v, &V::debayerComboChanged, this, &P::onDebayerEdited);
    connect(v, &V::fineTuningRedSliderChanged, this, &P::onFineTuningRedEdited);
    connect(v, &V::fineTuningGreenSliderChanged, this, &P::onFineTuningGreenEdited);
    connect(v, &V::fineTuningBlueSliderChanged, this, &P::onFineTuningBlueEdited);
    connect(v, &V::binningComboChanged, this, &P::onInputBinningEdited);
    connect(v, &V::proxyModeComboChanged, this, &P::onProxyModeEdited);
    connect(v, &V::inputCropComboChanged, this, &P::onInputCropEdited);
    connect(v, &V::cropWidthChanged, this, &P::onCropWidthEdited);
    connect(v, &V::cropHeightChanged, this, &P::onCropHeightEdited);
    connect(v, &V::cropOffsetXChanged, this, &P::onCropOffsetXEdited);
    connect(v, &V::cropOffsetYChanged, this, &P::onCropOffsetYEdited);
    connect(v, &V::outputResolutionComboChanged, this, &P::onOutputResolutionEdited);
    connect(v, &V::outputWidthChanged, this, &P::onOutputWidthEdited);
    connect(v, &V::outputHeightChanged, this, &P::onOutputHeightEdited);
    connect(v, &V::sharpnessSliderChanged, this, &P::onSharpnessEdited);
    connect(v, &V::detailSliderChanged, this, &P::onDetailEdited);
    connect(v, &V::lensSqueezeComboChanged, this, &P::onLensSqueezeEdited);
    connect(v, &V::fitAspectComboChanged, this, &P::onFitAspectEdited);
}

// Needs a model; the constraints may be null. Call it only after disconnectModel has released the
// previous pair, because connecting the same objects twice would run each handler twice per
// change.
void ClipSettingsPresenter::connectModel()
{
    using P = ClipSettingsPresenter;
    using M = ClipSettingsModel;
    using C = ClipSettingsConstraints;
    ClipSettingsModel* m = mModel;
    connect(m, &M::exposureChanged, this, &P::onExposureChanged);
    connect(m, &M::whiteBalanceChanged, this, &P::onWhiteBalanceChanged);
    connect(m, &M::tintChanged, this, &P::onTintChanged);
    connect(m, &M::orientationChanged, this, &P::onOrientationChanged);
    connect(m, &M::noiseReductionChanged, this, &P::onNoiseReductionChanged);
    connect(m, &M::uvnrChanged, this, &P::onUvnrChanged);
    connect(m, &M::tonraChanged, this, &P::onTonraChanged);
    connect(m, &M::debayerChanged, this, &P::onDebayerChanged);
    connect(m, &M::fineTuneRedChanged, this, &P::onFineTuningRedChanged);
    connect(m, &M::fineTuneGreenChanged, this, &P::onFineTuningGreenChanged);
    connect(m, &M::fineTuneBlueChanged, this, &P::onFineTuningBlueChanged);
    connect(m, &M::inputBinningChanged, this, &P::onInputBinningChanged);
    connect(m, &M::proxyModeChanged, this, &P::onProxyModeChanged);
    connect(m, &M::inputCropChanged, this, &P::onInputCropChanged);
    connect(m, &M::cropSizeChanged, this, &P::onCropSizeChanged);
    connect(m, &M::cropOffsetChanged, this, &P::onCropOffsetChanged);
    connect(m, &M::cropAspectRatioChanged, this, &P::onCropAspectRatioChanged);
    connect(m, &M::outputSizeChanged, this, &P::onOutputSizeChanged);
    connect(m, &M::outputAspectRatioChanged, this, &P::onOutputAspectRatioChanged);
    connect(m, &M::lensSqueezeChanged, this, &P::onLensSqueezeChanged);
    connect(m, &M::fitAspectChanged, this, &P::onFitAspectChanged);
    connect(m, &M::sharpnessChanged, this, &P::onSharpnessChanged);
    connect(m, &M::detailChanged, this, &P::onDetailChanged);
    if (ClipSettingsConstraints* c = mConstraints) {
        connect(c, &C::minOutputSizeChanged, this, &P::onMinOutputSizeChanged);
        connect(c, &C::maxOutputSizeChanged, this, &P::onMaxOutputSizeChanged);
        connect(c, &C::uvnrRangeChanged, this, &P::onUvnrRangeChanged);
        connect(c, &C::sharpnessRangeChanged, this, &P::onSharpnessRangeChanged);
        connect(c, &C::detailRangeChanged, this, &P::onDetailRangeChanged);
        connect(c, &C::tintRangeChanged, this, &P::onTintRangeChanged);
        connect(c, &C::exposureRangeChanged, this, &P::onExposureRangeChanged);
        connect(c, &C::whiteBalanceRangeChanged, this, &P::onWhiteBalanceRangeChanged);
        connect(c, &C::fineTuningRedRangeChanged, this, &P::onFineTuningRedRangeChanged);
        connect(c, &C::fineTuningGreenRangeChanged, this, &P::onFineTuningGreenRangeChanged);
        connect(c, &C::fineTuningBlueRangeChanged, this, &P::onFineTuningBlueRangeChanged);
        connect(c, &C::tonraOptionsChanged, this, &P::onTonraOptionsChanged);
        connect(c, &C::debayerOptionsChanged, this, &P::onDebayerOptionsChanged);
        connect(c, &C::inputBinningOptionsChanged, this, &P::onInputBinningOptionsChanged);
        connect(c, &C::proxyModeOptionsChanged, this, &P::onProxyModeOptionsChanged);
    }
}

// The null signal and slot act as wildcards, so this also removes the destroyed connections made
// in setModel. It uses both pointers, so it must run before they are overwritten.
void ClipSettingsPresenter::disconnectModel()
{
    if (mModel != nullptr) {
        disconnect(mModel, nullptr, this, nullptr);
    }
    if (mConstraints != nullptr) {
        disconnect(mConstraints, nullptr, this, nullptr);
    }
}

// There are three outcomes: a ProRes clip blanks and disables the view with a message, any other
// clip stores its crop options and enables the view, and no clip blanks and disables it. The
// settings themselves arrive later through setModel.
void ClipSettingsPresenter::setClipInfo(const IClipInfo* clipInfo)
{
    // The same object set again is ignored, so its frame lines and path are not read a second
    // time.
    if (clipInfo == mClipInfo) {
        return;
    }
    if (mClipInfo != nullptr) {
        // The connection below goes to a lambda, which cannot be named here, so the slot is left
        // null to match it.
        disconnect(mClipInfo, &QObject::destroyed, this, nullptr);
    }
    mClipInfo = clipInfo;
    if (mClipInfo != nullptr) {
        // The clip manager owns the clip info; a deleted one must not be read again.
        connect(mClipInfo, &QObject::destroyed, this, [this](QObject* dead) {
            if (dead == mClipInfo) {
                mClipInfo = nullptr;
            }
        });
        if (mCache != nullptr) {
            // Selects the entry that later load and save calls work on, in setModel as well as in
            // isUnchanged.
            mCache->setCurrentClipPath(mClipInfo->clipPath());
        }
    }
    if (mClipInfo != nullptr && mClipInfo->isProRes()) {
        showNoClipMessage(tr("No clip settings are available for this codec."));
        if (mView != nullptr) {
            mView->setEnabled(false);
        }
    } else if (mClipInfo != nullptr) {
        // Only stored here. showConstraints puts the names into the crop box, and
        // onInputCropEdited looks up size and offset in this list.
        mInputCropOptions = mClipInfo->frameLines();
        if (mView != nullptr) {
            mView->setEnabled(true);
        }
    } else {
        // Named, not left empty: an empty text would keep a codec message shown before.
        showNoClipMessage(tr("No clip selected"));
        if (mView != nullptr) {
            mView->setEnabled(false);
        }
    }
}

// Replaces the current pair. The order matters: release the old objects, build the reference copy,
// connect the new objects, show the constraints, then the values, and finally tell listeners.
void ClipSettingsPresenter::setModel(ClipSettingsModel* model, ClipSettingsConstraints* constraints)
{
    // Only the model is compared, so new constraints passed with the model already in use are not
    // taken over.
    if (model == mModel) {
        return;
    }
    disconnectModel();
    mModel = model;
    mConstraints = constraints;

    // Always made fresh, so no reference values of the previous clip survive. Without clip info or
    // a cache they keep their default values.
    mReferenceModel = std::make_unique<ClipSettingsModel>();
    mReferenceConstraints = std::make_unique<ClipSettingsConstraints>();
    if (mClipInfo != nullptr && mCache != nullptr) {
        ClipSettingsCache::SnapshotPair entry;
        // The first time a clip is set, its present state is saved as the reference. On later
        // visits the saved entry is loaded instead, so a reset returns to that first state and not
        // to the state the clip had when it was selected again.
        if (!mCache->load(entry)) {
            entry = {PropertySnapshot::capture(mModel), PropertySnapshot::capture(mConstraints)};
            mCache->save(entry);
        }
        PropertySnapshot::apply(entry.first, mReferenceModel.get());
        PropertySnapshot::apply(entry.second, mReferenceConstraints.get());
    }

    if (mConstraints != nullptr) {
        // Connected even without a view, because the pointer must be cleared in that case too.
        connect(mConstraints, &QObject::destroyed, this, &ClipSettingsPresenter::onConstraintsDestroyed);
    } else {
        mOutputResolutionOptions = ClipSettingsOptionTexts::outputResolutionTexts.keys();
    }
    if (mModel != nullptr) {
        connect(mModel, &QObject::destroyed, this, &ClipSettingsPresenter::onModelDestroyed);
        if (mView != nullptr) {
            connectModel();
            // Ranges and option lists go in before the values, so that each value meets the limits
            // and items of its own clip and not those of the clip before.
            showConstraints();
            showModel();
            selectOutputResolution();
            mView->setEnabled(true);
        }
    } else if (mView != nullptr) {
        showNoClipMessage(QString());
        mView->setEnabled(false);
    }

    // Also emitted when the model is null, so receivers have to accept a null pointer. isUnchanged
    // gives false in that case.
    emit clipSettingsUpdated(mModel, isUnchanged());
    updateResetButtons();
    qDebug() << DalvQt::Result(
        DalvQt::ErrorCode::SUCCESS, "ClipSettingsPresenter::setModel complete", __FILE__, __LINE__, "");
}

// Lets go of the pair without touching the view or emitting anything. The shown values stay, and
// edits made until the next setModel are dropped in commitPending.
void ClipSettingsPresenter::clearModel()
{
    disconnectModel();
    mModel = nullptr;
    mConstraints = nullptr;
}

// Each field gets its own form of "no value": nullopt, NOVALUE, an empty text, a size of -1 x -1
// or a squeeze of 0.0. The model is not changed.
void ClipSettingsPresenter::showNoClipMessage(const QString& text)
{
    if (mView == nullptr) {
        return;
    }
    mView->setExposure(std::nullopt);
    mView->setWhiteBalance(std::nullopt);
    mView->setTint(std::nullopt);
    mView->setOrientation(ClipEnums::Orientation::NOVALUE);
    mView->setNoiseReduction(std::nullopt);
    mView->setUvnr(std::nullopt);
    mView->setTonra(ClipEnums::Tonra::NOVALUE);
    mView->setDebayer(ClipEnums::Debayer::NOVALUE);
    mView->setInputBinning(ClipEnums::InputBinning::NOVALUE);
    mView->setProxyMode(ClipEnums::ProxyMode::NOVALUE);
    mView->setInputCrop(QString());
    mView->setInputAspectRatio(QString());
    mView->setCropSize(QSize(-1, -1));
    // 0, 0 is a real crop offset, so an empty QVariant stands for none.
    mView->setCropOffset(QVariant());
    mView->setOutputAspectRatio(QString());
    mView->setOutputSize(QSize(-1, -1));
    mView->setLensSqueeze(0.0);
    mView->setFitAspect(ClipEnums::FitAspect::NOVALUE);
    mView->setOutputResolution(OutputResolution::NOVALUE);
    mView->setSharpness(std::nullopt);
    mView->setDetail(std::nullopt);
    mView->setFineTuningRed(std::nullopt);
    mView->setFineTuningGreen(std::nullopt);
    mView->setFineTuningBlue(std::nullopt);
    mView->setNoClipMessageVisible(true, text);
}

// Calls the change handlers directly with the current values, because the constraints' signals
// report only later changes.
void ClipSettingsPresenter::showConstraints()
{
    if (mView == nullptr || mConstraints == nullptr) {
        return;
    }
    // New ranges and lists can make controls change their value and signal it. Unblocked, that
    // would come back as an edit by the user.
    const QSignalBlocker block(mView);
    onInputCropOptionsChanged(mInputCropOptions);
    onTonraOptionsChanged(mConstraints->tonraOptions());
    onDebayerOptionsChanged(mConstraints->debayerOptions());
    onInputBinningOptionsChanged(mConstraints->inputBinningOptions());
    onProxyModeOptionsChanged(mConstraints->proxyModeOptions());
    onExposureRangeChanged(mConstraints->exposureRange());
    onWhiteBalanceRangeChanged(mConstraints->whiteBalanceRange());
    onTintRangeChanged(mConstraints->tintRange());
    onUvnrRangeChanged(mConstraints->uvnrRange());
    // Set directly and not through onMaxOutputSizeChanged, which would rebuild the resolution list
    // a further time; one rebuild follows below.
    mView->setMinOutputSize(mConstraints->minOutputSize());
    mView->setMaxOutputSize(mConstraints->maxOutputSize());
    updateOutputResolutionOptions();
    onSharpnessRangeChanged(mConstraints->sharpnessRange());
    onDetailRangeChanged(mConstraints->detailRange());
    onFineTuningRedRangeChanged(mConstraints->fineTuningRedRange());
    onFineTuningGreenRangeChanged(mConstraints->fineTuningGreenRange());
    onFineTuningBlueRangeChanged(mConstraints->fineTuningBlueRange());
}

// Writes the whole model to the view. Besides loading a clip, it serves to put the old values back
// after a refused edit and to refresh everything after a structural one.
void ClipSettingsPresenter::showModel()
{
    if (mView == nullptr || mModel == nullptr) {
        return;
    }
    mView->setNoClipMessageVisible(false, QString());
    // Blocks this presenter's own signals: onTonraChanged below would otherwise emit tonraChanged
    // for a mere refresh.
    const QSignalBlocker block(this);
    onExposureChanged(mModel->exposure());
    onWhiteBalanceChanged(mModel->whiteBalance());
    onTintChanged(mModel->tint());
    onOrientationChanged(mModel->orientation());
    onNoiseReductionChanged(mModel->noiseReduction());
    onUvnrChanged(mModel->uvnr());
    onTonraChanged(mModel->tonra());
    onDebayerChanged(mModel->debayer());
    onInputBinningChanged(mModel->inputBinning());
    onProxyModeChanged(mModel->proxyMode());
    onInputCropChanged(mModel->inputCrop());
    onCropAspectRatioChanged(mModel->cropAspectRatio());
    onCropSizeChanged(mModel->cropSize());
    onCropOffsetChanged(mModel->cropOffset());
    onOutputAspectRatioChanged(mModel->outputAspectRatio());
    onOutputSizeChanged(mModel->outputSize());
    onLensSqueezeChanged(mModel->lensSqueeze());
    // Bypasses onFitAspectChanged, which would also rebuild the resolution list; the next line
    // does that once.
    mView->setFitAspect(mModel->fitAspect());
    updateOutputResolutionOptions();
    onSharpnessChanged(mModel->sharpness());
    onDetailChanged(mModel->detail());
    onFineTuningRedChanged(mModel->fineTuneRed());
    onFineTuningGreenChanged(mModel->fineTuneGreen());
    onFineTuningBlueChanged(mModel->fineTuneBlue());
    // Has to follow the rebuild above, which selects the previously shown choice again. Here the
    // choice is worked out from the sizes just shown.
    selectOutputResolution();
}

// The squeeze is a parameter and not read from the model, because onLensSqueezeEdited needs the
// size for a squeeze the model does not hold yet. An empty squeeze counts as 1, as does the
// correction when there is no model.
QSize ClipSettingsPresenter::outputSizeForInput(const QSize& cropSize, std::optional<float> squeeze) const
{
    const float correction = mModel != nullptr ? mModel->lensSqueezeCorrection() : 1.0f;
    return ClipSettingsOutputSizes::outputSizeForInput(cropSize, squeeze.value_or(1.0f), correction);
}

// Works out the choice from the sizes instead of remembering what was picked, so it is also right
// after undo, reset or loading a clip.
void ClipSettingsPresenter::selectOutputResolution()
{
    if (mView == nullptr || mModel == nullptr) {
        return;
    }
    const QSize crop = mModel->cropSize();
    const QSize output = mModel->outputSize();
    // Tested before the presets: with a 1920 x 1080 crop, a squeeze factor of 1 and a 1920 x 1080
    // output, the box shows AS_INPUT and not the preset of that size. Comparing the height is
    // enough for the second half, since the calculated width is always the crop width.
    if (output.width() == crop.width() && output.height() == outputSizeForInput(crop, mModel->lensSqueeze()).height()) {
        mShownResolution = OutputResolution::AS_INPUT;
    } else {
        mShownResolution = ClipSettingsOutputSizes::resolutionOfSize(output);
    }
    mView->setOutputResolution(mShownResolution);
    // Width and height can be typed only under CUSTOM; the other choices dictate them.
    mView->setOutputSizeEditable(mShownResolution == OutputResolution::CUSTOM);
}

// Output limits can differ for outputs wider and narrower than the crop. The validator is
// therefore asked twice, with a scratch model on either side of the crop's shape, and each preset
// is held against the matching answer. The real model and constraints stay untouched.
void ClipSettingsPresenter::updateOutputResolutionOptions()
{
    if (mModel == nullptr) {
        return;
    }
    const QSize crop = mModel->cropSize();
    // Both start as copies of the current constraints, and stay so without a validator. Without
    // constraints they keep their default values.
    ClipSettingsConstraints wider;
    ClipSettingsConstraints narrower;
    if (mConstraints != nullptr) {
        mConstraints->copyTo(&wider);
        mConstraints->copyTo(&narrower);
    }
    if (mValidator != nullptr) {
        ClipSettingsModel scratch;
        mModel->copyTo(&scratch);
        scratch.setLensSqueezeCorrection(mModel->lensSqueezeCorrection());
        // For a 1920 x 1080 crop the two probes are 1930 x 1080 and 1910 x 1080: just enough to
        // land on either side of the crop ratio.
        scratch.setOutputSize(QSize(crop.width() + 10, crop.height()));
        mValidator->validateModel(&scratch, &wider);
        // Copied again so that the second probe starts from the real model and not from what the
        // first one left behind.
        mModel->copyTo(&scratch);
        scratch.setOutputSize(QSize(crop.width() - 10, crop.height()));
        mValidator->validateModel(&scratch, &narrower);
    }
    const QList<OutputResolution> offered = ClipSettingsOutputSizes::offeredResolutions(crop, wider, narrower);
    // Kept up to date even when there is no view to fill.
    mOutputResolutionOptions = offered;
    if (mView != nullptr) {
        mView->setOutputResolutionOptions(offered);
        // A refill drops the selection; show the last selected choice again.
        if (mShownResolution != OutputResolution::NOVALUE) {
            mView->setOutputResolution(mShownResolution);
        }
    }
}

// Compares the model with the cached reference, not with the last saved or shown state. Without a
// model, a cache or an entry the answer is false, so an unknown state counts as changed.
bool ClipSettingsPresenter::isUnchanged() const
{
    ClipSettingsCache::SnapshotPair entry;
    if (mModel == nullptr || mCache == nullptr || !mCache->load(entry)) {
        return false;
    }
    const PropertySnapshot::Difference difference
        = PropertySnapshot::diff(PropertySnapshot::capture(mModel), entry.first);
    // The class name is part of the difference even between equal models, so a difference holding
    // just that entry means that no setting differs.
    return difference.size() == 1 && difference.contains(kClassName);
}

// Compares with the reference model held here, so it works without loading the cache entry again.
void ClipSettingsPresenter::updateResetButtons()
{
    if (mView == nullptr || mModel == nullptr || mReferenceModel == nullptr) {
        return;
    }
    mView->setResetButtonsEnabled(
        changedPropertyKeys(PropertySnapshot::capture(mModel), PropertySnapshot::capture(mReferenceModel.get())));
}

// Collects properties that belong to one edit until commitPending takes them all. Nothing reaches
// the model before that.
void ClipSettingsPresenter::addPending(const QString& name, const QVariant& value)
{
    if (mPendingChange.isEmpty()) {
        mPendingChange.insert(kClassName, QString::fromLatin1(ClipSettingsModel::staticMetaObject.className()));
        // The first property added names the whole edit, for the undo command as well as for a
        // failure message. Callers with several properties must therefore add the one the user
        // changed first.
        mPendingChangeName = name;
    }
    mPendingChange.insert(name, value);
}

// Turns the pending change into differences for model and constraints and hands them on.
// Structural changes go through the validator, which may refuse them; others are tried on a
// scratch copy and leave the constraints as they are.
void ClipSettingsPresenter::commitPending()
{
    // Taken out first: applying the change refreshes the view, which must not add to this edit.
    const PropertySnapshot::Snapshot change = std::exchange(mPendingChange, {});
    const QString name = std::exchange(mPendingChangeName, {});
    // The pending change has already been emptied at this point, so an edit made without a model
    // is dropped and cannot leak into the next one.
    if (mModel == nullptr || change.isEmpty()) {
        return;
    }
    PropertySnapshot::Difference constraintsDifference;
    PropertySnapshot::Difference modelDifference;
    if (isStructural(change)) {
        // A missing validator counts as a refusal: structural changes are never applied unchecked.
        if (mValidator == nullptr
            || !mValidator->validateChanges(mModel, mConstraints, change, constraintsDifference, modelDifference)) {
            reportFailure(name, change.value(name));
            return;
        }
    } else {
        // The change goes to a copy so that both states can be compared. The real model changes
        // only in applyChange.
        ClipSettingsModel scratch;
        mModel->copyTo(&scratch);
        PropertySnapshot::apply(change, &scratch);
        modelDifference
            = PropertySnapshot::diff(PropertySnapshot::capture(mModel), PropertySnapshot::capture(&scratch));
        const PropertySnapshot::Snapshot constraints = PropertySnapshot::capture(mConstraints);
        // A snapshot compared with itself gives a difference without any changed constraint, in
        // the same form the validator delivers.
        constraintsDifference = PropertySnapshot::diff(constraints, constraints);
    }
    if (mActiveStack != nullptr) {
        // QUndoStack::push takes ownership and runs the command's redo at once, so applyChange is
        // not called here as well. The callback captures this presenter, so the command must not
        // run after the presenter is gone. It acts on whichever model is set at that time.
        mActiveStack->push(new ClipSettingsUndoCommand(name, constraintsDifference, modelDifference,
            [this](const PropertySnapshot::Snapshot& constraintsSnapshot,
                const PropertySnapshot::Snapshot& modelSnapshot) { applyChange(constraintsSnapshot, modelSnapshot); }));
    } else {
        // Without an active stack the change takes effect directly and cannot be undone.
        applyChange(
            PropertySnapshot::fromDiff(constraintsDifference, 0), PropertySnapshot::fromDiff(modelDifference, 0));
    }
}

// Tells the user which property was refused and with what value, or writes it to the log when
// there is no view.
void ClipSettingsPresenter::reportFailure(const QString& name, const QVariant& value)
{
    const QString text = tr("Validation for property change failed.") + QLatin1Char('\n') + QStringLiteral("set ")
        + name + QStringLiteral(" to ") + propertyValueText(value);
    if (mView != nullptr) {
        CustomMessageBox::critical(mView, tr("Property change failed"), tr(text.toLocal8Bit().constData()));
    } else {
        qDebug().noquote() << text;
    }
    // The control still shows the refused value, while the model never took it. Showing the model
    // again brings both into line.
    showModel();
}

// The common end of an edit, an undo and a redo. Plain settings reach the view through the model's
// change signals; structural ones need the full refresh below.
void ClipSettingsPresenter::applyChange(
    const PropertySnapshot::Snapshot& constraintsSnapshot, const PropertySnapshot::Snapshot& modelSnapshot)
{
    if (mModel == nullptr) {
        return;
    }
    PropertySnapshot::apply(modelSnapshot, mModel);
    PropertySnapshot::apply(constraintsSnapshot, mConstraints);
    if (isStructural(modelSnapshot)) {
        // Updates mShownResolution first, because the list rebuild inside showModel selects that
        // value again and would otherwise briefly bring back the old choice.
        selectOutputResolution();
        showModel();
    }
    // Undo can lead back to the reference state, so the comparison is made anew after each change.
    emit clipSettingsUpdated(mModel, isUnchanged());
    updateResetButtons();
}

// Copies the reference straight into model and constraints. This bypasses commitPending, so there
// is no validation and no undo command. All four objects must exist, otherwise nothing is reset.
void ClipSettingsPresenter::onResetClipSettings()
{
    if (mReferenceModel == nullptr || mReferenceConstraints == nullptr || mModel == nullptr
        || mConstraints == nullptr) {
        return;
    }
    mReferenceModel->copyTo(mModel);
    mReferenceConstraints->copyTo(mConstraints);
    selectOutputResolution();
    // As in setModel, limits and lists are shown before the values that depend on them.
    showConstraints();
    showModel();
    // The model has just been filled from the reference, so it is reported as unchanged without a
    // comparison.
    emit clipSettingsUpdated(mModel, true);
    updateResetButtons();
}

// Resets one property by name. Unlike the full reset it takes the route of an ordinary edit, so it
// is validated where needed and can be undone.
void ClipSettingsPresenter::resetSetting(QString property)
{
    if (mReferenceModel == nullptr || mModel == nullptr) {
        return;
    }
    if (mUndoGroup != nullptr) {
        mActiveStack = mUndoGroup->activeStack();
    }
    // Goes through the edit handler so that an output size that follows the input is recalculated
    // too. A reference without a squeeze is passed as 0.0, which the handler turns back into an
    // empty value.
    if (property == QLatin1String("lensSqueeze")) {
        onLensSqueezeEdited(static_cast<double>(mReferenceModel->lensSqueeze().value_or(0.0f)));
        return;
    }
    const QMetaObject* meta = mModel->metaObject();
    // The name is matched against the model's Qt properties. An unknown name gives -1 and is
    // ignored, as is a property that cannot be written.
    const int index = meta->indexOfProperty(property.toLatin1().constData());
    if (index < 0 || !meta->property(index).isWritable()) {
        return;
    }
    addPending(property, mReferenceModel->property(property.toLatin1().constData()));
    commitPending();
}

// The view is already being destroyed here, so the pointer is only compared and cleared, and no
// method is called on it.
void ClipSettingsPresenter::onGuiDestroyed(QObject* deadObj)
{
    if (deadObj != mView) {
        return;
    }
    mView = nullptr;
    disconnectModel();
}

// Clears the pointer and disables the controls. The last values stay visible until another model
// or message replaces them.
void ClipSettingsPresenter::onModelDestroyed(QObject* deadObj)
{
    if (deadObj != mModel) {
        return;
    }
    mModel = nullptr;
    if (mView != nullptr) {
        // With the controls disabled, no new edits start for a model that no longer exists.
        mView->setEnabled(false);
    }
}

// The model stays in use without its constraints, but onResetClipSettings does nothing until a new
// pair is set.
void ClipSettingsPresenter::onConstraintsDestroyed(QObject* deadObj)
{
    if (deadObj == mConstraints) {
        mConstraints = nullptr;
    }
}

// The group reports null when no stack is active; edits are then applied without undo.
void ClipSettingsPresenter::onActiveUndoStackChanged(QUndoStack* activeStack)
{
    mActiveStack = activeStack;
}

// Edits.

void ClipSettingsPresenter::onExposureEdited(int newVal)
{
    // The key has to be the model's property name. The value is packed as std::optional<int>,
    // since a QVariant with a plain int is of another type than the optional the model works with.
    addPending(QStringLiteral("exposure"), QVariant::fromValue(std::optional<int>(newVal)));
    commitPending();
}

void ClipSettingsPresenter::onWhiteBalanceEdited(int newVal)
{
    addPending(QStringLiteral("whiteBalance"), QVariant::fromValue(std::optional<int>(newVal)));
    commitPending();
}

void ClipSettingsPresenter::onTintEdited(double newVal)
{
    // Narrowed from the slider's double to float first, so the packed value has the same precision
    // as the model's.
    addPending(QStringLiteral("tint"), QVariant::fromValue(std::optional<float>(static_cast<float>(newVal))));
    commitPending();
}

void ClipSettingsPresenter::onOrientationEdited(ClipEnums::Orientation newVal)
{
    addPending(QStringLiteral("orientation"), QVariant::fromValue(newVal));
    commitPending();
}

void ClipSettingsPresenter::onNoiseReductionEdited(bool newVal)
{
    // Not structural, so it is applied without the validator. The model's signal then leads to
    // onNoiseReductionChanged, which also switches the uvnr control.
    addPending(QStringLiteral("noiseReduction"), QVariant::fromValue(std::optional<bool>(newVal)));
    commitPending();
}

void ClipSettingsPresenter::onUvnrEdited(double newVal)
{
    addPending(QStringLiteral("uvnr"), QVariant::fromValue(std::optional<float>(static_cast<float>(newVal))));
    commitPending();
}

void ClipSettingsPresenter::onTonraEdited(ClipEnums::Tonra newVal)
{
    // A structural property: the validator may refuse the new value or change other settings and
    // limits along with it.
    addPending(QStringLiteral("tonra"), QVariant::fromValue(newVal));
    commitPending();
}

void ClipSettingsPresenter::onDebayerEdited(ClipEnums::Debayer newVal)
{
    addPending(QStringLiteral("debayer"), QVariant::fromValue(newVal));
    commitPending();
}

void ClipSettingsPresenter::onFineTuningRedEdited(int newVal)
{
    // The key is "fineTuneRed", not "fineTuningRed" as the handler and view names suggest; the
    // same holds for green and blue.
    addPending(QStringLiteral("fineTuneRed"), QVariant::fromValue(std::optional<int>(newVal)));
    commitPending();
}

void ClipSettingsPresenter::onFineTuningGreenEdited(int newVal)
{
    addPending(QStringLiteral("fineTuneGreen"), QVariant::fromValue(std::optional<int>(newVal)));
    commitPending();
}

void ClipSettingsPresenter::onFineTuningBlueEdited(int newVal)
{
    addPending(QStringLiteral("fineTuneBlue"), QVariant::fromValue(std::optional<int>(newVal)));
    commitPending();
}

void ClipSettingsPresenter::onInputBinningEdited(ClipEnums::InputBinning newVal)
{
    addPending(QStringLiteral("inputBinning"), QVariant::fromValue(newVal));
    commitPending();
}

void ClipSettingsPresenter::onProxyModeEdited(ClipEnums::ProxyMode newVal)
{
    addPending(QStringLiteral("proxyMode"), QVariant::fromValue(newVal));
    commitPending();
}

void ClipSettingsPresenter::onInputCropEdited(QString newVal)
{
    if (mModel == nullptr) {
        return;
    }
    // A negative size means that no crop was found. A name that is neither "Native" nor among the
    // clip's options thus ends at the check below without changing anything.
    QSize size(-1, -1);
    QPoint offset(0, 0);
    if (newVal == kNative) {
        size = mModel->nativeSize();
    } else {
        for (const CropModel& option : mInputCropOptions) {
            // The first option of that name wins if several share it.
            if (option.name == newVal) {
                size = option.size;
                offset = option.offset;
                break;
            }
        }
    }
    if (size.width() < 0 || size.height() < 0) {
        return;
    }
    // All parts go into one pending change and so become a single undo step, named after inputCrop
    // because that is added first.
    addPending(QStringLiteral("inputCrop"), newVal);
    addPending(QStringLiteral("cropSize"), size);
    addPending(QStringLiteral("cropOffset"), offset);
    // mOutputFollowsInput is set by the last pick in the resolution box: true for AS_INPUT, false
    // for any other choice.
    if (mOutputFollowsInput) {
        // Calculated from the new size, because the model still holds the old crop until the
        // change is applied.
        addPending(QStringLiteral("outputSize"), outputSizeForInput(size, mModel->lensSqueeze()));
    }
    commitPending();
}

void ClipSettingsPresenter::onCropWidthEdited(int newVal)
{
    if (mModel == nullptr) {
        return;
    }
    const QSize crop(newVal, mModel->cropSize().height());
    // Here the output follows only while it equals the crop, whatever the resolution box says.
    // With both at 1920 x 1080, a new width of 1800 makes both 1800 x 1080; with an output of 2048
    // x 1152 only the crop changes.
    const bool outputFollows = mModel->outputSize() == mModel->cropSize();
    addPending(QStringLiteral("cropSize"), crop);
    if (outputFollows) {
        // Adding outputSize also makes the change structural, so it goes through the validator.
        addPending(QStringLiteral("outputSize"), crop);
    }
    commitPending();
}

void ClipSettingsPresenter::onCropHeightEdited(int newVal)
{
    if (mModel == nullptr) {
        return;
    }
    const QSize crop(mModel->cropSize().width(), newVal);
    // Same rule as for the width: the comparison uses the sizes before the edit.
    const bool outputFollows = mModel->outputSize() == mModel->cropSize();
    addPending(QStringLiteral("cropSize"), crop);
    if (outputFollows) {
        addPending(QStringLiteral("outputSize"), crop);
    }
    commitPending();
}

void ClipSettingsPresenter::onCropOffsetXEdited(int newVal)
{
    if (mModel == nullptr) {
        return;
    }
    // The model holds the offset as one point, so the coordinate that was not edited is carried
    // over.
    addPending(QStringLiteral("cropOffset"), QPoint(newVal, mModel->cropOffset().y()));
    commitPending();
}

void ClipSettingsPresenter::onCropOffsetYEdited(int newVal)
{
    if (mModel == nullptr) {
        return;
    }
    addPending(QStringLiteral("cropOffset"), QPoint(mModel->cropOffset().x(), newVal));
    commitPending();
}

void ClipSettingsPresenter::onOutputResolutionEdited(ClipEnums::OutputResolution newVal)
{
    // NOVALUE is an empty selection, not a choice by the user.
    if (mModel == nullptr || newVal == OutputResolution::NOVALUE) {
        return;
    }
    QSize size;
    if (newVal == OutputResolution::AS_INPUT) {
        // Uses the model's crop and squeeze as they are now. From here on, crop and squeeze edits
        // recalculate the output size until another resolution is picked.
        size = outputSizeForInput(mModel->cropSize(), mModel->lensSqueeze());
        mOutputFollowsInput = true;
    } else {
        // CUSTOM has no size of its own and gives 0 x 0, which leads past the first branch below.
        size = ClipSettingsOutputSizes::fixedSize(newVal);
        mOutputFollowsInput = false;
    }
    // Only a usable size that differs from the present one becomes an edit, so picking the current
    // size leaves no empty step on the undo stack. After the edit, selectOutputResolution works
    // out the shown choice.
    if (size.width() >= 1 && size.height() >= 1 && size != mModel->outputSize()) {
        addPending(QStringLiteral("outputSize"), size);
        commitPending();
    } else if (size == mModel->outputSize()) {
        // No change is applied in this case, so nothing else would record the choice, and a later
        // list rebuild would bring back the old one.
        mShownResolution = newVal;
        if (mView != nullptr) {
            mView->setOutputSizeEditable(false);
        }
    } else if (newVal == OutputResolution::CUSTOM) {
        // CUSTOM keeps the present output size and just opens the fields for typing.
        mShownResolution = newVal;
        if (mView != nullptr) {
            mView->setOutputSizeEditable(true);
        }
    }
}

void ClipSettingsPresenter::onOutputWidthEdited(int newVal)
{
    if (mModel == nullptr) {
        return;
    }
    // The height comes from the model, as both form one property. A size outside the limits can be
    // refused, and reportFailure then shows the old one again.
    addPending(QStringLiteral("outputSize"), QSize(newVal, mModel->outputSize().height()));
    commitPending();
}

void ClipSettingsPresenter::onOutputHeightEdited(int newVal)
{
    if (mModel == nullptr) {
        return;
    }
    addPending(QStringLiteral("outputSize"), QSize(mModel->outputSize().width(), newVal));
    commitPending();
}

void ClipSettingsPresenter::onSharpnessEdited(double newVal)
{
    addPending(QStringLiteral("sharpness"), QVariant::fromValue(std::optional<float>(static_cast<float>(newVal))));
    commitPending();
}

void ClipSettingsPresenter::onDetailEdited(double newVal)
{
    addPending(QStringLiteral("detail"), QVariant::fromValue(std::optional<float>(static_cast<float>(newVal))));
    commitPending();
}

void ClipSettingsPresenter::onLensSqueezeEdited(double newVal)
{
    if (mModel == nullptr) {
        return;
    }
    // 0.0 is the view's "no choice" (and the reset value of a clip without a squeeze): no squeeze.
    const std::optional<float> squeeze
        = newVal != 0.0 ? std::optional<float>(static_cast<float>(newVal)) : std::optional<float>();
    // Added before outputSize so that the undo step is named after the squeeze.
    addPending(QStringLiteral("lensSqueeze"), QVariant::fromValue(squeeze));
    if (mOutputFollowsInput) {
        // The new squeeze is passed along because the model still has the old one. For a 4096 x
        // 2160 crop, a squeeze ratio of 2 and a correction of 1 give 4096 x 1080.
        addPending(QStringLiteral("outputSize"), outputSizeForInput(mModel->cropSize(), squeeze));
    }
    commitPending();
}

void ClipSettingsPresenter::onFitAspectEdited(ClipEnums::FitAspect newVal)
{
    addPending(QStringLiteral("fitAspect"), QVariant::fromValue(newVal));
    commitPending();
}

// Model to view.

void ClipSettingsPresenter::onExposureChanged(std::optional<int> newVal)
{
    // The handlers of this group run in two ways: as slots when a single property changes, and
    // directly from showModel with the current values.
    if (mView != nullptr) {
        mView->setExposure(newVal);
    }
}

void ClipSettingsPresenter::onWhiteBalanceChanged(std::optional<int> newVal)
{
    if (mView != nullptr) {
        mView->setWhiteBalance(newVal);
    }
}

void ClipSettingsPresenter::onTintChanged(std::optional<float> newVal)
{
    if (mView != nullptr) {
        mView->setTint(newVal);
    }
}

void ClipSettingsPresenter::onOrientationChanged(ClipEnums::Orientation newVal)
{
    if (mView != nullptr) {
        mView->setOrientation(newVal);
    }
}

void ClipSettingsPresenter::onNoiseReductionChanged(std::optional<bool> newVal)
{
    if (mView == nullptr) {
        return;
    }
    mView->setNoiseReduction(newVal);
    // An empty value says neither on nor off, so the uvnr control keeps its present state.
    if (newVal) {
        mView->setUvnrEnabled(*newVal);
    }
}

void ClipSettingsPresenter::onUvnrChanged(std::optional<float> newVal)
{
    if (mView != nullptr) {
        mView->setUvnr(newVal);
    }
}

void ClipSettingsPresenter::onTonraChanged(ClipEnums::Tonra newVal)
{
    if (mView != nullptr) {
        mView->setTonra(newVal);
    }
    // Sent even without a view, as other listeners may depend on it. During showModel the signal
    // is blocked.
    emit tonraChanged(newVal);
}

void ClipSettingsPresenter::onDebayerChanged(ClipEnums::Debayer newVal)
{
    if (mView != nullptr) {
        mView->setDebayer(newVal);
    }
}

void ClipSettingsPresenter::onFineTuningRedChanged(std::optional<int> newVal)
{
    if (mView != nullptr) {
        mView->setFineTuningRed(newVal);
    }
}

void ClipSettingsPresenter::onFineTuningGreenChanged(std::optional<int> newVal)
{
    if (mView != nullptr) {
        mView->setFineTuningGreen(newVal);
    }
}

void ClipSettingsPresenter::onFineTuningBlueChanged(std::optional<int> newVal)
{
    if (mView != nullptr) {
        mView->setFineTuningBlue(newVal);
    }
}

void ClipSettingsPresenter::onInputBinningChanged(ClipEnums::InputBinning newVal)
{
    if (mView != nullptr) {
        mView->setInputBinning(newVal);
    }
}

void ClipSettingsPresenter::onProxyModeChanged(ClipEnums::ProxyMode newVal)
{
    if (mView != nullptr) {
        mView->setProxyMode(newVal);
    }
}

void ClipSettingsPresenter::onInputCropChanged(const QString& newVal)
{
    if (mView != nullptr) {
        mView->setInputCrop(newVal);
    }
}

void ClipSettingsPresenter::onCropSizeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        mView->setCropSize(newVal);
    }
}

void ClipSettingsPresenter::onCropOffsetChanged(const QPoint& newVal)
{
    if (mView != nullptr) {
        // Wrapped in a QVariant because the view takes an empty one as "no offset", as
        // showNoClipMessage uses it.
        mView->setCropOffset(QVariant(newVal));
    }
}

void ClipSettingsPresenter::onCropAspectRatioChanged(double newVal)
{
    if (mView != nullptr) {
        mView->setInputAspectRatio(ratioText(newVal));
    }
}

void ClipSettingsPresenter::onOutputSizeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        mView->setOutputSize(newVal);
    }
}

void ClipSettingsPresenter::onOutputAspectRatioChanged(double newVal)
{
    if (mView != nullptr) {
        mView->setOutputAspectRatio(ratioText(newVal));
    }
}

void ClipSettingsPresenter::onLensSqueezeChanged(std::optional<float> newVal)
{
    if (mView != nullptr) {
        // The view has no empty value for the squeeze; 0.0 takes its place, and
        // onLensSqueezeEdited maps it back.
        mView->setLensSqueeze(static_cast<double>(newVal.value_or(0.0f)));
    }
}

void ClipSettingsPresenter::onFitAspectChanged(ClipEnums::FitAspect newVal)
{
    if (mView != nullptr) {
        mView->setFitAspect(newVal);
    }
    // The fit aspect goes into the validator's probes, so the presets on offer may differ after a
    // change.
    updateOutputResolutionOptions();
}

void ClipSettingsPresenter::onSharpnessChanged(std::optional<float> newVal)
{
    if (mView != nullptr) {
        mView->setSharpness(newVal);
    }
}

void ClipSettingsPresenter::onDetailChanged(std::optional<float> newVal)
{
    if (mView != nullptr) {
        mView->setDetail(newVal);
    }
}

// Constraints to view.

void ClipSettingsPresenter::onMinOutputSizeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        mView->setMinOutputSize(newVal);
    }
}

void ClipSettingsPresenter::onMaxOutputSizeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        mView->setMaxOutputSize(newVal);
    }
    // Presets are offered only within the output limits, so a new maximum can add or remove some.
    updateOutputResolutionOptions();
}

void ClipSettingsPresenter::onUvnrRangeChanged(const QSizeF& newVal)
{
    if (mView != nullptr) {
        // The QSizeF serves as a pair of bounds and not as a size: width is the lower end and
        // height the upper. 0 x 5 means a range from 0 to 5.
        mView->setUvnrRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onSharpnessRangeChanged(const QSizeF& newVal)
{
    if (mView != nullptr) {
        mView->setSharpnessRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onDetailRangeChanged(const QSizeF& newVal)
{
    if (mView != nullptr) {
        mView->setDetailRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onTintRangeChanged(const QSizeF& newVal)
{
    if (mView != nullptr) {
        mView->setTintRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onExposureRangeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        // The same convention with integers: QSize(160, 6400) means 160 to 6400.
        mView->setExposureRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onWhiteBalanceRangeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        mView->setWhiteBalanceRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onFineTuningRedRangeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        // The constructor sets no starting range for the three fine tuning controls, so their
        // limits come from the constraints alone.
        mView->setFineTuningRedRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onFineTuningGreenRangeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        mView->setFineTuningGreenRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onFineTuningBlueRangeChanged(const QSize& newVal)
{
    if (mView != nullptr) {
        mView->setFineTuningBlueRange(newVal.width(), newVal.height());
    }
}

void ClipSettingsPresenter::onTonraOptionsChanged(const QList<ClipEnums::Tonra>& newVal)
{
    if (mView != nullptr) {
        // This list, like those for binning and proxy mode, is not filled by the constructor and
        // first arrives with a clip's constraints.
        mView->setTonraOptions(newVal);
    }
}

void ClipSettingsPresenter::onDebayerOptionsChanged(const QList<ClipEnums::Debayer>& newVal)
{
    if (mView != nullptr) {
        mView->setDebayerOptions(newVal);
    }
}

void ClipSettingsPresenter::onInputBinningOptionsChanged(const QList<ClipEnums::InputBinning>& newVal)
{
    if (mView != nullptr) {
        mView->setInputBinningOptions(newVal);
    }
}

void ClipSettingsPresenter::onProxyModeOptionsChanged(const QList<ClipEnums::ProxyMode>& newVal)
{
    if (mView != nullptr) {
        mView->setProxyModeOptions(newVal);
    }
}

// Fills the crop box with the default names followed by the clip's own. The list is not stored:
// onInputCropEdited searches mInputCropOptions, so names passed from elsewhere would find no size
// there.
void ClipSettingsPresenter::onInputCropOptionsChanged(QList<CropModel> options)
{
    if (mView == nullptr) {
        return;
    }
    // Comes from a QSet, so the order among the default names is not fixed.
    QStringList names = ClipSettingsOptionTexts::defaultInputCropOptions.values();
    for (const CropModel& option : options) {
        // Only the name goes to the view; size and offset are looked up by that name when the user
        // picks it.
        names.append(option.name);
    }
    mView->setInputCropOptions(names);
}
