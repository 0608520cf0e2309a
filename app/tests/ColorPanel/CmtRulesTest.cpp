/*
 * Pins the rules that decide whether a LUT with a given target color space may be applied to a
 * clip's working space. The same pair of spaces goes through the yes/no check and the message
 * function, and the two must agree. A last test covers the target list offered for each processing
 * space, built from the labels in TargetColorSpaces, so renaming or adding a label there affects
 * these expectations too.
 */
#include "QtPrinters.h"

#include "Presentation/ColorPanel/CmtRules.h"
#include "Utils/TargetColorSpaces.h"

#include <gtest/gtest.h>

using namespace DalvQt::Types;
using DalvQt::ColorPanel::cmtRuleMessage;
using DalvQt::ColorPanel::cmtTargetOptions;
using DalvQt::ColorPanel::isCmtLutApplicable;

namespace {

const QString kTonra3Warning = QStringLiteral(
    "This LUT targets %1, but a Tonra3 clip needs a display (non-Tonra) target. The look falls back to Ulvo Default.");
const QString kTonra4Warning = QStringLiteral("This LUT targets %1, but a Tonra4 clip needs a CMT with Tonra4/Gamvo4 "
                                              "as target. The look falls back to Ulvo Default.");
// There is no %1 here, so the arg(label) call in the table test leaves this text unchanged.
const QString kWorkingWarning = QStringLiteral("This LUT's target color space can't be applied to the active clip's "
                                               "working space. The look falls back to Ulvo Default.");

// An empty message means the pair must produce no text at all.
struct RuleCase {
    ColorSpace working;
    ColorSpace target;
    bool applicable;
    int severity;
    QString message; // %1 stands for the target's label
};

QStringList allItems()
{
    return QStringList{TargetColorSpaces::placeholderText()} + TargetColorSpaces::labels(TargetColorSpaces::all());
}

} // namespace

// The rows show that a V3 clip refuses the Tonra targets, a V4 clip takes just V4, other defined
// working spaces refuse even their own space, and an undefined working space accepts what it is
// given.
TEST(CmtRulesTest, WorkingAndTargetTable)
{
    const std::vector<RuleCase> cases = {
        {Tonra_WideGamut_V3, Video_REC709, true, 0, {}},
        {Tonra_WideGamut_V3, Video_P3_DCI_D65, true, 0, {}},
        {Tonra_WideGamut_V3, SceneLinear_Aces, true, 0, {}},
        {Tonra_WideGamut_V3, Tonra_WideGamut_V4, false, 2, kTonra3Warning},
        {Tonra_WideGamut_V3, Tonra_WideGamut, false, 2, kTonra3Warning},
        {Tonra_WideGamut_V3, Tonra_WideGamut_V3, false, 2, kTonra3Warning},
        {Tonra_WideGamut_V4, Tonra_WideGamut_V4, true, 0, {}},
        {Tonra_WideGamut_V4, Video_P3_DCI_D65, false, 2, kTonra4Warning},
        {Tonra_WideGamut_V4, Video_REC709, false, 2, kTonra4Warning},
        {Tonra_WideGamut_V4, Tonra_WideGamut_V3, false, 2, kTonra4Warning},
        {SceneLinear_Aces, Video_REC709, false, 2, kWorkingWarning},
        {SceneLinear_Aces, Tonra_WideGamut_V4, false, 2, kWorkingWarning},
        {Tonra_WideGamut, Video_REC709, false, 2, kWorkingWarning},
        {Video_REC709, Video_REC709, false, 2, kWorkingWarning},
        {CS_Undefined, Video_REC709, true, 0, {}},
        {CS_Undefined, Tonra_WideGamut_V4, true, 0, {}},
        {CS_Undefined, SceneLinear_WideGamut_V4, true, 0, {}},
    };
    for (const RuleCase& c : cases) {
        const QString label = TargetColorSpaces::label(c.target);
        // All rows share the same expectations, so the trace is what identifies the failing row;
        // the enums are printed as numbers.
        SCOPED_TRACE(testing::Message() << "working " << int(c.working) << ", target " << int(c.target));
        EXPECT_EQ(isCmtLutApplicable(c.working, c.target), c.applicable);
        const auto rule = cmtRuleMessage(c.working, c.target, label);
        EXPECT_EQ(rule.severity, c.severity);
        EXPECT_EQ(rule.message, c.message.isEmpty() ? QString() : QString(c.message).arg(label));
        // Applicable and silent go together.
        EXPECT_EQ(rule.severity == 0, c.applicable);
    }
}

TEST(CmtRulesTest, Tonra4TargetOnTonra3NamesTheLabel)
{
    const auto rule = cmtRuleMessage(Tonra_WideGamut_V3, Tonra_WideGamut_V4, QStringLiteral("Tonra4/Gamvo4"));
    EXPECT_TRUE(rule.message.startsWith(QStringLiteral("This LUT targets Tonra4/Gamvo4, but a Tonra3 clip")));
}

TEST(CmtRulesTest, UndefinedTargetNeverAppliesAndHints)
{
    // The missing target is judged before the working space: SceneLinear_Aces gets the severity 1
    // hint here, not the severity 2 warning it gets with a defined target.
    for (const ColorSpace working : {Tonra_WideGamut_V3, Tonra_WideGamut_V4, CS_Undefined, SceneLinear_Aces}) {
        EXPECT_FALSE(isCmtLutApplicable(working, CS_Undefined)) << int(working);
        const auto rule = cmtRuleMessage(working, CS_Undefined, TargetColorSpaces::placeholderText());
        EXPECT_EQ(rule.severity, 1);
        EXPECT_EQ(rule.message, QStringLiteral("Choose the LUT's target color space to apply it."));
    }
}

TEST(CmtRulesTest, TargetOptionsPerProcessingSpace)
{
    const QString placeholder = TargetColorSpaces::placeholderText();
    const QString tonra4 = TargetColorSpaces::label(Tonra_WideGamut_V4);
    ASSERT_EQ(tonra4, QStringLiteral("Tonra4/Gamvo4"));
    const QStringList all = allItems();
    // The sizes below build on this count: one placeholder plus eight labels, and 9 - 1 = 8 once
    // the Tonra4 label is removed.
    ASSERT_EQ(all.size(), 9);

    const auto tonra3 = cmtTargetOptions(Tonra_WideGamut_V3, all, placeholder, tonra4);
    QStringList withoutTonra4 = all;
    withoutTonra4.removeAll(tonra4);
    EXPECT_EQ(tonra3.items, withoutTonra4);
    EXPECT_EQ(tonra3.items.size(), 8);
    // The placeholder stays visible but can't be picked.
    EXPECT_EQ(tonra3.disabledItems, QStringList{placeholder});

    const auto tonra4Options = cmtTargetOptions(Tonra_WideGamut_V4, all, placeholder, tonra4);
    // With a single possible target the placeholder is dropped as well, which leaves nothing to
    // disable.
    EXPECT_EQ(tonra4Options.items, QStringList{tonra4});
    EXPECT_TRUE(tonra4Options.disabledItems.isEmpty());

    // Tonra_WideGamut is refused as a working space in the table above, yet its target list is not
    // shortened.
    for (const ColorSpace other : {CS_Undefined, SceneLinear_Aces, Tonra_WideGamut}) {
        const auto options = cmtTargetOptions(other, all, placeholder, tonra4);
        EXPECT_EQ(options.items, all) << int(other);
        EXPECT_EQ(options.disabledItems, QStringList{placeholder}) << int(other);
    }
}
