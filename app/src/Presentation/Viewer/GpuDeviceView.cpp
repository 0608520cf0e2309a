/*
 * Fills a combo box with devices stored as item data, so a picked row gives back the whole device
 * without a lookup elsewhere.
 */
#include "Presentation/Viewer/GpuDeviceView.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

GpuDeviceView::GpuDeviceView(QWidget* parent)
    : QWidget(parent)
    , mComboBox(new QComboBox(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mComboBox);
    // activated comes only from user interaction, unlike currentIndexChanged, so setCurrentIndex
    // causes no echo.
    connect(mComboBox, &QComboBox::activated, this, [this](int index) {
        emit selectedGpuDeviceChanged(mComboBox->itemData(index).value<GpuDevice>());
    });
}

void GpuDeviceView::addDevices(const QSet<GpuDevice>& devices)
{
    // The first item added to an empty combo box becomes current by itself; the blocker keeps that
    // change unannounced.
    const QSignalBlocker blocker(mComboBox);
    for (const GpuDevice& device : devices) {
        mComboBox->addItem(device.displayName(), QVariant::fromValue(device));
    }
}

void GpuDeviceView::setSelectedDevice(const GpuDevice& device)
{
    const int index = mComboBox->findText(device.displayName());
    if (index < 0) {
        return;
    }
    const QSignalBlocker blocker(mComboBox);
    mComboBox->setCurrentIndex(index);
}
