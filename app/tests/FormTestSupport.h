#pragma once

#include "TestHome.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QHBoxLayout>
#include <QMargins>
#include <QSize>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QWidget>

#include <gtest/gtest.h>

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

// The row of a slider widget: the slider and its spin box side by side in three and one parts without
// margins, the slider reached by clicks only and the spin box taking the widget's focus.
inline void expectSliderBesideSpinBox(QWidget& row, QAbstractSlider* slider, QAbstractSpinBox* spin)
{
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(spin, nullptr);
    auto* layout = qobject_cast<QHBoxLayout*>(row.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins());
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), slider);
    EXPECT_EQ(layout->itemAt(1)->widget(), spin);
    EXPECT_EQ(layout->stretch(0), 3);
    EXPECT_EQ(layout->stretch(1), 1);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimumWidth(), 125);
    EXPECT_EQ(spin->minimumWidth(), 45);
    for (const QWidget* editor : {static_cast<QWidget*>(slider), static_cast<QWidget*>(spin)}) {
        EXPECT_EQ(editor->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        EXPECT_EQ(editor->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    }
    EXPECT_EQ(row.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(slider->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(row.focusProxy(), spin);
    EXPECT_EQ(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
}
