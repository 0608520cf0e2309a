/*
 * Builds the tabbed panel and acts as a relay between its tab widgets and the outside. States come
 * in through the setters and go straight to the tab that shows them, while the tabs' own signals
 * are re-emitted as signals of the panel. The mode decides which of two stacked pages fills the
 * CMT tab and whether the DRT tab is visible.
 */
#include "Presentation/ColorPanel/ColorPanelView.h"

#include "Presentation/ColorPanel/CdlTabWidget.h"
#include "Presentation/ColorPanel/CmtTabWidget.h"
#include "Presentation/ColorPanel/CustomCmtTabWidget.h"
#include "Presentation/ColorPanel/DrtTabWidget.h"
#include "Presentation/Widgets/HorizontalTextTabWidget.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kMinimumHeight = 250;
constexpr int kCmtPage = 0;
constexpr int kCustomCmtPage = 1;

} // namespace

ColorPanelView::ColorPanelView(QWidget* parent)
    : QWidget(parent)
    , mTabs(new HorizontalTextTabWidget(this))
    , mCdlTab(new CdlTabWidget(this))
    , mCmtStack(new QStackedWidget(this))
    , mCmtTab(new CmtTabWidget(mCmtStack))
    , mCustomCmtTab(new CustomCmtTabWidget(mCmtStack))
    , mDrtTab(new DrtTabWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setMinimumHeight(kMinimumHeight);

    // The three tabs are added once and stay for the life of the panel; a change of mode only
    // shows or hides them.
    mTabs->setTabPosition(QTabWidget::West);
    mTabs->setDocumentMode(true);
    mCmtStack->insertWidget(kCmtPage, mCmtTab);
    mCmtStack->insertWidget(kCustomCmtPage, mCustomCmtTab);
    mTabs->addTab(mCdlTab, tr("CDL"));
    mTabs->addTab(mCmtStack, tr("CMT"));
    // The index is kept for setTabVisible. Inserting a tab ahead of this one later would make it
    // stale; hiding the tab does not, because hidden tabs keep their index.
    mDrtIndex = mTabs->addTab(mDrtTab, tr("DRT"));
    layout->addWidget(mTabs);

    // Signal-to-signal connections: a user action passes through without any change to what the
    // panel shows.
    connect(mCdlTab, &CdlTabWidget::sourcePicked, this, &ColorPanelView::cdlSourcePicked);
    connect(mCdlTab, &CdlTabWidget::cdlEdited, this, &ColorPanelView::cdlEdited);
    connect(mCmtTab, &CmtTabWidget::sourcePicked, this, &ColorPanelView::ulvoCmtSourcePicked);
    connect(mCmtTab, &CmtTabWidget::intensityEdited, this, &ColorPanelView::ulvoCmtIntensityEdited);
    connect(mCustomCmtTab, &CustomCmtTabWidget::sourcePicked, this, &ColorPanelView::customCmtSourcePicked);
    connect(mDrtTab, &DrtTabWidget::sdrSourcePicked, this, &ColorPanelView::drtSdrSourcePicked);
    connect(mDrtTab, &DrtTabWidget::hdrSourcePicked, this, &ColorPanelView::drtHdrSourcePicked);

    // Starts in the layout of the non-custom mode, without emitting modeChanged.
    mCmtStack->setCurrentIndex(kCmtPage);
    mTabs->setTabVisible(mDrtIndex, false);
}

// Any mode other than Custom gets the standard CMT page and no DRT tab. The signal goes out last,
// so directly connected receivers already find the new layout in place.
void ColorPanelView::setMode(DalvQt::Types::ColorPanelMode mode)
{
    const bool custom = mode == DalvQt::Types::Custom;
    mCmtStack->setCurrentIndex(custom ? kCustomCmtPage : kCmtPage);
    mTabs->setTabVisible(mDrtIndex, custom);
    emit modeChanged(mode);
}

void ColorPanelView::setCdlState(DalvQt::ColorPanel::CdlState state)
{
    mCdlTab->setCdlState(state);
}

void ColorPanelView::setUlvoCmtLutSlotState(DalvQt::ColorPanel::LutSlotState state)
{
    mCmtTab->setLutSlotState(state);
}

// Reaches the page even while it is hidden in the stack, so a later switch of mode needs no
// refresh.
void ColorPanelView::setCustomCmtLutSlotState(DalvQt::ColorPanel::LutSlotState state)
{
    mCustomCmtTab->setLutSlotState(state);
}

void ColorPanelView::setDrtSdrLutSlotState(DalvQt::ColorPanel::LutSlotState state)
{
    mDrtTab->setSdrLutSlotState(state);
}

void ColorPanelView::setDrtHdrLutSlotState(DalvQt::ColorPanel::LutSlotState state)
{
    mDrtTab->setHdrLutSlotState(state);
}

void ColorPanelView::setUlvoCmtIntensity(double intensity)
{
    mCmtTab->setIntensity(intensity);
}

void ColorPanelView::setUlvoCmtIntensityEnabled(bool enabled)
{
    mCmtTab->setIntensityEnabled(enabled);
}
