/*
 * Edits to a clip's settings are made on copies, reduced to snapshot diffs and pushed as undo
 * commands; the stack then hands each diff to the presenter, which writes it into the bound model
 * and constraints. The fixture's push runs this path, and the tests compare the live objects
 * before and after undo and redo. The presenter also tells whether the bound model still equals
 * the state first bound for the clip. The last two tests check, without the fixture, the cache
 * that keeps snapshots per clip path and the comparison of snapshot keys.
 */
#include "QtPrinters.h"
#include "TestHome.h"

#include "Core/Clip/UlvoClipInfo.h"
#include "Presentation/ClipSettings/ClipSettingsCache.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Presentation/ClipSettings/ClipSettingsPresenter.h"
#include "Presentation/ClipSettings/ClipSettingsUndoCommand.h"
#include "Utils/PropertySnapshot.h"

#include <QSignalSpy>
#include <QUndoGroup>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <optional>

namespace {

using PropertySnapshot::Snapshot;

// A clip's settings bound to a presenter over a shared cache, with one undo stack in a group.
class ClipSettingsUndo : public testing::Test {
protected:
    void SetUp() override
    {
        group.addStack(&stack);
        group.setActiveStack(&stack);
        // As the clip info sets it: the first crop size also fixes the native size.
        model.setCropSize(QSize(4096, 2160));
        // The clip goes in before the model: setClipInfo makes its path the cache's current one,
        // so the path is in place when the model is bound.
        presenter.setClipInfo(&clip);
        EXPECT_EQ(cache.currentClipPath(), "/clips/A001.mxf");
        presenter.setModel(&model, &constraints);
    }

    // Pushes the change the edit makes, as the presenter records one.
    void push(const QString& name, const std::function<void(ClipSettingsModel&, ClipSettingsConstraints&)>& edit)
    {
        // The edit works on copies, so the live objects still hold the old values when the diffs
        // are taken. They change only when the command calls back into the presenter.
        ClipSettingsModel nextModel;
        model.copyTo(&nextModel);
        ClipSettingsConstraints nextConstraints;
        PropertySnapshot::apply(PropertySnapshot::capture(&constraints), &nextConstraints);
        edit(nextModel, nextConstraints);
        // QUndoStack::push takes ownership of the command and runs its redo at once, so the live
        // model already has the new value when this method returns.
        stack.push(new ClipSettingsUndoCommand(name,
            PropertySnapshot::diff(
                PropertySnapshot::capture(&constraints), PropertySnapshot::capture(&nextConstraints)),
            PropertySnapshot::diff(PropertySnapshot::capture(&model), PropertySnapshot::capture(&nextModel)),
            [this](const Snapshot& constraintsSnapshot, const Snapshot& modelSnapshot) {
                presenter.applyChange(constraintsSnapshot, modelSnapshot);
            }));
    }

    static ClipDescription description()
    {
        ClipDescription d;
        d.name = QStringLiteral("A001");
        d.path = QStringLiteral("/clips/A001.mxf");
        return d;
    }

