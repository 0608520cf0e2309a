#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// What the flow layouts share: the items, owned and handed out by index; a height for the width; a minimum
// size (also the size hint) of the largest item minimum plus the contents margins; and the spacings asked
// for, kept for the subclass's placement (negative: automatic). Subclasses place the items in setGeometry
// and measure them in heightForWidth. GUI thread only.
class AbstractFlowLayout : public QLayout {
public:
    // A negative margin leaves Qt's default contents margins.
    explicit AbstractFlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit AbstractFlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~AbstractFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override = 0;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override = 0;
    QSize sizeHint() const override;

protected:
    // The automatic spacing: the parent widget's style metric or the parent layout's spacing; -1 without a
    // parent.
    int parentSpacing(QStyle::PixelMetric metric) const;

    QList<QLayoutItem*> mItems;
    int mHSpace;
    int mVSpace;
};
