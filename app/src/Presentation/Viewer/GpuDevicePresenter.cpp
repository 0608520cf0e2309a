/*
 * Passes device lists and selections from the model to the view and the user's picks back to the
 * model. A pick returns from the model as a selection change, and the round ends there because the
 * view's setSelectedDevice emits nothing. Either side may be destroyed first; the slots test their
 * pointer and then do nothing.
 */
#include "Presentation/Viewer/GpuDevicePresenter.h"

#include "Presentation/Viewer/GpuDeviceModel.h"
#include "Presentation/Viewer/GpuDeviceView.h"

GpuDevicePresenter::GpuDevicePresenter(GpuDeviceView* view, GpuDeviceModel* model, QObject* parent)
    : QObject(parent)
    , mView(view)
    , mModel(model)
{
    if (mModel != nullptr) {
        connect(mModel, &QObject::destroyed, this, &GpuDevicePresenter::onModelDestroyed);
        if (mView != nullptr) {
            connect(mModel, &GpuDeviceModel::selectedDeviceChanged, this, &GpuDevicePresenter::onSelectedDeviceChanged);
            connect(mModel, &GpuDeviceModel::availableDevicesChanged, this,
                &GpuDevicePresenter::onAvailableDevicesChanged);
        }
    }
    if (mView != nullptr) {
        connect(mView, &QObject::destroyed, this, &GpuDevicePresenter::onGuiDestroyed);
        connect(mView, &GpuDeviceView::selectedGpuDeviceChanged, this, &GpuDevicePresenter::onSelectedDeviceEdited);
    }
}

void GpuDevicePresenter::onGuiDestroyed(QObject*)
{
    // destroyed comes from the QObject destructor, when the view part is already gone, so the
    // pointer is dropped without a call through it.
    mView = nullptr;
}

void GpuDevicePresenter::onModelDestroyed(QObject*)
{
    mModel = nullptr;
    if (mView != nullptr) {
        mView->setEnabled(false);
        // The view's edits have nowhere to go; its destruction is still watched.
        disconnect(mView, &GpuDeviceView::selectedGpuDeviceChanged, this, nullptr);
        disconnect(this, nullptr, mView, nullptr);
    }
}

void GpuDevicePresenter::onSelectedDeviceChanged(GpuDevice newVal)
{
    if (mView != nullptr) {
        mView->setSelectedDevice(newVal);
    }
}

void GpuDevicePresenter::onAvailableDevicesChanged(QSet<GpuDevice> newVal)
{
    if (mView != nullptr) {
        mView->addDevices(newVal);
    }
}

void GpuDevicePresenter::onSelectedDeviceEdited(GpuDevice newVal)
{
    if (mModel != nullptr) {
        mModel->setSelectedDevice(newVal);
    }
}
