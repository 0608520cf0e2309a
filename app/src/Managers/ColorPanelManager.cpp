/*
 * Turns colour panel edits into changes on the Ulvo and CCM look sources, and brings the panel
 * back in line when the active look, clip or Tonra changes. Edits go from view signals to a
 * selection field, then to an apply method that loads the source, then to the coordinator, which
 * is told to activate an assembly. The way back runs from coordinator and look manager signals
 * into the model, with refresh rebuilding the slot states from the selection fields. Activation
 * can re-enter these handlers, so mFollowSuppressed and mActivatingAssembly mark changes the panel
 * started itself. The constructor fills the model before any widget exists; init then builds the
 * view and must run before its signals can arrive.
 */
#include "Managers/ColorPanelManager.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Clip/IClipInfo.h"
#include "Core/Look/CcmLookSource.h"
#include "Core/Look/LookModel.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/LookSourceIds.h"
#include "Core/Look/UlvoLookSource.h"
#include "Managers/DroppedLuts.h"
#include "Managers/FlagScope.h"
#include "Managers/LookManager.h"
#include "Managers/LookOperatorQueries.h"
#include "Presentation/ColorPanel/CdlTabWidget.h"
#include "Presentation/ColorPanel/CmtRules.h"
#include "Presentation/ColorPanel/CmtTabWidget.h"
#include "Presentation/ColorPanel/ColorPanelDockWidget.h"
#include "Presentation/ColorPanel/ColorPanelModel.h"
#include "Presentation/ColorPanel/ColorPanelPresenter.h"
#include "Presentation/ColorPanel/ColorPanelStateBuilder.h"
#include "Presentation/ColorPanel/ColorPanelView.h"
#include "Presentation/ColorPanel/CustomCmtTabWidget.h"
#include "Presentation/ColorPanel/DrtTabWidget.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/LookInfo/LookInfoController.h"
#include "Utils/AppPaths.h"
#include "Utils/FileDialogs.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

using namespace DalvQt::Types;
using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::Lut3d;
using DalvQt::Look::ILookSource;
using DroppedLuts::dropAreaTargetColorSpace;
using DroppedLuts::loadDroppedLut;
using DroppedLuts::lutSlotInput;
using DroppedLuts::selectedAttachment;
using LookOperatorQueries::firstCdl;
using LookOperatorQueries::firstLut3d;
using LookOperatorQueries::hasCustomDrt;
namespace LookUtils = DalvQt::LookDescriptorUtils;
namespace Panel = DalvQt::ColorPanel;

namespace {

// The selection fields hold either one of these fixed ids or the id of a coordinator source, in
// the same string. A source registered under a fixed id such as "none" would be taken for the
// fixed choice.
const QString kColorPanel = QStringLiteral("color-panel");
const QString kFile = QStringLiteral("file");
// Serves as a key in mSourceFiles for the active clip's path, and lets cdlDescription tell a clip
// from a look file. As a CDL selection it gets no special branch and is looked up like other
// source ids.
const QString kClip = QStringLiteral("clip");
const QString kUlvoDefault = QStringLiteral("ulvo-default");
const QString kDroppedLut = QStringLiteral("3d-lut");
const QString kNone = QStringLiteral("none");
// Unlike the slot choices above, this is handed to the coordinator as a source id, so it must
// match the id under which the Ulvo assembly is registered.
const QString kUlvoAssembly = QStringLiteral("ulvo-assembly");

// Meant for LUT slot selections: it rules out the three fixed LUT choices and nothing else. The
// CDL ids "color-panel", "file" and "clip" would pass as source ids here.
bool isSourceId(const QString& id)
{
    return id != kNone && id != kDroppedLut && id != kUlvoDefault;
}

// Gives the input description written into exported CDL files. Tonra4 and Tonra3 have their own
// wording; other values, including an undefined colour space, get the general one.
QString tonraInputDescription(ColorSpace tonra)
{
    if (tonra == Tonra_WideGamut_V4)
        return QStringLiteral("ASC CDL Parameters to be applied to Tonra4 data");
    if (tonra == Tonra_WideGamut_V3)
        return QStringLiteral("ASC CDL Parameters to be applied to Tonra3 data");
    return QStringLiteral("ASC CDL Parameters to be applied to Tonra data");
}

} // namespace

ColorPanelManager::ColorPanelManager(
    LookManager* lookManager, const LookSources& sources, QObject* parent, LookExportServices services)
    : QObject(parent)
    , mLookManager(lookManager)
    , mSources(sources)
    , mServices(std::move(services))
    , mModel(new ColorPanelModel(this))
    , mLookInfo(new LookInfoController(this))
{
    if (mLookManager != nullptr)
        connect(mLookManager, &LookManager::lookModelUpdated, this, &ColorPanelManager::onLookModelUpdated);
    if (auto* coordinator = mSources.coordinator) {
        connect(coordinator, &DalvQt::Look::LookSourceCoordinator::sourceListChanged, this, &ColorPanelManager::refresh);
        connect(coordinator, &DalvQt::Look::LookSourceCoordinator::activeSourceChanged, this,
            &ColorPanelManager::onActiveSourceChanged);
        connect(coordinator, &DalvQt::Look::LookSourceCoordinator::activeLookDescriptorChanged, this,
            &ColorPanelManager::onActiveLookDescriptorChanged);
        // The same source can get a different descriptor without activeSourceChanged firing, so
        // the mode is worked out again here. The coordinator is asked for its source because this
        // signal carries just the descriptor.
        connect(coordinator, &DalvQt::Look::LookSourceCoordinator::activeLookDescriptorChanged, this,
            [this] { syncModeToSource(mSources.coordinator ? mSources.coordinator->activeSource() : nullptr); });
        // Runs before init has created the view, so refresh and the drop area getters have to cope
        // with a null mView. The model is filled here and can be handed to the presenter later.
        refresh();
    }
}

