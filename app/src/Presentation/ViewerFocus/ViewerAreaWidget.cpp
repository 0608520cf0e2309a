#include "Presentation/ViewerFocus/ViewerAreaWidget.h"

#include "Utils/UiHelpers.h"

#include <QLabel>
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
    , mMessage(new QLabel(this))
{
    mMessage->setObjectName(QStringLiteral("ViewerMessage"));
    mMessage->setAlignment(Qt::AlignCenter);
    mMessage->setWordWrap(true);
    mMessage->setMargin(40);
    mMessage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont font = mMessage->font();
    font.setPointSize(scaledFontSize(16));
    mMessage->setFont(font);
    // Light text on the viewer's black.
    mMessage->setAutoFillBackground(true);
    QPalette palette = mMessage->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    mMessage->setPalette(palette);
    mMessage->hide();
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
    mViewer = viewer;
    if (mMessage->isHidden()) {
        place(ViewerPosition, viewer, 1);
    }
}

void ViewerAreaWidget::setMessage(const QString& message)
{
    mMessage->setText(message);
    QWidget* shown = message.isEmpty() ? mViewer : mMessage;
    if (shown == nullptr) {
        mMessage->hide();
        return;
    }
    if (mLayout->itemAt(ViewerPosition)->widget() != shown) {
        place(ViewerPosition, shown, 1);
        shown->show();
    }
}

QString ViewerAreaWidget::message() const
{
    return mMessage->text();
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
