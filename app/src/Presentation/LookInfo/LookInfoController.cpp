/*
 * Stores the clip, the target colour space and the look, and turns them into a fresh LookInfoData
 * and a whole new tree on each change. Setters may run before the dock exists: they only store
 * their value then, and show() builds the tree from what was stored. The dock is created on
 * demand, by init or by show, and is watched through a QPointer because a parent may delete it
 * first.
 */
#include "Presentation/LookInfo/LookInfoController.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Clip/IClipInfo.h"
#include "Presentation/LookInfo/LookInfoDockWidget.h"
#include "Presentation/LookInfo/LookInfoTreeModel.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <QMainWindow>

#include <algorithm>
#include <variant>

LookInfoController::LookInfoController(QObject* parent) : QObject(parent) {}

LookInfoController::~LookInfoController()
{
    // With a parent, the dock is deleted by that parent; the pointer is null if this has already
    // happened.
    if (mDock && mDock->parent() == nullptr)
        delete mDock.data();
}

LookInfoDockWidget* LookInfoController::dock() const
{
    return mDock;
}

void LookInfoController::init(QWidget* mainWindow)
{
    mMainWindow = mainWindow;
    ensureDock();
}

void LookInfoController::ensureDock()
{
    // Makes repeated calls harmless; if the dock was destroyed in the meantime, the pointer is
    // null and a new one is created.
    if (mDock)
        return;
    mDock = new LookInfoDockWidget(mMainWindow.data());
    if (mMainWindow) {
        // Each cast may fail on its own: a widget that is no QMainWindow still becomes the dock's
        // parent, but gets no docking and no menu entry.
        if (auto* window = qobject_cast<QMainWindow*>(mMainWindow.data()))
            window->addDockWidget(Qt::RightDockWidgetArea, mDock);
        if (auto* dalvWindow = qobject_cast<DalvMainWindow*>(mMainWindow.data()))
            dalvWindow->addWindowMenuAction(mDock->toggleViewAction());
        mDock->hide();
    }
}

void LookInfoController::show()
{
    ensureDock();
    // Needed because a dock created just now, or by init, has not yet received the inputs set
    // before it existed.
    rebuild();
    mDock->show();
    mDock->raise();
}

void LookInfoController::setClipInfo(const IClipInfo* clipInfo)
{
    mClip = clipInfo;
    rebuild();
}

void LookInfoController::setLook(TargetColorSpaceModel target, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look)
{
    mTarget = target;
    mLook = std::move(look);
    rebuild();
}

void LookInfoController::rebuild()
{
    if (!mDock)
        return;
    LookInfoData data;
    // The pointer clears itself when the clip is destroyed, so a later rebuild leaves the clip
    // fields at their defaults.
    if (mClip) {
        const DalvLib::Metadata::LookInfo& info = mClip->staticMetadata().color.lookInfo;
        LookInfoData::ClipLookInfo clipInfo;
        if (info.lookFilename)
            clipInfo.fileName = QString::fromStdString(*info.lookFilename);
        clipInfo.modified = info.lookModified;
        if (info.lookNote)
            clipInfo.note = QString::fromStdString(*info.lookNote);
        data.clipLookInfo = clipInfo;
        data.sourceColorSpace = mClip->tonraEncoding();
    }
    data.targetColorSpace = mTarget.colorSpace;
    data.look = mLook;
    if (mLook) {
        namespace Utils = DalvQt::LookDescriptorUtils;
        // The first 3D LUT read in place: a copy of its samples is not needed for one number.
        const auto lut = std::find_if(mLook->operators.begin(), mLook->operators.end(),
            [](const DalvLib::Sdk::LookOperator& op) { return std::holds_alternative<DalvLib::Sdk::Lut3d>(op); });
        // Only the first 3D LUT counts: with intensities 0.5 and 1.0 in this order the result is
        // 0.5, and if the first has none, the second is not consulted.
        if (lut != mLook->operators.end() && std::get<DalvLib::Sdk::Lut3d>(*lut).lutIntensity)
            data.lookIntensity = static_cast<double>(*std::get<DalvLib::Sdk::Lut3d>(*lut).lutIntensity);
        if (const auto drt = Utils::findCustomDrt(*mLook)) {
            data.sdrDisplayLut = LookInfoData::DisplayLut{drt->sdr.lut3d, DalvQt::toDalvQtColorSpace(drt->sdr.targetColorSpace)};
            data.hdrDisplayLut = LookInfoData::DisplayLut{drt->hdr.lut3d, DalvQt::toDalvQtColorSpace(drt->hdr.targetColorSpace)};
        }
    }
    // Replaces the whole tree, so values of an earlier clip or look cannot linger.
    mDock->setRoot(LookInfoTreeModel::buildTree(data));
}
