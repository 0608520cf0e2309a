/*
 * Builds a colour wheel, three channel spin boxes and a Master slider, and keeps them in step
 * through the wheel mapping. Moving the wheel or Master goes forward through applyWheel, which
 * writes the channels and emits valueChanged. Typed or set channel values go backward through
 * applyInverse, which places the handle and the slider and then runs applyWheel as well, so both
 * paths end there. The controls being written have their signals blocked, so one direction does
 * not start the other.
 */
#include "Presentation/ColorPanel/RgbWheelControl.h"

#include "Presentation/ColorPanel/ColorWheelWidget.h"
#include "Presentation/Style/Icons.h"
#include "Utils/EnhancedDoubleSlider.h"
#include "Utils/UiHelpers.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kGrey = QStringLiteral("color: #969696;");

} // namespace

RgbWheelControl::RgbWheelControl(
    const QString& title, int mode, QWidget* parent, double lowest, double neutral, double highest)
    : QWidget(parent)
    , mNeutral(neutral)
    , mScale{lowest, highest, mode}
    , mWheel(new ColorWheelWidget(this))
    , mMaster(new EnhancedDoubleSlider(this))
    , mReset(new QToolButton(this))
    , mLastShown{neutral, neutral, neutral}
{
    setFixedSize(220, 170);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setStyleSheet(QStringLiteral("font-weight: 500;"));
    header->addWidget(titleLabel);
    header->addStretch();
    mReset->setIcon(Icons::reset());
    setIconButtonToolTip(mReset, tr("Reset"));
    mReset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(mReset);
    layout->addLayout(header);

    auto* middle = new QHBoxLayout();
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(10);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    const QString names[] = {tr("Red"), tr("Green"), tr("Blue")};
    // One width for the three names, at least the widest one in this font.
    int nameWidth = 35;
    for (const QString& name : names)
        nameWidth = std::max(nameWidth, fontMetrics().horizontalAdvance(name));
    for (std::size_t i = 0; i < mChannels.size(); ++i) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* label = new QLabel(names[i], this);
        label->setFixedWidth(nameWidth);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setStyleSheet(kGrey);
        row->addWidget(label);
        auto* spin = new QDoubleSpinBox(this);
        // The C locale keeps a dot as the decimal separator whatever the system's language.
        spin->setLocale(QLocale::c());
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setDecimals(3);
        spin->setRange(lowest, highest);
        spin->setSingleStep(0.01);
        spin->setValue(neutral);
        spin->setFixedWidth(50);
        row->addWidget(spin);
        column->addLayout(row);
        mChannels[i] = spin;
        // editingFinished comes on Return or on leaving the field, so a half-typed number is not
        // mapped. It also comes when nothing was edited, which onChannelEdited sorts out.
        connect(spin, &QDoubleSpinBox::editingFinished, this, &RgbWheelControl::onChannelEdited);
    }
    column->addStretch();
    middle->addLayout(column);
    middle->addWidget(mWheel, 0, Qt::AlignTop);
    layout->addLayout(middle);

    auto* masterRow = new QHBoxLayout();
    masterRow->setContentsMargins(0, 0, 0, 0);
    masterRow->setSpacing(5);
    auto* masterLabel = new QLabel(tr("Master"), this);
    masterLabel->setFixedWidth(std::max(45, masterLabel->fontMetrics().horizontalAdvance(masterLabel->text())));
    masterLabel->setStyleSheet(kGrey);
    masterRow->addWidget(masterLabel);
    // Range and value are set before the connections below, so building the control emits no
    // valueChanged.
    mMaster->setRange(lowest, highest);
    mMaster->setSingleStep(0.01);
    mMaster->setValue(neutral);
    masterRow->addWidget(mMaster, 1);
    layout->addLayout(masterRow);

    connect(mWheel, &ColorWheelWidget::handleChanged, this, &RgbWheelControl::applyWheel);
    // A new level keeps the colour balance: the wheel's present offset is mapped again with the
    // new Master value.
    connect(mMaster, &EnhancedDoubleSlider::valueChanged, this, [this] { applyWheel(mWheel->offset()); });
    connect(mReset, &QToolButton::clicked, this, &RgbWheelControl::reset);
}

std::array<double, 3> RgbWheelControl::shown() const
{
    return {mChannels[0]->value(), mChannels[1]->value(), mChannels[2]->value()};
}

std::array<float, 3> RgbWheelControl::values() const
{
    const std::array<double, 3> rgb = shown();
    return {float(rgb[0]), float(rgb[1]), float(rgb[2])};
}

void RgbWheelControl::applyWheel(QPointF offset)
{
    const DalvQt::ColorPanel::WheelValues mapped = DalvQt::ColorPanel::wheelToValues(mScale, offset, mMaster->value());
    for (std::size_t i = 0; i < mChannels.size(); ++i) {
        const QSignalBlocker blocker(mChannels[i]);
        mChannels[i]->setValue(mapped.rgb[i]);
    }
    // Read back instead of taking mapped.rgb: the spin boxes round to three decimals, so 0.4444 is
    // remembered and emitted as 0.444, and the exact comparison in onChannelEdited holds.
    const std::array<double, 3> rgb = shown();
    mLastShown = rgb;
    emit valueChanged(rgb[0], rgb[1], rgb[2]);
}

void RgbWheelControl::onChannelEdited()
{
    // Leaving a field whose value was not edited changes nothing.
    if (shown() == mLastShown)
        return;
    applyInverse();
}

void RgbWheelControl::applyInverse()
{
    const DalvQt::ColorPanel::WheelSetting setting = DalvQt::ColorPanel::valuesToWheel(mScale, shown());
    {
        // Both are blocked until both are set. A signal in between would run applyWheel with the
        // new handle and the old Master, and overwrite the channels.
        const QSignalBlocker wheelBlocker(mWheel);
        const QSignalBlocker masterBlocker(mMaster);
        // Offsets run from -1 to 1, handle positions from 0 to 1 with the centre at 0.5: an offset
        // of 0.6 becomes 0.8.
        mWheel->setHandlePosition(setting.offset.x() * 0.5 + 0.5, setting.offset.y() * 0.5 + 0.5);
        mMaster->setValue(setting.master);
    }
    // Values whose balance lies beyond the wheel come back on its rim.
    applyWheel(mWheel->offset());
}

// Centres the wheel and returns Master to neutral with signals blocked, so the single applyWheel
// at the end reports both changes as one valueChanged. It emits even when the control was already
// neutral.
void RgbWheelControl::reset()
{
    {
        const QSignalBlocker wheelBlocker(mWheel);
        mWheel->setHandlePosition(0.5, 0.5);
    }
    {
        const QSignalBlocker masterBlocker(mMaster);
        mMaster->setValue(mNeutral);
    }
    applyWheel(mWheel->offset());
}

void RgbWheelControl::setValues(double r, double g, double b)
{
    const std::array<double, 3> before = shown();
    const double wanted[] = {r, g, b};
    for (std::size_t i = 0; i < mChannels.size(); ++i) {
        const QSignalBlocker blocker(mChannels[i]);
        mChannels[i]->setValue(wanted[i]);
    }
    // Compared after the spin boxes have rounded and limited the values: 1.0002 over a shown 1.000
    // is no change, so handle and Master stay and nothing is emitted.
    if (shown() == before)
        return;
    applyInverse();
}
