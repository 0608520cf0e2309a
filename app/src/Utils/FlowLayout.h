#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// Rows that wrap when the width is used up; every item of a row gets the same width, so the rows fill
// the rectangle edge to edge like a justified grid. Placement uses the layout's own spacing and ignores
// the contents margins; the height for a width applies the margins and the requested spacings.
// A negative spacing means automatic (from the parent widget's style or the parent layout). Owns its
// items. GUI thread only.
class FlowLayout : public QLayout {
public:
    // A negative margin leaves Qt's default contents margins.
    explicit FlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    int horizontalSpacing() const;
    int verticalSpacing() const;
    int smartSpacing(QStyle::PixelMetric metric) const;
    int heightFor(const QRect& rect) const;
    void place(const QRect& rect);

    QList<QLayoutItem*> mItems;
    int mHSpace;
    int mVSpace;
};