ColorPanelManager::~ColorPanelManager() = default;

ColorPanelView* ColorPanelManager::view() const
{
    return mView;
}

ColorPanelDockWidget* ColorPanelManager::dock() const
{
    return mDock;
}

void ColorPanelManager::init(QWidget* mainWindow)
{
    // A second call must not build another view and dock or connect the signals twice, since each
    // edit would then be handled twice.
    if (mInitialised)
        return;
    mMainWindow = mainWindow;
    mView = new ColorPanelView(mainWindow);
    mView->setObjectName(QStringLiteral("ColorPanel"));
    mDock = new ColorPanelDockWidget(QObject::tr("Color"), mView, mainWindow);
    mDock->setObjectName(QStringLiteral("ColorPanelDock"));
    mPresenter = new ColorPanelPresenter(mView, mModel, this);

    ColorPanelView* view = mView;
    connect(view, &ColorPanelView::cdlEdited, this, &ColorPanelManager::onCdlEdited);
    connect(view, &ColorPanelView::cdlSourcePicked, this, &ColorPanelManager::onCdlSourcePicked);
    connect(view, &ColorPanelView::importCdlRequested, this, &ColorPanelManager::onImportCdlRequested);
    connect(view, &ColorPanelView::exportCdlRequested, this, &ColorPanelManager::onExportCdlRequested);
    connect(view, &ColorPanelView::lookInfoRequested, mLookInfo, &LookInfoController::show);
    connect(view, &ColorPanelView::exportLookRequested, this, &ColorPanelManager::onExportLookRequested);
    connect(view, &ColorPanelView::export3dLutRequested, this, &ColorPanelManager::onExport3dLutRequested);
    connect(view, &ColorPanelView::ulvoCmtSourcePicked, this, &ColorPanelManager::onUlvoCmtSourcePicked);
    connect(view, &ColorPanelView::customCmtSourcePicked, this, &ColorPanelManager::onCustomCmtSourcePicked);
    connect(view, &ColorPanelView::drtSdrSourcePicked, this, &ColorPanelManager::onDrtSdrSourcePicked);
    connect(view, &ColorPanelView::drtHdrSourcePicked, this, &ColorPanelManager::onDrtHdrSourcePicked);
    connect(view, &ColorPanelView::ulvoCmtIntensityEdited, this, &ColorPanelManager::onUlvoCmtIntensityEdited);
    connect(view, &ColorPanelView::modeChanged, this, &ColorPanelManager::onModeChanged);
    // The drop areas belong to tabs of the view, so they can be connected only after the view has
    // been created. A tab without a drop area is skipped.
    if (DropAreaWidget* area = cmtDropArea())
        connect(area, &DropAreaWidget::dropModelChanged, this, &ColorPanelManager::onCmtLutDropChanged);
    if (DropAreaWidget* area = customCmtDropArea())
        connect(area, &DropAreaWidget::dropModelChanged, this, &ColorPanelManager::onCustomCmtLutDropChanged);
    if (DropAreaWidget* area = drtSdrDropArea())
        connect(area, &DropAreaWidget::dropModelChanged, this, &ColorPanelManager::onDrtSdrLutDropChanged);
    if (DropAreaWidget* area = drtHdrDropArea())
        connect(area, &DropAreaWidget::dropModelChanged, this, &ColorPanelManager::onDrtHdrLutDropChanged);

    mLookInfo->init(mainWindow);
    mInitialised = true;
}

// ---- Small tools --------------------------------------------------------------------------------

ILookSource* ColorPanelManager::sourceById(const QString& id) const
{
    // A linear search; the first source with a matching id wins. Null covers both a missing
    // coordinator and an unknown id, and callers treat the two alike. The pointer belongs to the
    // coordinator's list, not to the caller.
    if (mSources.coordinator == nullptr)
        return nullptr;
    for (ILookSource* source : mSources.coordinator->sources()) {
        if (source->id() == id)
            return source;
    }
    return nullptr;
}

// Returns the active look when it comes from an ordinary source, and null when an assembly is
// active. That makes adoption a one-time step: once the panel has activated its own assembly,
// later edits find nothing to adopt and keep the parts already chosen. The id is written only when
// a look is returned, so callers must test the result before using it.
std::shared_ptr<const LookDescriptor> ColorPanelManager::activePlainLook(QString* id) const
{
    if (mSources.coordinator == nullptr)
        return nullptr;
    ILookSource* active = mSources.coordinator->activeSource();
    if (active == nullptr || DalvQt::Look::isAssemblyId(active->id()))
        return nullptr;
    auto look = active->descriptor();
    if (look && id != nullptr)
        *id = active->id();
    return look;
}

// Null until both the view and its tab exist. Callers have to accept that, as refresh passes the
// result straight on during construction. The three getters below follow the same rule.
DropAreaWidget* ColorPanelManager::cmtDropArea() const
{
    return mView && mView->cmtTab() ? mView->cmtTab()->lutDropArea() : nullptr;
}

DropAreaWidget* ColorPanelManager::customCmtDropArea() const
{
    return mView && mView->customCmtTab() ? mView->customCmtTab()->lutDropArea() : nullptr;
}

DropAreaWidget* ColorPanelManager::drtSdrDropArea() const
{
    return mView && mView->drtTab() ? mView->drtTab()->sdrLutDropArea() : nullptr;
}

DropAreaWidget* ColorPanelManager::drtHdrDropArea() const
{
    return mView && mView->drtTab() ? mView->drtTab()->hdrLutDropArea() : nullptr;
}

