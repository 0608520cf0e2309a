#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;

// A horizontal rule with an optional caption on its left, 5 pixels of space above and below.
class HorizontalSeparator : public QWidget {
    Q_OBJECT
public:
    HorizontalSeparator(QWidget* parent, const QString& text);

    // A non-empty text puts the caption in front of the line; an empty one only empties it.
    void setText(const QString& text);

private:
    void placeCaption();

    QHBoxLayout* mRow;
    QLabel* mCaption;
};