    // Declaration order matters: the presenter comes last because it takes the group and the cache
    // in its constructor, and it is destroyed before everything it points to.
    ClipSettingsCache cache;
    ClipSettingsModel model;
    ClipSettingsConstraints constraints;
    QUndoGroup group;
    QUndoStack stack;
    UlvoClipInfo clip{description()};
    ClipSettingsPresenter presenter{nullptr, &group, nullptr, &cache};
};

TEST_F(ClipSettingsUndo, PushAppliesAndUndoRestoresWithTheUnchangedFlag)
{
    QSignalSpy updated(&presenter, &ClipSettingsPresenter::clipSettingsUpdated);
    push(QStringLiteral("exposure"), [](ClipSettingsModel& m, ClipSettingsConstraints&) { m.setExposure(1600); });
    EXPECT_EQ(stack.text(0), "set clip property: exposure");
    EXPECT_EQ(model.exposure(), std::optional<int>(1600));
    ASSERT_EQ(updated.size(), 1);
    // The second argument is the unchanged flag: false at exposure 1600, true again once undo
    // brings back the 800 of the first bind.
    EXPECT_EQ(updated.at(0).at(1).toBool(), false);

    group.undo();
    EXPECT_EQ(model.exposure(), std::optional<int>(800));
    ASSERT_EQ(updated.size(), 2);
    EXPECT_EQ(updated.at(1).at(0).value<const ClipSettingsModel*>(), &model);
    EXPECT_EQ(updated.at(1).at(1).toBool(), true);
}

TEST_F(ClipSettingsUndo, TwoEditsOfOneSettingAreTwoSteps)
{
    push(QStringLiteral("exposure"), [](ClipSettingsModel& m, ClipSettingsConstraints&) { m.setExposure(1000); });
    push(QStringLiteral("exposure"), [](ClipSettingsModel& m, ClipSettingsConstraints&) { m.setExposure(1600); });
    // Commands with the same name are not merged, so undo steps from 1600 to 1000 and not straight
    // back to 800.
    EXPECT_EQ(stack.count(), 2);
    stack.undo();
    EXPECT_EQ(model.exposure(), std::optional<int>(1000));
    stack.redo();
    EXPECT_EQ(model.exposure(), std::optional<int>(1600));
}

TEST_F(ClipSettingsUndo, UndoOfAStructuralChangeRestoresConstraintsToo)
{
    // Set directly and not through the stack, this range is the state before the push, and so what
    // undo has to bring back.
    constraints.setExposureRange(QSize(100, 3200));
    push(QStringLiteral("inputCrop"), [](ClipSettingsModel& m, ClipSettingsConstraints& c) {
        m.setInputCrop(QStringLiteral("4K"));
        m.setCropSize(QSize(4096, 1716));
        m.setCropOffset(QPoint(12, 0));
        m.setOutputSize(QSize(4096, 1716));
        c.setExposureRange(QSize(200, 1600));
    });
    EXPECT_EQ(constraints.exposureRange(), QSize(200, 1600));
    // Taken after the edit, so the comparison below lists what undo changed: the four properties
    // set by hand and the two aspect ratios that follow from the sizes.
    const Snapshot before = PropertySnapshot::capture(&model);
    stack.undo();
    EXPECT_EQ(constraints.exposureRange(), QSize(100, 3200));
    EXPECT_EQ(changedPropertyKeys(before, PropertySnapshot::capture(&model)),
        (QSet<QString>{"inputCrop", "cropSize", "cropOffset", "outputSize", "cropAspectRatio", "outputAspectRatio"}));
}

TEST_F(ClipSettingsUndo, OnlyClassNameLeavesConstraintsAlone)
{
    // The spy covers the push, the undo and the redo; an edit of the model alone must not touch
    // the range in any of them.
    QSignalSpy rangeChanges(&constraints, &ClipSettingsConstraints::exposureRangeChanged);
    push(QStringLiteral("tint"), [](ClipSettingsModel& m, ClipSettingsConstraints&) { m.setTint(0.5f); });
    stack.undo();
    stack.redo();
    EXPECT_EQ(rangeChanges.size(), 0);
    EXPECT_EQ(model.tint(), std::optional<float>(0.5f));
}

TEST_F(ClipSettingsUndo, ARebuiltModelIsComparedWithTheFirstBind)
{
    push(QStringLiteral("exposure"), [](ClipSettingsModel& m, ClipSettingsConstraints&) { m.setExposure(1600); });
    // The clip's bundle is rebuilt: fresh objects with the edited value, bound again.
    ClipSettingsModel rebuilt;
    model.copyTo(&rebuilt);
    ClipSettingsConstraints rebuiltConstraints;
    presenter.setModel(&rebuilt, &rebuiltConstraints);
    // Binding new objects for the same clip sets no new baseline: 1600 is still compared with the
    // 800 of the first bind.
    EXPECT_FALSE(presenter.isUnchanged());
    rebuilt.setExposure(800);
    EXPECT_EQ(changedPropertyKeys(PropertySnapshot::capture(&rebuilt), PropertySnapshot::capture(&model)),
        QSet<QString>{"exposure"});
    EXPECT_TRUE(presenter.isUnchanged());
}

TEST(ClipSettingsCache, LoadAndSaveUseTheCurrentPath)
{
    ClipSettingsCache cache;
    ClipSettingsCache::SnapshotPair out;
    EXPECT_FALSE(cache.load(out));
    {
        // A save without a path stores nothing and only warns. The load after this block and the
        // one for "/a" both come back empty.
        QtMessageCapture capture;
        cache.save({Snapshot{{"exposure", 800}}, Snapshot{}});
        EXPECT_EQ(
            capture.warnings(), QStringList{"ClipSettingsCache: Attempting to save clip diffs with an empty path."});
    }
    EXPECT_FALSE(cache.load(out));
    cache.setCurrentClipPath(QStringLiteral("/a"));
    EXPECT_FALSE(cache.load(out));
    cache.save({Snapshot{{"exposure", 800}}, Snapshot{}});
    // A second save under the same path replaces the first, so the load gives 1600. Another path
    // has its own entry, hence nothing for "/b".
    cache.save({Snapshot{{"exposure", 1600}}, Snapshot{}});
    ASSERT_TRUE(cache.load(out));
    EXPECT_EQ(out.first.value("exposure"), QVariant(1600));
    cache.setCurrentClipPath(QStringLiteral("/b"));
    EXPECT_FALSE(cache.load(out));
}

TEST(ChangedPropertyKeys, ComparesBothWaysWithoutClassName)
{
    // Here tint is only in the first snapshot and detail only in the second. Both count as changed
    // in either direction, while the differing className is ignored.
    const Snapshot a{{"className", "A"}, {"exposure", 800}, {"tint", 0.5}};
    EXPECT_TRUE(changedPropertyKeys(a, a).isEmpty());
    const Snapshot b{{"className", "B"}, {"exposure", 1600}, {"detail", 1.0}};
    EXPECT_EQ(changedPropertyKeys(a, b), (QSet<QString>{"exposure", "tint", "detail"}));
    EXPECT_EQ(changedPropertyKeys(b, a), (QSet<QString>{"exposure", "tint", "detail"}));
}

} // namespace