// The colour space the Ulvo source's look takes as input. Without that source or its descriptor
// the answer is Tonra4, so callers get a usable space even before a look is loaded.
ColorSpace ColorPanelManager::ulvoWorkingColorSpace() const
{
    const auto look = mSources.ulvoLookSource ? mSources.ulvoLookSource->descriptor() : nullptr;
    return look ? DalvQt::toDalvQtColorSpace(look->sourceColorSpace) : Tonra_WideGamut_V4;
}

void ColorPanelManager::activateAssembly()
{
    if (mSources.coordinator == nullptr)
        return;
    // While this flag is set, syncModeToSource ignores assembly ids. In Custom mode with an
    // incomplete CCM source, the activated id may not be a CCM assembly; without the flag that
    // would switch the panel back to Ulvo while the user is still filling in the custom parts.
    const FlagScope activating(mActivatingAssembly);
    const bool ccmComplete = mSources.ccmLookSource != nullptr && mSources.ccmLookSource->isAvailable();
    mSources.coordinator->setActiveSource(DalvQt::Look::assemblyIdFor(mMode, ccmComplete));
}

// ---- Refreshing the panel -------------------------------------------------------------------------

void ColorPanelManager::refresh()
{
    // Can be called at any time and as often as needed: it gathers the sources, selections and
    // drop areas into one context, lets buildColorPanelState derive the slot states and stores
    // those in the model. It does not change the selection fields or the look sources.
    if (mSources.coordinator == nullptr || mModel == nullptr)
        return;
    Panel::ColorPanelContext context;
    for (ILookSource* source : mSources.coordinator->sources()) {
        // Assemblies are the panel's own output, so offering them as inputs would let a slot
        // choose the result it helps to build.
        if (DalvQt::Look::isAssemblyId(source->id()))
            continue;
        Panel::LookSourceInfo info;
        info.id = source->id();
        info.displayName = source->displayName();
        if (const auto look = source->descriptor()) {
            info.hasDescriptor = true;
            info.hasLut3d = firstLut3d(*look) != nullptr;
            info.hasCustomDrt = hasCustomDrt(*look);
        }
        context.sources.append(info);
    }
    context.cdlSelection = mCdlSelection;
    context.ulvoCmtSelection = mUlvoCmtSelection;
    context.customCmtSelection = mCustomCmtSelection;
    context.drtSdrSelection = mDrtSdrSelection;
    context.drtHdrSelection = mDrtHdrSelection;
    QString activeId;
    if (const auto look = activePlainLook(&activeId)) {
        context.activeSourceId = activeId;
        context.activeHasLut3d = firstLut3d(*look) != nullptr;
        context.activeHasCustomDrt = hasCustomDrt(*look);
    }
    context.cdlFileLoaded = mImportedCdl.has_value();
    // The file name is looked up by the current CDL selection. Selections without a stored path,
    // such as "color-panel", give an empty name.
    const auto cdlFile = mSourceFiles.constFind(mCdlSelection);
    context.cdlFileName = cdlFile != mSourceFiles.constEnd() ? QFileInfo(*cdlFile).fileName() : QString();
    context.workingColorSpace = ulvoWorkingColorSpace();
    // With no active clip there is no data to process, so the processing space is undefined even
    // though the working space still has its Tonra4 fallback. The CMT tab's target options follow
    // this value and are set before the drop area is read below.
    context.processingColorSpace = mActiveClip ? context.workingColorSpace : CS_Undefined;
    if (mView && mView->cmtTab())
        mView->cmtTab()->setTargetColorSpaceOptions(context.processingColorSpace);
    context.ulvoCmtLut = lutSlotInput(cmtDropArea());
    context.customCmtLut = lutSlotInput(customCmtDropArea());
    context.drtSdrLut = lutSlotInput(drtSdrDropArea());
    context.drtHdrLut = lutSlotInput(drtHdrDropArea());

    Panel::ColorPanelState state = Panel::buildColorPanelState(context);
    // The context carries no CDL numbers, so the built state has none of the current ones. Copying
    // them from the model keeps a refresh from wiping the values the user sees.
    state.cdl.cdl = mModel->cdl();
    mModel->setCdlState(state.cdl);
    mModel->setUlvoCmtIntensityEnabled(state.ulvoCmtIntensityEnabled);
    mModel->setUlvoCmtLutSlot(state.ulvoCmt);
    mModel->setCustomCmtLutSlot(state.customCmt);
    mModel->setDrtSdrLutSlot(state.drtSdr);
    mModel->setDrtHdrLutSlot(state.drtHdr);
}

// ---- Following the active look --------------------------------------------------------------------

void ColorPanelManager::onLookModelUpdated(const LookModel* lookModel)
{
    // No look (another clip, or one without looks): the previous clip's values must not stay.
    if (lookModel == nullptr) {
        mModel->setCdl(Panel::identityCdl());
        return;
    }
    // The descriptor can be missing even when the model exists, and a look may have no CDL. Both
    // cases show the identity CDL instead of the numbers of the previous look.
    const std::shared_ptr<const LookDescriptor> look = lookModel->lookDescriptor();
    std::optional<Cdl> cdl = look ? firstCdl(*look) : std::nullopt;
    mModel->setCdl(cdl.value_or(Panel::identityCdl()));
    mLookInfo->setLook(lookModel->targetColorSpaceModel(), look);
}

// Makes the CDL selection follow the active source: an assembly counts as the panel's own values,
// another source is named by its id. A null source leaves the selection as it was. During an
// adoption or slot change mFollowSuppressed holds this back, so picking a LUT does not alter the
// CDL choice.
void ColorPanelManager::onActiveSourceChanged(ILookSource* source)
{
    if (source != nullptr && !mFollowSuppressed)
        mCdlSelection = DalvQt::Look::isAssemblyId(source->id()) ? kColorPanel : source->id();
    if (source != nullptr)
        syncModeToSource(source);
    refresh();
}

