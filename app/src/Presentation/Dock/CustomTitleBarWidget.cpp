#include "Presentation/Dock/CustomTitleBarWidget.h"

#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/ToolbarSeparator.h"
#include "Utils/UiHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kToolBarSlotHeight = 29;

} // namespace

CustomTitleBarWidget::CustomTitleBarWidget(const QString& title, QWidget* parent)
    : QFrame(parent)
    , mUndockButton(new QToolButton(this))
    , mCloseButton(new QToolButton(this))
    , mMenuButton(new QToolButton(this))
    , mMenu(new QMenu(mMenuButton))
    , mTitleLabel(new QLabel(title, this))
    , mTitle(title)
    , mToolBarLayout(nullptr)
    , mTitleRow(new QHBoxLayout)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    mTitleRow->setContentsMargins(5, 0, 5, 0);
    outer->addLayout(mTitleRow);

    auto* toolBarSlot = new QWidget(this);
    toolBarSlot->setFixedHeight(kToolBarSlotHeight);
    mToolBarLayout = new QHBoxLayout(toolBarSlot);
    mToolBarLayout->setContentsMargins(0, 0, 0, 0);
    mToolBarLayout->setSpacing(0);

    mTitleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mTitleLabel->setAlignment(Qt::AlignCenter);
    mTitleLabel->setContentsMargins(5, 0, 5, 0);

    auto* buttonBox = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    mMenuButton->setIcon(Icons::menu());
    mMenuButton->setPopupMode(QToolButton::InstantPopup);
    mMenuButton->setProperty("noMenuIndicator", true);
    mMenuButton->setAutoRaise(true);
    mMenuButton->setMenu(mMenu);
    mMenuButton->hide();
    buttons->addWidget(mMenuButton);
    buttons->addWidget(new ToolbarSeparator(false, nullptr));

    mUndockButton->setIcon(Icons::undock());
    setIconButtonToolTip(mUndockButton, tr("Undock"));
    mUndockButton->setAutoRaise(true);
    mUndockButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addWidget(mUndockButton);

    mCloseButton->setIcon(Icons::close());
    setIconButtonToolTip(mCloseButton, tr("Close"));
    mCloseButton->setAutoRaise(true);
    mCloseButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addWidget(mCloseButton);

    mTitleRow->addWidget(toolBarSlot, 0, Qt::AlignLeft);
    mTitleRow->addWidget(mTitleLabel, 1, Qt::AlignLeft);
    mTitleRow->addWidget(buttonBox, 1, Qt::AlignRight);

    auto* bottomLine = new QFrame(this);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setFrameShadow(QFrame::Plain);
    bottomLine->setForegroundRole(QPalette::Shadow);
    bottomLine->setContentsMargins(0, 0, 0, 0);
    bottomLine->setLineWidth(1);
    outer->addWidget(bottomLine);

    connect(mUndockButton, &QToolButton::clicked, this, &CustomTitleBarWidget::floatingButtonClicked);
    connect(mCloseButton, &QToolButton::clicked, this, &CustomTitleBarWidget::closeButtonClicked);
}

void CustomTitleBarWidget::setToolBar(QToolBar* toolBar)
{
    if (toolBar == mToolBar) {
        return;
    }
    if (mToolBar != nullptr) {
        mToolBarLayout->removeWidget(mToolBar);
        mToolBar->hide();
        mToolBar->setParent(nullptr);
    }
    mToolBar = toolBar;
    if (mToolBar == nullptr) {
        return;
    }
    mToolBar->setOrientation(Qt::Horizontal);
    mToolBar->setMovable(false);
    mToolBarLayout->insertWidget(0, mToolBar, 0);
    mToolBar->show();
    centerTitle();
}

void CustomTitleBarWidget::centerTitle()
{
    mTitleRow->setStretch(0, 1);
    mTitleRow->setAlignment(mTitleLabel, Qt::AlignCenter);
}

void CustomTitleBarWidget::setFloating(bool floating)
{
    mFloating = floating;
}

void CustomTitleBarWidget::setMenuButtonVisible(bool visible)
{
    mMenuButton->setVisible(visible);
}

void CustomTitleBarWidget::updateControls(bool undockVisible, bool hideTitle, bool closeVisible)
{
    mTitleLabel->setText(hideTitle ? QString() : mTitle);
    mUndockButton->setVisible(undockVisible);
    mCloseButton->setVisible(closeVisible);
}

void CustomTitleBarWidget::addMenuAction(QAction* action)
{
    action->setParent(mMenu);
    mMenu->addAction(action);
}

void CustomTitleBarWidget::insertMenuAction(QAction* before, QAction* action)
{
    action->setParent(mMenu);
    mMenu->insertAction(before, action);
}

void CustomTitleBarWidget::addMenuSeparator()
{
    mMenu->addSeparator();
}

void CustomTitleBarWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    const QColor colour =
        colours.brush(colours.currentColorGroup(), mFloating ? QPalette::Dark : QPalette::Window).color();
    painter.setPen(colour);
    painter.setBrush(colour);
    // The bottom two pixels belong to the bottom line.
    painter.drawRect(QRect(0, 0, width(), height() - 2));
}
