#include "Presentation/ColorPanel/ColorPanelDockWidget.h"

#include "Presentation/ColorPanel/ColorManagementHelp.h"
#include "Presentation/ColorPanel/ColorPanelView.h"
#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/Style/Icons.h"
#include "Utils/UiHelpers.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>

namespace {

QToolButton* addButton(QToolBar* bar, const QIcon& icon, const QString& toolTip)
{
    auto* button = new QToolButton(bar);
    button->setIcon(icon);
    setIconButtonToolTip(button, toolTip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->addWidget(button);
    return button;
}

} // namespace

ColorPanelDockWidget::ColorPanelDockWidget(const QString& title, ColorPanelView* view, QWidget* parent)
    : ToolbarDockWidget(title, parent)
    , mView(view)
    , mModeBox(nullptr)
{
    DockPlacement::place(this, parent, Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea, Qt::BottomDockWidgetArea);
    setWidget(view);

    auto* bar = new QToolBar(this);
    QToolButton* lookInfo = addButton(bar, Icons::lookInfo(), tr("Look Info"));
    QToolButton* export3dLut = addButton(bar, Icons::export3dLut(), tr("Export 3D LUT Files"));
    QToolButton* exportLook = addButton(bar, Icons::exportLook(), tr("Export Look"));
    QToolButton* importCdl = addButton(bar, Icons::importCdl(), tr("Import CDL"));
    QToolButton* exportCdl = addButton(bar, Icons::exportCdl(), tr("Export CDL"));
    mModeBox = new QComboBox(bar);
    mModeBox->setToolTip(tr("Color Mode"));
    mModeBox->addItem(tr("ULVO"), int(DalvQt::Types::Ulvo));
    mModeBox->addItem(tr("Custom"), int(DalvQt::Types::Custom));
    bar->addWidget(mModeBox);
    QToolButton* help = addButton(bar, Icons::help(), tr("Help"));
    setToolBar(bar);

    if (view != nullptr) {
        connect(lookInfo, &QToolButton::clicked, view, &ColorPanelView::lookInfoRequested);
        connect(export3dLut, &QToolButton::clicked, view, &ColorPanelView::export3dLutRequested);
        connect(exportLook, &QToolButton::clicked, view, &ColorPanelView::exportLookRequested);
        connect(importCdl, &QToolButton::clicked, view, &ColorPanelView::importCdlRequested);
        connect(exportCdl, &QToolButton::clicked, view, &ColorPanelView::exportCdlRequested);
        connect(mModeBox, &QComboBox::currentIndexChanged, view,
            [this, view] { view->setMode(DalvQt::Types::ColorPanelMode(mModeBox->currentData().toInt())); });
        // The box follows mode changes made elsewhere without calling setMode again.
        connect(view, &ColorPanelView::modeChanged, mModeBox, [this](DalvQt::Types::ColorPanelMode mode) {
            const int index = mModeBox->findData(int(mode));
            if (index < 0 || index == mModeBox->currentIndex())
                return;
            const QSignalBlocker blocker(mModeBox);
            mModeBox->setCurrentIndex(index);
        });
    }
    connect(help, &QToolButton::clicked, this, &ColorPanelDockWidget::showHelp);
}

void ColorPanelDockWidget::showHelp()
{
    if (mModeBox->currentData().toInt() == int(DalvQt::Types::Ulvo))
        showUlvoColorManagementHelp(this);
    else
        showCustomColorManagementHelp(this);
}
