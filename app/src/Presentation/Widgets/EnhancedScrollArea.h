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
    QSize minimumSizeHint() const override;

    // When set, the area is never smaller than its content's minimum size hint (plus frame): the content
    // shrinks, by its own means, but never scrolls out of view.
    void setMinimumFollowsContent(bool follows);

protected:
    bool event(QEvent* event) override;

private:
    bool mMinimumFollowsContent = false;
};
