/*
 * Follows a label that is shown at full opacity, stays for a given time, then fades out and hides.
 * The fixture reaches into the label for its opacity effect and its animation, and the tests read
 * the label's state from those two. They wait in the event loop until the stay is over and then
 * move the animation's clock by hand.
 */
#include "StyleSupport.h"

#include "Presentation/Widgets/FadingLabel.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

// The stay runs on a real timer; the fade's time is set by the test on the running animation,
// so nothing waits for the fade itself.
class FadingLabelTest : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can use both pointers
    // without checking them again.
    void SetUp() override
    {
        ensureStyledApplication();
        label = std::make_unique<FadingLabel>(nullptr);
        label->setText(QStringLiteral("File already attached"));
        effect = qobject_cast<QGraphicsOpacityEffect*>(label->graphicsEffect());
        animation = label->findChild<QPropertyAnimation*>();
        ASSERT_NE(effect, nullptr);
        ASSERT_NE(animation, nullptr);
    }

    // Keeps processing events while it waits, without which the stay timer could not fire. False
    // means the fade had not started in time.
    bool waitForFade(int timeoutMs)
    {
        return QTest::qWaitFor([&] { return animation->state() == QAbstractAnimation::Running; }, timeoutMs);
    }

    std::unique_ptr<FadingLabel> label;
    // Both belong to the label and go away with it, so they are not deleted here.
    QGraphicsOpacityEffect* effect = nullptr;
    QPropertyAnimation* animation = nullptr;
};

TEST_F(FadingLabelTest, StartsTransparentWithAFadeOfItsOpacity)
{
    EXPECT_EQ(effect->opacity(), 0.0);
    EXPECT_EQ(animation->targetObject(), effect);
    EXPECT_EQ(animation->propertyName(), QByteArray("opacity"));
    EXPECT_EQ(animation->startValue().toDouble(), 1.0);
    EXPECT_EQ(animation->endValue().toDouble(), 0.0);
}

TEST_F(FadingLabelTest, StaysThreeSecondsThenFadesOverOneAndHides)
{
    QElapsedTimer clock;
    // Started before the call, so the measured time covers the whole stay.
    clock.start();
    label->showAndFade(3000, 1000);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(effect->opacity(), 1.0);
    EXPECT_EQ(animation->duration(), 1000);
    // The duration is set at once, but the animation does not run until the stay has passed.
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);

    ASSERT_TRUE(waitForFade(6000));
    EXPECT_GE(clock.elapsed(), 3000);
    // Halfway through 1000 ms the opacity is 0.5, so the fade is linear.
    animation->setCurrentTime(500);
    EXPECT_NEAR(effect->opacity(), 0.5, 1e-9);
    EXPECT_TRUE(label->isVisible());
    // One millisecond before the end the label is still shown; only reaching the end hides it.
    animation->setCurrentTime(999);
    EXPECT_TRUE(label->isVisible());
    animation->setCurrentTime(1000);
    EXPECT_EQ(effect->opacity(), 0.0);
    EXPECT_FALSE(label->isVisible());
}

TEST_F(FadingLabelTest, ShowingAgainWhileFadingRestoresFullOpacity)
{
    label->showAndFade(0, 400);
    ASSERT_TRUE(waitForFade(2000));
    animation->setCurrentTime(200);
    EXPECT_LT(effect->opacity(), 1.0);
    // The long stay keeps a new fade from starting during the checks below, so a stopped animation
    // means this call stopped the old one.
    label->showAndFade(60000, 250);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(animation->duration(), 250);
    EXPECT_EQ(effect->opacity(), 1.0);
    EXPECT_TRUE(label->isVisible());
}

TEST_F(FadingLabelTest, AnEarlierStayTimerStillStartsTheFade)
{
    label->showAndFade(20, 100);
    // The second call does not cancel the first call's 20 ms timer. The fade therefore starts
    // within the two-second wait, long before the new stay of 60000 ms would end.
    label->showAndFade(60000, 100);
    ASSERT_TRUE(waitForFade(2000));
    animation->setCurrentTime(100);
    EXPECT_FALSE(label->isVisible());
}

} // namespace
