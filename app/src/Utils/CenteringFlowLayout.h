#pragma once

#include "Utils/AbstractFlowLayout.h"

// Rows that wrap when the width is used up, each item at its preferred size and top-aligned in its row.
// A row's free space goes to the items that grow horizontally, or else is spread as equal gaps around
// the items: always when a maximum row width is set (the space is spread within it, from the left
// edge), otherwise only when there is more than one row. A negative spacing means the layout's own
// spacing, then automatic. Owns its items. GUI thread only.
class CenteringFlowLayout : public AbstractFlowLayout {
public:
    using AbstractFlowLayout::AbstractFlowLayout;

    void setGeometry(const QRect& rect) override;
    int heightForWidth(int width) const override;

    // Below 1: no limit. Invalidates the layout only when the value changes.
    void setMaxRowWidth(int width);

private:
    int horizontalSpacing() const;
    int verticalSpacing() const;
    int smartSpacing(int requested, QStyle::PixelMetric metric) const;
    // Places the items unless testOnly; returns the height used.
    int doLayout(const QRect& rect, bool testOnly) const;

    int mMaxRowWidth = -1;
};
