#include "Presentation/Widgets/IconOnlyMenu.h"

namespace {

constexpr int kWidth = 28;

} // namespace

IconOnlyMenu::IconOnlyMenu(QWidget* parent)
    : QMenu(parent)
{
}

QSize IconOnlyMenu::sizeHint() const
{
    return QSize(kWidth, QMenu::sizeHint().height());
}
