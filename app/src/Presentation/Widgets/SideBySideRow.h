#pragma once

#include <QWidget>

class QBoxLayout;

// Two parts on one line, the second one right-aligned after a stretch, or, when the row is narrower
// than both need, the second one right-aligned below the first; so the row's smallest width is that of
// its wider part. The parts become children of the row. GUI thread.
class SideBySideRow : public QWidget {
    Q_OBJECT
public:
    // leftAlignment places the first part on its own line (Qt::AlignLeft or Qt::AlignRight); a right
    // first part also moves to the right when both share the line.
    SideBySideRow(QWidget* first, QWidget* second, int spacing, Qt::Alignment leftAlignment, QWidget* parent);

    bool isStacked() const { return mStacked; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int sideBySideWidth() const;
    void arrange(bool stacked);

    QWidget* mFirst;
    QWidget* mSecond;
    QBoxLayout* mLayout;
    int mSpacing;
    bool mStacked = false;
};
