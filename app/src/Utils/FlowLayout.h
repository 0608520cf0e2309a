#pragma once

#include "Utils/AbstractFlowLayout.h"

// Rows that wrap when the width is used up; every item of a row gets the same width, so the rows fill
// the rectangle edge to edge like a justified grid. Placement uses the layout's own spacing and ignores
// the contents margins; the height for a width applies the margins and the requested spacings.
// A negative spacing means automatic (from the parent widget's style or the parent layout). Owns its
// items. GUI thread only.
class FlowLayout : public AbstractFlowLayout {
public:
    using AbstractFlowLayout::AbstractFlowLayout;

    void setGeometry(const QRect& rect) override;
    int heightForWidth(int width) const override;

private:
    int horizontalSpacing() const;
    int verticalSpacing() const;
    int heightFor(const QRect& rect) const;
    void place(const QRect& rect);
};
