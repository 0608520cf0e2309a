#pragma once

#include <QWidget>

#include <cstdint>

class TriangleIndicator;

// A frame slider: a blue bar inset by a margin at both ends, with a triangle over the current frame.
// Left-button presses and drags pick the frame under the pointer.
class Timeline : public QWidget {
    Q_OBJECT

public:
    explicit Timeline(QWidget* parent);

    // The position is kept as it is, even outside the new range.
    void setRange(int first, int last);
    // Clamps to the range; with notify emits selectedFrameChanged, also when nothing changed.
    void setPosition(int position, bool notify);

    int lowerBound() const { return mLower; }
    int upperBound() const { return mUpper; }
    int position() const { return mPosition; }
    // The x coordinate of a position on the bar.
    int positionToX(int position) const;
    // The frame for a pointer x coordinate.
    int xToPosition(int x) const;

signals:
    void selectedFrameChanged(std::uint64_t frameId);

public slots:
    void onSetPosition(int pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeIndicator();
    void selectAt(double x);

    int mLower = 0;
    int mUpper = 200;
    int mPosition = 0;
    int mMargin = 10;
    TriangleIndicator* mIndicator;
};
