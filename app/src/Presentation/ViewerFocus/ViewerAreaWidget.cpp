#include "Presentation/ViewerFocus/ViewerAreaWidget.h"

#include <QSpacerItem>
#include <QVBoxLayout>

namespace DalvQt::ViewerFocus {

namespace {
enum Position { ToolbarPosition = 0, ViewerPosition = 1, ClipInfoPosition = 2, PlayerControlsPosition = 3 };
constexpr int kPositions = 4;
constexpr int kMinimumWidth = 776;
} // namespace

ViewerAreaWidget::ViewerAreaWidget(QWidget* parent)
    : QWidget(parent)
    , mLayout(new QVBoxLayout(this))
{
    setMinimumWidth(kMinimumWidth);
    mLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kPositions; ++i) {
        mLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    }
}

void ViewerAreaWidget::setToolbar(QWidget* toolbar)
{
    place(ToolbarPosition, toolbar, 0);
}

void ViewerAreaWidget::setViewer(QWidget* viewer)
{
    place(ViewerPosition, viewer, 1);
}

void ViewerAreaWidget::setClipInfo(QWidget* clipInfo)
{
    place(ClipInfoPosition, clipInfo, 0);
}

void ViewerAreaWidget::setPlayerControls(QWidget* playerControls)
{
    place(PlayerControlsPosition, playerControls, 0);
}

void ViewerAreaWidget::place(int position, QWidget* widget, int stretch)
{
    if (widget == nullptr) {
        return;
    }
    // The item taken out is a placeholder or the widget set before; the latter stays the area's child.
    if (QLayoutItem* item = mLayout->takeAt(position)) {
        if (QWidget* previous = item->widget(); previous != nullptr && previous != widget) {
            previous->hide();
        }
        delete item;
    }
    mLayout->insertWidget(position, widget, stretch);
}

} // namespace DalvQt::ViewerFocus
