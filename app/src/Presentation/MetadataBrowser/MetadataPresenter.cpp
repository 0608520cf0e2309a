#include "Presentation/MetadataBrowser/MetadataPresenter.h"

#include "BoundaryLayer/DalvLibUtils.h"
#include "Core/Clip/IClipInfo.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataItemProxyModel.h"
#include "Presentation/MetadataBrowser/MetadataView.h"
#include "Presentation/Style/Icons.h"
#include "Utils/DalvQtErrorValue.h"
#include "Utils/FileDialogs.h"

#include <QApplication>
#include <QStyle>

#include <exception>

MetadataPresenter::MetadataPresenter(MetadataView* view, QObject* parent)
    : QObject(parent)
    , mView(view)
{
    mView->setEnabled(false);
}

void MetadataPresenter::setClipInfo(const IClipInfo* info)
{
    if (info == mClipInfo)
        return;
    mClipInfo = info;
    mView->setModel(nullptr);
    delete mModel;
    mModel = nullptr;
}

void MetadataPresenter::setModel(DalvQt::MetadataItemModel* model)
{
    if (!model) {
        mView->setModel(nullptr);
        delete mModel;
        mModel = nullptr;
        mView->showNoClipLabel(true);
        mView->setEnabled(false);
        return;
    }
    if (model == mModel)
        return;
    DalvQt::MetadataItemModel* previous = mModel;
    mModel = model;
    model->setParent(this);
    model->setClipInfo(mClipInfo);
    const int size = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    model->setFrameBasedMarker(QIcon(Icons::metadataMarker().pixmap(QSize(size, size), QIcon::Normal, QIcon::Off)));
    auto* proxy = new DalvQt::MetadataItemProxyModel(model, model);
    mView->setModel(proxy);
    delete previous;
    if (!mExpandedOnce)
        mView->expandAll();
    mView->showNoClipLabel(false);
    mView->setEnabled(true);
    mExpandedOnce = true;
}

void MetadataPresenter::onExportMetadataTriggered()
{
    if (!mClipInfo)
        return;
    const QString clipPath = mClipInfo->clipPath();
    const QString target =
        FileDialogs::getSaveFileName(nullptr, tr("Export metadata"), QStringLiteral("*.json"), mClipInfo->clipName());
    if (target.isEmpty())
        return;
    QString error;
    try {
        DalvQt::DalvLibUtils::writeMetadataJson(clipPath, target, true);
    } catch (const DalvQt::DalvQtErrorValue& failure) {
        error = QString::fromUtf8(*failure.message() ? failure.message() : failure.what());
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (!error.isEmpty())
        CustomMessageBox::critical(nullptr, tr("Export metadata"), error);
}