void ColorPanelManager::onActiveLookDescriptorChanged(std::shared_ptr<const LookDescriptor> look)
{
    const Lut3d* lut = look ? firstLut3d(*look) : nullptr;
    // The slider and the source treat a missing intensity differently. The slider shows 1.0, while
    // the Ulvo source receives the empty optional, so "not given" stays distinct from an explicit
    // 1.0.
    const std::optional<float> intensity = lut ? lut->lutIntensity : std::nullopt;
    mModel->setUlvoCmtIntensity(intensity ? static_cast<double>(*intensity) : 1.0);
    if (mSources.ulvoLookSource != nullptr)
        mSources.ulvoLookSource->setIntensity(intensity);
}

// Derives the panel mode from a source. Assemblies decide by their id, plain looks by their type:
// Qvk4c means Custom, the remaining accepted types mean Ulvo. A look without a descriptor, a bare
// colour space transform or an unknown type says nothing about the mode, so the current one stays.
void ColorPanelManager::syncModeToSource(ILookSource* source)
{
    if (source == nullptr)
        return;
    ColorPanelMode mode = mMode;
    if (DalvQt::Look::isAssemblyId(source->id())) {
        if (mActivatingAssembly)
            return;
        mode = DalvQt::Look::isCcmAssemblyId(source->id()) ? Custom : Ulvo;
    } else {
        const auto look = source->descriptor();
        if (!look)
            return;
        const LookType type = LookUtils::lookType(*look);
        if (type == UlvoColorSpaceTransform || type == Unknown)
            return;
        mode = type == Qvk4c ? Custom : Ulvo;
    }
    // Stops here when nothing changes, so the view is not told to set the mode it already shows.
    if (mode == mMode)
        return;
    mMode = mode;
    mModel->setMode(mode);
    if (mView)
        mView->setMode(mode);
}

// Records the user's choice without touching the active source. The new mode takes effect on the
// image at the next edit, when applyCdl or activateAssembly reads mMode.
void ColorPanelManager::onModeChanged(ColorPanelMode mode)
{
    mMode = mode;
    mModel->setMode(mode);
}

// ---- Clip, Tonra and library events ---------------------------------------------------------------

void ColorPanelManager::onActiveClipInfoChanged(const IClipInfo* activeClipInfo)
{
    // The pointer is stored, not the clip. Code here uses the stored pointer just as a test for
    // whether a clip is active; without one the path entry becomes empty, which cdlDescription
    // reads as no file.
    mActiveClip = activeClipInfo;
    mSourceFiles.insert(kClip, activeClipInfo != nullptr ? activeClipInfo->clipPath() : QString());
    mLookInfo->setClipInfo(activeClipInfo);
    refresh();
}

// Only remembers which file belongs to the library id, for file names in the panel and in exported
// CDLs. It does not select or activate the look.
void ColorPanelManager::onLibraryLookSelected(QString libraryId, QString filePath)
{
    mSourceFiles.insert(libraryId, filePath);
    refresh();
}

void ColorPanelManager::onLibraryLookDeselected()
{
    // The selection and the source's LUT are reset together; changing one alone would make the
    // panel name a LUT that is not the one in use. The active source is left alone.
    mUlvoCmtSelection = kUlvoDefault;
    if (mSources.ulvoLookSource != nullptr)
        mSources.ulvoLookSource->resetToDefaultLut();
    refresh();
}

void ColorPanelManager::onTonraChanged(ColorSpace tonra)
{
    mTonra = tonra;
    // The dropped file goes first because a new Tonra can change whether its LUT fits. If the drop
    // area no longer offers a usable file, a dropped selection falls back to the default here, and
    // the check below then has nothing to do.
    syncDropSelection(mUlvoCmtSelection, cmtDropArea(), true, kUlvoDefault, &ColorPanelManager::applyUlvoCmtSelection);
    if (isSourceId(mUlvoCmtSelection)) {
        const ILookSource* source = sourceById(mUlvoCmtSelection);
        const auto look = source ? source->descriptor() : nullptr;
        // A LUT made for one Tonra gives wrong colours on another. With a Tonra4 look selected and
        // the clip changing to Tonra3, the two spaces differ, so the slot returns to the default
        // LUT. A source that has vanished or lost its descriptor is handled the same way.
        if (!look || DalvQt::toDalvQtColorSpace(look->sourceColorSpace) != tonra) {
            mUlvoCmtSelection = kUlvoDefault;
            applyUlvoCmtSelection();
        }
    }
    refresh();
    if (mSources.ulvoLookSource != nullptr) {
        // Intensity is applied for Tonra4 only. A slider at 0.5 is passed on as 0.5 for Tonra4;
        // for other values the source gets no intensity and the slider goes to 1.0 below, so the
        // two agree.
        mSources.ulvoLookSource->setIntensity(tonra == Tonra_WideGamut_V4
                ? std::optional<float>(static_cast<float>(mModel->ulvoCmtIntensity()))
                : std::nullopt);
    }
    if (tonra != Tonra_WideGamut_V4)
        mModel->setUlvoCmtIntensity(1.0);
}

// ---- CDL ------------------------------------------------------------------------------------------

