#include "Presentation/ColorPanel/CdlTabWidget.h"

#include "Presentation/ColorPanel/RgbWheelControl.h"
#include "Presentation/ColorPanel/SourceComboBox.h"
#include "Presentation/Style/Icons.h"
#include "Utils/CenteringFlowLayout.h"
#include "Utils/EnhancedDoubleSlider.h"
#include "Utils/UiHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kGrey = QStringLiteral("color: #969696;");

} // namespace

CdlTabWidget::CdlTabWidget(QWidget* parent)
    : QWidget(parent)
    , mSource(new SourceComboBox(this))
    , mFileName(new QLabel(this))
    , mOffset(new RgbWheelControl(tr("Offset"), 0, this, -0.5, 0.0, 0.5))
    , mPower(new RgbWheelControl(tr("Power"), 1, this, 0.5, 1.0, 2.0))
    , mSlope(new RgbWheelControl(tr("Slope"), 0, this, 0.5, 1.0, 2.0))
    , mSaturation(new EnhancedDoubleSlider(this))
    , mSaturationReset(new QToolButton(this))
    , mEmitTimer(new QTimer(this))
{
    mEmitTimer->setSingleShot(true);
    mEmitTimer->setInterval(kEmitIntervalMs);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 10, 20, 0);
    header->setSpacing(10);
    auto* sourceLabel = new QLabel(tr("Source:"), this);
    sourceLabel->setStyleSheet(kGrey);
    sourceLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(sourceLabel, 0, Qt::AlignVCenter);
    mSource->setFixedWidth(172);
    header->addWidget(mSource, 0, Qt::AlignVCenter);
    mFileName->setStyleSheet(kGrey);
    mFileName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mFileName->hide();
    header->addWidget(mFileName, 0, Qt::AlignVCenter);
    header->addStretch();
    layout->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    auto* flow = new CenteringFlowLayout(content, 20, 30, 30);
    flow->setMaxRowWidth(1400);
    flow->addWidget(mOffset);
    flow->addWidget(mPower);
    flow->addWidget(mSlope);
    flow->addWidget(makeSaturationBox());
    scroll->setWidget(content);
    layout->addWidget(scroll);

    connect(mSource, &SourceComboBox::picked, this, &CdlTabWidget::sourcePicked);
    for (RgbWheelControl* control : {mOffset, mPower, mSlope})
        connect(control, &RgbWheelControl::valueChanged, this, &CdlTabWidget::scheduleEmit);
    connect(mSaturation, &EnhancedDoubleSlider::valueChanged, this, &CdlTabWidget::scheduleEmit);
    connect(mSaturationReset, &QToolButton::clicked, this, [this] {
        mSaturation->setValue(1.0);
        scheduleEmit();
    });
    connect(mEmitTimer, &QTimer::timeout, this, &CdlTabWidget::emitCdl);
}

QWidget* CdlTabWidget::makeSaturationBox()
{
    auto* box = new QWidget(this);
    box->setFixedSize(220, 195);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr("Saturation"), box);
    title->setStyleSheet(QStringLiteral("font-weight: 500;"));
    header->addWidget(title);
    header->addStretch();
    mSaturationReset->setParent(box);
    mSaturationReset->setIcon(Icons::reset());
    setIconButtonToolTip(mSaturationReset, tr("Reset"));
    mSaturationReset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(mSaturationReset);
    layout->addLayout(header);
    mSaturation->setParent(box);
    mSaturation->setRange(0.0, 2.0);
    mSaturation->setSingleStep(0.01);
    mSaturation->setValue(1.0);
    layout->addWidget(mSaturation);
    layout->addStretch();
    return box;
}

void CdlTabWidget::scheduleEmit()
{
    if (!mEmitTimer->isActive())
        mEmitTimer->start();
}

void CdlTabWidget::emitCdl()
{
    DalvLib::Sdk::Cdl cdl;
    cdl.slope = mSlope->values();
    cdl.offset = mOffset->values();
    cdl.power = mPower->values();
    cdl.saturation = float(mSaturation->value());
    emit cdlEdited(cdl);
}

void CdlTabWidget::setCdlState(DalvQt::ColorPanel::CdlState state)
{
    mSource->setOptions(state.options);
    mSource->setCurrentId(state.selectedId);
    mFileName->setText(state.fileName);
    mFileName->setToolTip(state.fileName);
    mFileName->setVisible(!state.fileName.isEmpty());
    setCdl(state.cdl);
}

void CdlTabWidget::setCdl(DalvLib::Sdk::Cdl cdl)
{
    const struct {
        RgbWheelControl* control;
        const std::array<float, 3>& values;
    } controls[] = {{mSlope, cdl.slope}, {mOffset, cdl.offset}, {mPower, cdl.power}};
    for (const auto& entry : controls) {
        const QSignalBlocker blocker(entry.control);
        entry.control->setValues(entry.values[0], entry.values[1], entry.values[2]);
    }
    {
        const QSignalBlocker blocker(mSaturation);
        mSaturation->setValue(cdl.saturation);
    }
    // A waiting edit would report the values just set as the user's.
    mEmitTimer->stop();
}
