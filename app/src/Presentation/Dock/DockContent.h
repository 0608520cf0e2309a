#pragma once

#include <QList>

class EnhancedScrollArea;
class QDockWidget;
class QWidget;

namespace DockContent {

// Makes the dock's widget a holder without margins or spacing: the widgets of `above`, top to bottom,
// then a scroll area over the content that follows the content's size, resizes it, keeps it at the
// top left and grows both ways. Returns that scroll area.
EnhancedScrollArea* setScrolled(QDockWidget* dock, QWidget* content, const QList<QWidget*>& above = {});

} // namespace DockContent
