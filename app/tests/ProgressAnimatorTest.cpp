/*
 * Checks that ProgressAnimator moves a model row's progress to a target in timed steps, by
 * watching the writes that reach a real QStandardItemModel. The fixture supplies three rows at
 * progress 0 and an animator. A test starts an animation, runs the event loop until no timer is
 * left under the animator, then compares the recorded values with the expected steps. Later cases
 * disturb a running animation with a new target, a removed row or a deleted model.
 */
#include "StyleSupport.h"

#include "Presentation/Recovery/RecoveryEnums.h"
#include "Presentation/Widgets/ProgressAnimator.h"

#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records every progress value written into a model.
struct Writes {
    explicit Writes(QAbstractItemModel* model)
    {
        // The model is the connection's context and the lambda holds this, so a recorder has to
        // stay in place while the model can still emit.
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
            [this](const QModelIndex& first, const QModelIndex&, const QList<int>& roles) {
                // Qt sends an empty role list when every role may have changed, so that counts as
                // a progress write too.
                if (roles.isEmpty() || roles.contains(RecoveryEnums::PROGRESS)) {
                    values.push_back(first.data(RecoveryEnums::PROGRESS).toInt());
                    rows.push_back(first.row());
                }
            });
    }
    std::vector<int> values;
    std::vector<int> rows;
};

class ProgressAnimatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        for (int row = 0; row < 3; ++row) {
            auto* item = new QStandardItem(QStringLiteral("clip %1").arg(row));
            item->setData(0, RecoveryEnums::PROGRESS);
            model.appendRow(item);
        }
    }

    QModelIndex row(int r) const { return model.index(r, 0); }

    // Relies on each running animation owning a QTimer that is a child of the animator and goes
    // away when it ends.
    bool idle() const { return animator.findChildren<QTimer*>().isEmpty(); }

    // Runs the event loop until the animator has no timer left.
    bool waitUntilIdle()
    {
        return QTest::qWaitFor(
            [this] {
                // A timer released with deleteLater stays a child until its delete event is
                // handled, so those events are delivered before the children are counted.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return idle();
            },
            5000);
    }

    QStandardItemModel model;
    // Declared after the model, so it is destroyed first and its timers go while the model still
    // exists.
    ProgressAnimator animator{nullptr};
};

TEST_F(ProgressAnimatorTest, ZeroToHundredWritesFifteenTruncatedSteps)
{
    Writes writes(&model);
    animator.animateTo(&model, row(0), 100);
    const QList<QTimer*> timers = animator.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.front()->interval(), 16);
    // The first write comes with the first tick, not from inside animateTo.
    EXPECT_TRUE(writes.values.empty());
    ASSERT_TRUE(waitUntilIdle());
    // Each step is 100/15, about 6.67, cut to an integer: 6.67 gives 6, 13.33 gives 13. The ninth
    // value is 59 although nine fifteenths of 100 is 60, so the list also pins the rounding of the
    // animator's arithmetic.
    EXPECT_EQ(writes.values, (std::vector<int>{6, 13, 20, 26, 33, 40, 46, 53, 59, 66, 73, 80, 86, 93, 100}));
    EXPECT_EQ(row(0).data(RecoveryEnums::PROGRESS).toInt(), 100);
}

TEST_F(ProgressAnimatorTest, FiftyToTwentyStepsDownByTwo)
{
    model.setData(row(1), 50, RecoveryEnums::PROGRESS);
    Writes writes(&model);
    animator.animateTo(&model, row(1), 20);
    ASSERT_TRUE(waitUntilIdle());
    std::vector<int> expected;
    // The distance of -30 over 15 steps is -2 each, giving 48, 46 and so on to 20.
    for (int v = 48; v >= 20; v -= 2) {
        expected.push_back(v);
    }
    EXPECT_EQ(writes.values, expected);
    EXPECT_EQ(writes.rows, std::vector<int>(expected.size(), 1));
}

TEST_F(ProgressAnimatorTest, NothingStartsForTheCurrentValueOrAnInvalidIndex)
{
    Writes writes(&model);
    animator.animateTo(&model, row(0), 0);
    animator.animateTo(nullptr, row(0), 50);
    animator.animateTo(&model, QModelIndex(), 50);
    EXPECT_TRUE(idle());
    // Long enough for two 16 ms ticks, so a timer missed by the idle check would show up as a
    // write.
    QTest::qWait(40);
    EXPECT_TRUE(writes.values.empty());
}

TEST_F(ProgressAnimatorTest, ANewTargetReplacesTheRunningAnimationFromTheModelsValue)
{
    Writes writes(&model);
    animator.animateTo(&model, row(0), 90);
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.values.size() >= 3; }, 5000));
    const int reached = row(0).data(RecoveryEnums::PROGRESS).toInt();
    writes.values.clear();
    // Starting from the stored integer, 30 over 15 steps is exactly 2 each. A first animation
    // still running would add writes and break the count of 15.
    animator.animateTo(&model, row(0), reached + 30);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(writes.values.size(), 15u);
    EXPECT_EQ(writes.values.front(), reached + 2);
    EXPECT_EQ(writes.values.back(), reached + 30);
}

TEST_F(ProgressAnimatorTest, IndexesAnimateIndependently)
{
    Writes writes(&model);
    animator.animateTo(&model, row(0), 30);
    animator.animateTo(&model, row(2), 60);
    EXPECT_EQ(animator.findChildren<QTimer*>().size(), 2);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(row(0).data(RecoveryEnums::PROGRESS).toInt(), 30);
    EXPECT_EQ(row(1).data(RecoveryEnums::PROGRESS).toInt(), 0);
    EXPECT_EQ(row(2).data(RecoveryEnums::PROGRESS).toInt(), 60);
}

TEST_F(ProgressAnimatorTest, ARemovedRowStopsItsAnimationWithoutWritingElsewhere)
{
    Writes writes(&model);
    animator.animateTo(&model, row(1), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !writes.values.empty(); }, 5000));
    // The third row moves up to row 1 here, so an animation that kept a bare row number would now
    // write into it.
    model.removeRow(1);
    writes.values.clear();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(writes.values.empty());
    EXPECT_EQ(row(0).data(RecoveryEnums::PROGRESS).toInt(), 0);
    EXPECT_EQ(row(1).data(RecoveryEnums::PROGRESS).toInt(), 0);
}

TEST_F(ProgressAnimatorTest, AModelDeletedMidAnimationIsLeftAlone)
{
    auto other = std::make_unique<QStandardItemModel>(1, 1);
    other->setData(other->index(0, 0), 0, RecoveryEnums::PROGRESS);
    animator.animateTo(other.get(), other->index(0, 0), 100);
    ASSERT_FALSE(idle());
    // No value can be read back after this; the test passes if the pending ticks do not touch the
    // destroyed model and the timer still goes away.
    other.reset();
    EXPECT_TRUE(waitUntilIdle());
}

} // namespace
