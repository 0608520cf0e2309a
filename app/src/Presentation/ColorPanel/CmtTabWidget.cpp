#include "Presentation/ColorPanel/CmtTabWidget.h"

#include "Presentation/ColorPanel/CmtRules.h"
#include "Presentation/ColorPanel/LutTabParts.h"
#include "Presentation/ColorPanel/SourceComboBox.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Utils/EnhancedDoubleSlider.h"
#include "Utils/TargetColorSpaces.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using namespace DalvQt::ColorPanel;

namespace {

QColor severityColour(int severity)
{
    if (severity == SeverityError)
        return QColor(0xff, 0x00, 0x00);
    if (severity == SeverityWarning)
        return QColor(0xff, 0x7f, 0x00);
    return QColor(0x96, 0x96, 0x96);
}

} // namespace

CmtTabWidget::CmtTabWidget(QWidget* parent)
    : QWidget(parent)
    , mSource(nullptr)
    , mDropArea(nullptr)
    , mMessage(nullptr)
    , mIntensity(nullptr)
    , mIntensityTimer(new QTimer(this))
{
    mIntensityTimer->setSingleShot(true);
    mIntensityTimer->setInterval(kEmitIntervalMs);
    QWidget* content = makeFlowPage(this);

    QVBoxLayout* layout = nullptr;
    QWidget* cmtBox = makeTitledBox(tr("Creative Modification Transform"), content, &layout);
    cmtBox->setFixedSize(320, 160);
    layout->addWidget(makeDescriptionLabel(
        tr("The Creative Modification Transform (CMT) defines the creative intent, the desired look of the image. "
           "The CMT must have Tonra4/Gamvo4 as source and target color space."),
        cmtBox));
    mSource = new SourceComboBox(cmtBox);
    addSourceRow(layout, tr("3D LUT:"), 40, mSource);
    layout->addStretch();

    QWidget* lutBox = makeTitledBox(tr("3D LUT Files"), content, &layout);
    lutBox->setFixedHeight(160);
    lutBox->setMinimumWidth(300);
    lutBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mDropArea = new DropAreaWidget(lutBox);
    configureLutDropArea(mDropArea, cmtTargetColorSpaceItems(), {TargetColorSpaces::placeholderText()}, this);
    layout->addWidget(mDropArea, 1);
    mMessage = new QLabel(lutBox);
    mMessage->setWordWrap(true);
    mMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mMessage->hide();
    layout->addWidget(mMessage);

    QWidget* intensityBox = makeTitledBox(tr("Intensity"), content, &layout);
    intensityBox->setFixedSize(270, 160);
    layout->addWidget(makeDescriptionLabel(
        tr("The Look Intensity adjusts the level of look application to the Tonra4 Image."), intensityBox));
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* master = new QLabel(tr("Master"), intensityBox);
    master->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    master->setStyleSheet(QStringLiteral("color: #969696;"));
    row->addWidget(master);
    mIntensity = new EnhancedDoubleSlider(intensityBox);
    mIntensity->setRange(0.0, 1.0);
    mIntensity->setSingleStep(0.01);
    mIntensity->setValue(1.0);
    row->addWidget(mIntensity, 1);
    layout->addLayout(row);
    layout->addStretch();

    connect(mSource, &SourceComboBox::picked, this, &CmtTabWidget::sourcePicked);
    connect(mIntensity, &EnhancedDoubleSlider::valueChanged, this, &CmtTabWidget::onIntensityChanged);
    connect(mIntensityTimer, &QTimer::timeout, this, &CmtTabWidget::onIntensityTimeout);
}

void CmtTabWidget::setLutSlotState(LutSlotState state)
{
    mSource->setOptions(state.options);
    mSource->setCurrentId(state.selectedId);
    if (state.severity != SeverityNone && !state.message.isEmpty()) {
        mMessage->setText(state.message);
        mMessage->setStyleSheet(
            QStringLiteral("color: %1; font-size: 10px;").arg(severityColour(state.severity).name(QColor::HexRgb)));
        mMessage->show();
    } else {
        mMessage->clear();
        mMessage->hide();
    }
}

void CmtTabWidget::setTargetColorSpaceOptions(DalvQt::Types::ColorSpace processingColorSpace)
{
    const CmtTargetOptions options = cmtTargetOptions(processingColorSpace, cmtTargetColorSpaceItems(),
        TargetColorSpaces::placeholderText(), TargetColorSpaces::label(DalvQt::Types::Tonra_WideGamut_V4));
    mDropArea->setOptionItems(options.items, options.disabledItems);
}

void CmtTabWidget::setIntensity(double intensity)
{
    {
        const QSignalBlocker blocker(mIntensity);
        mIntensity->setValue(intensity);
    }
    mIntensityTimer->stop();
    mIntensityPending = false;
}

void CmtTabWidget::setIntensityEnabled(bool enabled)
{
    mIntensity->setEnabled(enabled);
    if (!enabled) {
        mIntensityTimer->stop();
        mIntensityPending = false;
    }
}

void CmtTabWidget::onIntensityChanged(double value)
{
    mPendingIntensity = value;
    mIntensityPending = true;
    if (!mIntensityTimer->isActive())
        mIntensityTimer->start();
}

void CmtTabWidget::onIntensityTimeout()
{
    if (!mIntensityPending)
        return;
    mIntensityPending = false;
    emit intensityEdited(mPendingIntensity);
}