void ColorPanelManager::applyCdl(const Cdl& cdl)
{
    if (mSources.coordinator == nullptr)
        return;
    auto* ulvo = mSources.ulvoLookSource;
    auto* ccm = mSources.ccmLookSource;
    if (mMode == Custom) {
        // A complete CCM source supplies the Custom result alone. While it is incomplete both
        // sources take the CDL, so the values are present on the Ulvo side now and already in
        // place on the CCM side once its remaining parts are chosen.
        if (ccm != nullptr && ccm->isAvailable()) {
            ccm->setCdl(cdl);
        } else {
            if (ulvo != nullptr)
                ulvo->setCdl(cdl);
            if (ccm != nullptr)
                ccm->setCdl(cdl);
        }
    } else if (ulvo != nullptr) {
        ulvo->setCdl(cdl);
    }
    activateAssembly();
}

void ColorPanelManager::onCdlEdited(const Cdl& cdl)
{
    // Adoption comes first because it copies the active look's parts, in Custom mode its CDL too,
    // into the sources. Run after applyCdl, it would overwrite the edit. The two calls serve
    // opposite modes, as each checks mMode before acting.
    adoptActiveCustomLook();
    adoptActiveLut();
    mCdlSelection = kColorPanel;
    applyCdl(cdl);
    refresh();
}

void ColorPanelManager::onCdlSourcePicked(const QString& id)
{
    if (id == kColorPanel) {
        applyCdl(mModel->cdl());
        mCdlSelection = kColorPanel;
        refresh();
        return;
    }
    if (id == kFile) {
        if (!mImportedCdl)
            return;
        onCdlEdited(*mImportedCdl);
        // onCdlEdited has just set the selection to "color-panel", so the file choice must be
        // restored afterwards, followed by a second refresh to show it.
        mCdlSelection = kFile;
        refresh();
        return;
    }
    if (const ILookSource* source = sourceById(id)) {
        if (const auto look = source->descriptor()) {
            // A source without a CDL is still selected below, but the values in use stay as they
            // are.
            if (const auto cdl = firstCdl(*look))
                applyCdl(*cdl);
        }
    }
    // Set after applyCdl on purpose: activating the assembly can reach onActiveSourceChanged,
    // which would replace the picked id with "color-panel".
    mCdlSelection = id;
    refresh();
}

void ColorPanelManager::onImportCdlRequested()
{
    if (!mServices.readCdl)
        return;
    const QString path = FileDialogs::getOpenFileName(mView, tr("Import CDL"), tr("ASC CDL files (*.cdl *.cc)"));
    if (path.isEmpty())
        return;
    importCdl(path);
}

void ColorPanelManager::importCdl(const QString& path)
{
    if (!mServices.readCdl)
        return;
    QString reason;
    std::optional<Cdl> cdl = mServices.readCdl(path, &reason);
    if (!cdl) {
        // Nothing changes; the user learns why.
        const QString name = QFileInfo(path).fileName();
        CustomMessageBox::critical(mView, tr("Import CDL"),
            reason.isEmpty() ? tr("\"%1\" could not be imported.").arg(name)
                             : tr("\"%1\" could not be imported: %2").arg(name, reason));
        return;
    }
    // Kept so that the file entry can be picked again later without reading the file. A failed
    // import returns before this point, leaving an earlier import usable.
    mImportedCdl = *cdl;
    mSourceFiles.insert(kFile, path);
    onCdlEdited(*mImportedCdl);
    mCdlSelection = kFile;
    refresh();
}

// ---- Adopting the active look ---------------------------------------------------------------------

void ColorPanelManager::adoptActiveCustomLook()
{
    // Takes over the active plain look as the starting point for a custom edit, so that changing
    // one part keeps the others. Example: look A with a LUT and a custom DRT is active and the
    // user picks source B for SDR. The selections first become A, A and A, then the caller sets
    // SDR to B, leaving the CMT and HDR parts from A. Callers must therefore adopt before they
    // store their own choice.
    if (mMode != Custom || mSources.ccmLookSource == nullptr || mSources.coordinator == nullptr)
        return;
    const FlagScope suppressed(mFollowSuppressed);
    QString id;
    const auto look = activePlainLook(&id);
    // When the CCM source cannot load the look, the selections stay untouched, so they keep
    // describing what that source holds.
    if (!look || !mSources.ccmLookSource->loadFromLook(*look))
        return;
    if (const auto cdl = firstCdl(*look))
        mSources.ccmLookSource->setCdl(*cdl);
    mDrtSdrSelection = id;
    mDrtHdrSelection = id;
    // The CMT slot names the look only if it brings a LUT; otherwise it shows "none" instead of a
    // source that contributes nothing.
    mCustomCmtSelection = firstLut3d(*look) ? id : kNone;
}

// The Ulvo counterpart: keeps the active look's 3D LUT when the user edits something else, by
// selecting that look in the CMT slot. Looks without a LUT are left alone, and so is the current
// slot choice.
void ColorPanelManager::adoptActiveLut()
{
    if (mMode != Ulvo || mSources.ulvoLookSource == nullptr || mSources.coordinator == nullptr)
        return;
    QString id;
    const auto look = activePlainLook(&id);
    if (!look || !firstLut3d(*look))
        return;
    mUlvoCmtSelection = id;
    applyUlvoCmtSelection();
}

// ---- The CMT of Ulvo mode -------------------------------------------------------------------------

