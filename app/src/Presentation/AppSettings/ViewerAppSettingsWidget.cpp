/*
 * Shows three zebra levels as percentages while OverlaySettings keeps them as fractions. The
 * constructor multiplies the loaded values by 100, and store divides them by 100 again, saves and
 * emits viewerSettingsChanged.
 */
#include "Presentation/AppSettings/ViewerAppSettingsWidget.h"

#include "Presentation/Overlays/OverlaySettings.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* percentBox(QWidget* parent, const char* objectName, double low, double high, double value)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setRange(low, high);
    box->setDecimals(1);
    box->setSingleStep(1.0);
    box->setSuffix(QStringLiteral(" %"));
    box->setValue(value * 100.0);
    return box;
}

} // namespace

ViewerAppSettingsWidget::ViewerAppSettingsWidget(QWidget* parent)
    : QWidget(parent)
{
    const OverlaySettings stored = OverlaySettings::load();
    mHigh = percentBox(this, "ZebraLevelBox", 1.0, 100.0, stored.zebraHigh);
    mBandCentre = percentBox(this, "ZebraBandCentreBox", 0.0, 100.0, stored.zebraBandCentre);
    mBandHalfWidth = percentBox(this, "ZebraBandWidthBox", 0.5, 50.0, stored.zebraBandHalfWidth);

    auto* title = new QLabel(tr("Zebras"), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* form = new QFormLayout;
    form->addRow(tr("Stripes at or above"), mHigh);
    form->addRow(tr("Band centre"), mBandCentre);
    form->addRow(tr("Band half width (\u00B1)"), mBandHalfWidth);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(4);
    layout->addLayout(form);
    layout->addStretch();

    // Connected once all three boxes are filled, so loading the page does not save it back.
    for (QDoubleSpinBox* box : {mHigh, mBandCentre, mBandHalfWidth}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { store(); });
    }
}

void ViewerAppSettingsWidget::store()
{
    // Loaded afresh so that the other overlay settings keep their stored values; the three zebra
    // levels are all overwritten, whichever box changed.
    OverlaySettings settings = OverlaySettings::load();
    settings.zebraHigh = mHigh->value() / 100.0;
    settings.zebraBandCentre = mBandCentre->value() / 100.0;
    settings.zebraBandHalfWidth = mBandHalfWidth->value() / 100.0;
    settings.save();
    emit viewerSettingsChanged();
}
