#pragma once

#include <QLabel>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// A label shown at full opacity for a while that then fades out and hides. Each showAndFade arms
// its own stay timer; an earlier one still starts the fade when it runs out. GUI thread only.
class FadingLabel : public QLabel {
    Q_OBJECT
public:
    explicit FadingLabel(QWidget* parent);

    void showAndFade(int stayMs, int fadeMs);

private:
    QGraphicsOpacityEffect* mEffect;
    QPropertyAnimation* mAnimation;
};