void ColorPanelManager::applyUlvoCmtSelection()
{
    // Brings the Ulvo source in line with mUlvoCmtSelection, which callers must set beforehand. It
    // activates the Ulvo assembly by its id, without mActivatingAssembly, so the mode can follow
    // the activation. "none" changes nothing, and so does a file or source that yields no LUT.
    auto* ulvo = mSources.ulvoLookSource;
    auto* coordinator = mSources.coordinator;
    if (ulvo == nullptr || coordinator == nullptr)
        return;
    const FlagScope suppressed(mFollowSuppressed);
    if (mUlvoCmtSelection == kUlvoDefault) {
        ulvo->resetToDefaultLut();
        coordinator->setActiveSource(kUlvoAssembly);
    } else if (mUlvoCmtSelection == kNone) {
        return;
    } else if (mUlvoCmtSelection == kDroppedLut) {
        DropAreaWidget* area = cmtDropArea();
        const ColorSpace working = ulvoWorkingColorSpace();
        const ColorSpace target = dropAreaTargetColorSpace(area);
        // Without a clip the undefined space is tested in place of the working space. If the LUT
        // does not apply, the selection itself returns to the default, so the panel does not show
        // a file that has no effect. If it applies but cannot be loaded, the selection and the
        // source's LUT stay.
        if (Panel::isCmtLutApplicable(mActiveClip ? working : CS_Undefined, target)) {
            if (const auto lut = loadDroppedLut(area, working, target)) {
                ulvo->setLut3d(*lut, target);
                coordinator->setActiveSource(kUlvoAssembly);
            }
        } else {
            mUlvoCmtSelection = kUlvoDefault;
            ulvo->resetToDefaultLut();
            coordinator->setActiveSource(kUlvoAssembly);
        }
    } else {
        const ILookSource* source = sourceById(mUlvoCmtSelection);
        const auto look = source ? source->descriptor() : nullptr;
        if (const auto lut = look ? LookUtils::findLut3d(*look) : std::nullopt) {
            // The LUT keeps the colour space it ends in; one on the Tonra4 codes keeps the look's display
            // transform.
            const ColorSpace endsIn = LookUtils::lut3dOutputColorSpace(*look);
            // Both conditions are needed for the undefined target. A LUT ending in Tonra4 while
            // the working space is Tonra3 is passed on with Tonra4 as its target, not as
            // undefined.
            ulvo->setLut3d(*lut,
                endsIn == Tonra_WideGamut_V4 && ulvoWorkingColorSpace() == Tonra_WideGamut_V4 ? CS_Undefined : endsIn);
            coordinator->setActiveSource(kUlvoAssembly);
        }
    }
}

void ColorPanelManager::onUlvoCmtSourcePicked(const QString& id)
{
    mUlvoCmtSelection = id;
    // Takes the intensity stored with the picked LUT before the LUT is applied, so the slider does
    // not carry over the previous LUT's value.
    syncIntensityFromSource(id);
    applyUlvoCmtSelection();
    refresh();
}

void ColorPanelManager::syncIntensityFromSource(const QString& id)
{
    if (!isSourceId(id))
        return;
    const ILookSource* source = sourceById(id);
    const auto look = source ? source->descriptor() : nullptr;
    const auto lut = look ? LookUtils::findLut3d(*look) : std::nullopt;
    if (!lut)
        return;
    // A LUT without a stored intensity counts as full strength, 1.0. Fixed choices and sources
    // without a LUT return earlier and leave the slider where it is.
    const float value = lut->lutIntensity.value_or(1.0f);
    if (mSources.ulvoLookSource != nullptr)
        mSources.ulvoLookSource->setIntensity(value);
    mModel->setUlvoCmtIntensity(value);
}

void ColorPanelManager::onUlvoCmtIntensityEdited(double intensity)
{
    const FlagScope suppressed(mFollowSuppressed);
    mModel->setUlvoCmtIntensity(intensity);
    QString id;
    if (const auto look = activePlainLook(&id); look && firstLut3d(*look)) {
        mUlvoCmtSelection = id;
        applyUlvoCmtSelection();
    }
    // Must follow the adoption above. Activating the look's LUT can trigger
    // onActiveLookDescriptorChanged, which puts the LUT's own intensity into the source and model;
    // with 0.5 edited and 1.0 stored, sending the 0.5 afterwards lets the edit win.
    if (mSources.ulvoLookSource != nullptr)
        mSources.ulvoLookSource->setIntensity(static_cast<float>(intensity));
    activateAssembly();
    refresh();
}

// ---- Custom CMT and DRT ---------------------------------------------------------------------------

void ColorPanelManager::applySelection(const QString& id, DropAreaWidget* area, const std::function<void()>& onNone,
    const std::function<void(DropAreaWidget*)>& onFile, const std::function<void(const LookDescriptor&)>& onLook)
{
    // Shared path of the custom slots: picks the callback for the selection and then activates the
    // assembly. This check also protects the callbacks, which use the captured CCM source without
    // testing it.
    if (mSources.ccmLookSource == nullptr)
        return;
    const FlagScope suppressed(mFollowSuppressed);
    if (id == kDroppedLut) {
        // A dropped selection whose file has been removed clears the slot, the same as "none". An
        // id that matches no source, or a source without a descriptor, calls nothing and keeps the
        // slot's content.
        if (area != nullptr && !area->attachments().isEmpty())
            onFile(area);
        else
            onNone();
    } else if (id == kNone) {
        onNone();
    } else if (const ILookSource* source = sourceById(id)) {
        if (const auto look = source->descriptor())
            onLook(*look);
    }
    activateAssembly();
}

void ColorPanelManager::applyCustomCmtSelection()
{
    auto* ccm = mSources.ccmLookSource;
    applySelection(
        mCustomCmtSelection, customCmtDropArea(), [ccm] { ccm->clearCmtLut(); },
        [ccm](DropAreaWidget* area) {
            // A custom CMT works inside Tonra4, so input and output are both fixed to it. That is
            // why this slot needs no target colour space from its drop area.
            if (const auto lut = loadDroppedLut(area, Tonra_WideGamut_V4, Tonra_WideGamut_V4))
                ccm->setCmtLut(*lut);
        },
        [ccm](const LookDescriptor& look) {
            if (const auto lut = LookUtils::findLut3d(look))
                ccm->setCmtLut(*lut);
        });
}

