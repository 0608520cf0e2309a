#pragma once

#include <QScrollArea>

// A scroll area whose size hint follows its content (at least the content's minimum size hint)
// plus frame and both scroll-bar extents, and which tells the layouts holding it when the
// content's layout changes.
class EnhancedScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit EnhancedScrollArea(QWidget* parent);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
};
