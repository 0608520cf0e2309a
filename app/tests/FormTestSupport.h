#pragma once

#include "TestHome.h"

#include <QAbstractSlider>
#include <QSize>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QWidget>

// A widget with a chosen preferred and minimum size that accepts any geometry it is given.
class HintWidget : public QWidget {
public:
    explicit HintWidget(QSize hint, QSizePolicy::Policy horizontal = QSizePolicy::Preferred, QSize minimum = {0, 0})
        : mHint(hint), mMinimum(minimum)
    {
        setSizePolicy(horizontal, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return mHint; }
    QSize minimumSizeHint() const override { return mMinimum; }

private:
    QSize mHint;
    QSize mMinimum;
};

// A spacer that tells when the layout deletes it.
class TrackedSpacer : public QSpacerItem {
public:
    TrackedSpacer(bool* deleted) : QSpacerItem(10, 10), mDeleted(deleted) {}
    ~TrackedSpacer() override { *mDeleted = true; }

private:
    bool* mDeleted;
};

// Declared before the widgets of a test window, so the application exists when they are made.
struct ApplicationReady {
    ApplicationReady() { ensureApplication(); }
};

// Drags a slider's handle to a position as the mouse would: pressed, moved, released.
inline void dragSlider(QAbstractSlider* slider, int position)
{
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
}