// One implementation for both display ranges; sdr decides which slot of the CCM source is set or
// cleared. The selection and drop area passed in must belong to that same range.
void ColorPanelManager::applyDrtSelection(const QString& selection, DropAreaWidget* area, bool sdr)
{
    auto* ccm = mSources.ccmLookSource;
    const auto set = [ccm, sdr](const DalvLib::Sdk::DrtLut& drt) {
        if (sdr)
            ccm->setDrtSdr(drt);
        else
            ccm->setDrtHdr(drt);
    };
    applySelection(
        selection, area,
        [ccm, sdr] {
            if (sdr)
                ccm->clearDrtSdr();
            else
                ccm->clearDrtHdr();
        },
        [set](DropAreaWidget* dropArea) {
            const ColorSpace target = dropAreaTargetColorSpace(dropArea);
            // The target space is stored along with the LUT, since a DRT leaves Tonra4 and its
            // output space cannot be assumed. A file that fails to load leaves the previous DRT in
            // place.
            if (const auto lut = loadDroppedLut(dropArea, Tonra_WideGamut_V4, target))
                set(DalvLib::Sdk::DrtLut{*lut, DalvQt::toLibraryColorSpace(target)});
        },
        [set, sdr](const LookDescriptor& look) {
            // A look's custom DRT holds both ranges, and just the wanted half is used, so SDR and
            // HDR can come from different looks.
            if (const auto drt = LookUtils::findCustomDrt(look))
                set(sdr ? drt->sdr : drt->hdr);
        });
}

void ColorPanelManager::applyDrtSdrSelection()
{
    applyDrtSelection(mDrtSdrSelection, drtSdrDropArea(), true);
}

void ColorPanelManager::applyDrtHdrSelection()
{
    applyDrtSelection(mDrtHdrSelection, drtHdrDropArea(), false);
}

void ColorPanelManager::onCustomCmtSourcePicked(const QString& id)
{
    // Has to come before the assignment, because adoption writes the custom selections and would
    // overwrite the pick. The two DRT handlers below depend on the same order.
    adoptActiveCustomLook();
    mCustomCmtSelection = id;
    applyCustomCmtSelection();
    refresh();
}

void ColorPanelManager::onDrtSdrSourcePicked(const QString& id)
{
    adoptActiveCustomLook();
    mDrtSdrSelection = id;
    applyDrtSdrSelection();
    refresh();
}

void ColorPanelManager::onDrtHdrSourcePicked(const QString& id)
{
    adoptActiveCustomLook();
    mDrtHdrSelection = id;
    applyDrtHdrSelection();
    refresh();
}

// ---- Dropped LUT files ----------------------------------------------------------------------------

void ColorPanelManager::syncDropSelection(
    QString& selection, DropAreaWidget* area, bool requireTarget, const QString& fallback, Apply apply)
{
    // Common reaction to a changed drop area. selection refers to the member that apply reads, so
    // it must be assigned before apply runs. With requireTarget, a file counts only once its
    // target colour space is known, so a freshly dropped file may wait until the user chooses one.
    if (area == nullptr)
        return;
    if (selectedAttachment(area) && (!requireTarget || dropAreaTargetColorSpace(area) != CS_Undefined)) {
        selection = kDroppedLut;
        (this->*apply)();
        refresh();
        return;
    }
    // The fallback is meant for a slot that was using the dropped file. If the slot points at a
    // source, clearing the drop area only refreshes the panel and does not disturb that choice.
    if (selection == kDroppedLut) {
        selection = fallback;
        (this->*apply)();
    }
    refresh();
}

void ColorPanelManager::onCmtLutDropChanged()
{
    syncDropSelection(mUlvoCmtSelection, cmtDropArea(), true, kUlvoDefault, &ColorPanelManager::applyUlvoCmtSelection);
}

void ColorPanelManager::onCustomCmtLutDropChanged()
{
    adoptActiveCustomLook();
    // No target is required here, as the custom CMT stays in Tonra4. The DRT handlers below do
    // require one, because their output space varies.
    syncDropSelection(mCustomCmtSelection, customCmtDropArea(), false, kNone, &ColorPanelManager::applyCustomCmtSelection);
}

void ColorPanelManager::onDrtSdrLutDropChanged()
{
    adoptActiveCustomLook();
    syncDropSelection(mDrtSdrSelection, drtSdrDropArea(), true, kNone, &ColorPanelManager::applyDrtSdrSelection);
}

void ColorPanelManager::onDrtHdrLutDropChanged()
{
    adoptActiveCustomLook();
    syncDropSelection(mDrtHdrSelection, drtHdrDropArea(), true, kNone, &ColorPanelManager::applyDrtHdrSelection);
}

// ---- Exports --------------------------------------------------------------------------------------

QString ColorPanelManager::cdlDescription() const
{
    // Builds the note on where an exported CDL came from. With "file" selected and a stored path
    // ending in grade.cdl, it gives "Corresponding to CDL File grade.cdl". Values edited in the
    // panel have no file, and an unknown or empty path gives an empty text too.
    if (mCdlSelection == kColorPanel)
        return {};
    const auto found = mSourceFiles.constFind(mCdlSelection);
    if (found == mSourceFiles.constEnd())
        return {};
    const QString fileName = QFileInfo(*found).fileName();
    if (fileName.isEmpty())
        return {};
    const QString kind = mCdlSelection == kClip ? QStringLiteral("Clip")
        : mCdlSelection == kFile                ? QStringLiteral("CDL File")
                                                : QStringLiteral("Look File");
    return QStringLiteral("Corresponding to %1 %2").arg(kind, fileName);
}

void ColorPanelManager::onExportCdlRequested()
{
    if (mModel == nullptr || !mServices.writeCdl)
        return;
    // The dialog itself adds the suffix, so its overwrite question names the file that is written.
    const QString path = FileDialogs::getSaveFileNameWithSuffix(
        mView, tr("Export CDL"), tr("ASC CDL files (*.cdl)"), QStringLiteral(".cdl"), QString());
    if (path.isEmpty())
        return;
    exportCdl(path);
}

void ColorPanelManager::exportCdl(const QString& path)
{
    if (!mServices.writeCdl)
        return;
    // Writes the model's values, which are those on screen, rather than reading them back from a
    // look source.
    if (!mServices.writeCdl(mModel->cdl(), applicationTitle(), cdlDescription(), tonraInputDescription(mTonra), path))
        CustomMessageBox::critical(mView, tr("Export CDL"), tr("Failed to write the CDL file."));
}

// The two kinds of empty result differ. nullopt means the file is too large, and the caller stops
// the export. An empty vector, returned for an empty path or a file that cannot be opened, counts
// as no metadata and the export goes on.
std::optional<std::vector<std::uint8_t>> ColorPanelManager::readFileBytes(const QString& path)
{
    if (path.isEmpty())
        return std::vector<std::uint8_t>{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::vector<std::uint8_t>{};
    // Metadata zips are a few megabytes; a huge file is refused before anything is allocated.
    if (file.size() < 0 || static_cast<std::uint64_t>(file.size()) > kMaxMetadataZipBytes)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void ColorPanelManager::onExportLookRequested()
{
    // The services are checked together before the dialog opens, so the user is not asked for
    // choices that could not be carried out.
    if (mSources.coordinator == nullptr || !mServices.runExportLookDialog || !mServices.lookFileExtension
        || !mServices.exportLook)
        return;
    const std::optional<ExportLookChoice> choice = mServices.runExportLookDialog(mSources.coordinator, mView);
    if (!choice)
        return;
    if (!choice->look) {
        CustomMessageBox::critical(mView, tr("Export Look"), tr("The selected look cannot be exported."));
        return;
    }
    // The look decides the file type, so the extension must be known before the save dialog. It
    // serves as filter, suffix and end of the suggested name, and has to include its dot. An empty
    // one means the look cannot be written.
    const QString extension = mServices.lookFileExtension(*choice->look);
    if (extension.isEmpty()) {
        CustomMessageBox::critical(mView, tr("Export Look"),
            tr("The selected look has no 3D LUT and cannot be exported as an Ulvo look file."));
        return;
    }
    const QString path = FileDialogs::getSaveFileNameWithSuffix(
        mView, tr("Export Look"), tr("Ulvo Look (*%1)").arg(extension), extension, QStringLiteral("MyLook") + extension);
    if (path.isEmpty())
        return;
    std::vector<std::uint8_t> sdr;
    std::vector<std::uint8_t> hdr;
    if (choice->customColorManagementLook) {
        // Both metadata files are read before the export starts, so an oversized second file stops
        // it before any look file is written. For other looks the two vectors stay empty.
        for (const auto& [from, to] : {std::pair{&choice->sdrMetadataPath, &sdr}, std::pair{&choice->hdrMetadataPath, &hdr}}) {
            std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(*from);
            if (!bytes) {
                CustomMessageBox::critical(mView, tr("Export Look"),
                    tr("\"%1\" is too large to be a metadata zip.").arg(QFileInfo(*from).fileName()));
                return;
            }
            *to = std::move(*bytes);
        }
    }
    if (!mServices.exportLook(*choice->look, std::move(sdr), std::move(hdr), path).isSuccess())
        CustomMessageBox::critical(mView, tr("Export Look"), tr("Failed to write the look file."));
}

void ColorPanelManager::onExport3dLutRequested()
{
    if (mSources.coordinator == nullptr || !mServices.runExport3dLutDialog || !mServices.exportCustomColorManagement
        || !mServices.exportTargetColorSpaces)
        return;
    const std::optional<Export3dLutChoice> choice = mServices.runExport3dLutDialog(mSources.coordinator, mView);
    if (!choice)
        return;
    if (!choice->look) {
        CustomMessageBox::critical(mView, tr("Export 3D LUT"), tr("The selected look cannot be exported."));
        return;
    }
    const bool custom = choice->customColorManagementLook;
    // Several results need one container. One target gives a .cube file and two give a .zip, while
    // a custom colour management look is zipped regardless of the count. An empty target list also
    // gives .cube, as it becomes a single target below.
    const bool zip = custom || choice->targetColorSpaces.size() > 1;
    const QString suffix = zip ? QStringLiteral(".zip") : QStringLiteral(".cube");
    const QString filter = zip ? tr("ZIP Archive (*.zip)") : tr("Adobe Cube LUT (*.cube)");
    const QString path = FileDialogs::getSaveFileNameWithSuffix(
        mView, tr("Export 3D LUT"), filter, suffix, choice->defaultFileName);
    if (path.isEmpty())
        return;
    const DalvQt::Result result = [&] {
        if (custom) {
            return mServices.exportCustomColorManagement(*choice->look, choice->includeCdl, path,
                choice->includeSdrMetadata, choice->includeHdrMetadata, choice->customLuts);
        }
        std::vector<DalvLib::Sdk::ColorSpace> targets;
        for (const ColorSpace target : choice->targetColorSpaces)
            targets.push_back(DalvQt::toLibraryColorSpace(target));
        // With no target chosen, the look's own target space is used, so the export receives at
        // least one.
        if (targets.empty())
            targets.push_back(choice->look->targetColorSpace);
        return mServices.exportTargetColorSpaces(*choice->look, targets, choice->meshPoints, choice->includeCdl, path);
    }();
    if (!result.isSuccess())
        CustomMessageBox::critical(mView, tr("Export 3D LUT"), tr("Failed to write the 3D LUT file."));
}
