/*
 * Feeds hand-made contexts to the builder that turns clip, LUT, source and selection data into the
 * complete color panel state. A context goes in and a whole state comes out, so a test can alter
 * one context and build again without leftovers from the first result. The tests cover three
 * things per slot: which options are listed and enabled, which one is selected, and what warning
 * is shown. The CMT target rules show through in the Ulvo CMT slot, while an active look can
 * replace the stored selections.
 */
#include "QtPrinters.h"

#include "Presentation/ColorPanel/ColorPanelStateBuilder.h"

#include <gtest/gtest.h>

using namespace DalvQt::ColorPanel;
using namespace DalvQt::Types;

namespace {

// "id:label" for an enabled option, "id:label (off)" for a disabled one.
QStringList describe(const SourceOptions& options)
{
    // Flattening to strings lets a single comparison cover order, id, label and enabled flag, and
    // makes a failure readable.
    QStringList result;
    for (const SourceOption& option : options)
        result << option.id + QLatin1Char(':') + option.label + (option.enabled ? QString() : QStringLiteral(" (off)"));
    return result;
}

// The standard registration: clip, user and built-in libraries, in the coordinator's order.
QList<LookSourceInfo> standardSources()
{
    // The three flags enable a source for the CDL list, the CMT slots and the DRT slots, in that
    // order. Each column has a different pattern, so reading the wrong flag gives a wrong option
    // list.
    return {{QStringLiteral("clip"), QStringLiteral("Clip"), true, true, false},
        {QStringLiteral("my-looks"), QStringLiteral("My Looks"), true, false, false},
        {QStringLiteral("ulvo-looks"), QStringLiteral("Ulvo Looks"), false, false, true}};
}

// Describes a loaded LUT, which is what the leading true stands for. The label matters as well,
// since it is inserted into the warning text.
LutSlotInput lut(ColorSpace target, const char* label)
{
    return {true, target, QString::fromUtf8(label)};
}

// Sets both spaces, because the builder uses them for different things: the CMT LUT tests depend
// on the processing space, the intensity test on the working space.
ColorPanelContext tonra3Clip()
{
    ColorPanelContext context;
    context.workingColorSpace = Tonra_WideGamut_V3;
    context.processingColorSpace = Tonra_WideGamut_V3;
    return context;
}

// Searches by id because the position of the entry depends on the slot's other options.
bool lutOptionEnabled(const LutSlotState& slot)
{
    for (const SourceOption& option : slot.options)
        if (option.id == QLatin1String("3d-lut"))
            return option.enabled;
    // Without this failure, a missing entry would pass for a disabled one wherever a test expects
    // false.
    ADD_FAILURE() << "no 3d-lut option";
    return false;
}

} // namespace

TEST(ColorPanelStateBuilderTest, EmptyContext)
{
    const ColorPanelState state = buildColorPanelState(ColorPanelContext{});
    // The file entry is listed even when no CDL file is loaded, but it is disabled. The 3D LUT
    // entries below behave the same way.
    EXPECT_EQ(describe(state.cdl.options), (QStringList{"color-panel:Color Panel", "file:File (off)"}));
    EXPECT_EQ(state.cdl.selectedId, QStringLiteral("color-panel"));
    EXPECT_TRUE(state.cdl.fileName.isEmpty());
    EXPECT_TRUE(cdlsEqual(state.cdl.cdl, identityCdl()));
    EXPECT_EQ(describe(state.ulvoCmt.options), (QStringList{"ulvo-default:Ulvo Default", "3d-lut:3D LUT (off)"}));
    EXPECT_EQ(state.ulvoCmt.selectedId, QStringLiteral("ulvo-default"));
    // These three slots can be empty and start at none, whereas the Ulvo CMT slot falls back to
    // its default look.
    for (const LutSlotState* slot : {&state.customCmt, &state.drtSdr, &state.drtHdr}) {
        EXPECT_EQ(describe(slot->options), (QStringList{"none:None", "3d-lut:3D LUT (off)"}));
        EXPECT_EQ(slot->selectedId, QStringLiteral("none"));
    }
    for (const LutSlotState* slot : {&state.ulvoCmt, &state.customCmt, &state.drtSdr, &state.drtHdr}) {
        EXPECT_EQ(slot->severity, 0);
        EXPECT_TRUE(slot->message.isEmpty());
    }
    EXPECT_TRUE(state.ulvoCmtIntensityEnabled);
}

TEST(ColorPanelStateBuilderTest, SourcesFollowTheFixedOptionsInOrder)
{
    ColorPanelContext context;
    context.sources = standardSources();
    // The loaded flag is what enables the file entry; compare the empty context, where the same
    // entry is off.
    context.cdlFileLoaded = true;
    context.cdlFileName = QStringLiteral("grade.cdl");
    const ColorPanelState state = buildColorPanelState(context);
    EXPECT_EQ(describe(state.cdl.options),
        (QStringList{
            "color-panel:Color Panel", "file:File", "clip:Clip", "my-looks:My Looks", "ulvo-looks:Ulvo Looks (off)"}));
    EXPECT_EQ(state.cdl.fileName, QStringLiteral("grade.cdl"));
    // CMT slots enable sources by their 3D LUT, DRT slots by their custom DRT.
    EXPECT_EQ(describe(state.ulvoCmt.options),
        (QStringList{"ulvo-default:Ulvo Default", "3d-lut:3D LUT (off)", "clip:Clip", "my-looks:My Looks (off)",
            "ulvo-looks:Ulvo Looks (off)"}));
    EXPECT_EQ(describe(state.customCmt.options),
        (QStringList{"none:None", "3d-lut:3D LUT (off)", "clip:Clip", "my-looks:My Looks (off)",
            "ulvo-looks:Ulvo Looks (off)"}));
    // The one source with a custom DRT is the one enabled here, the reverse of the CMT slots,
    // where just the clip is.
    for (const LutSlotState* slot : {&state.drtSdr, &state.drtHdr})
        EXPECT_EQ(describe(slot->options),
            (QStringList{"none:None", "3d-lut:3D LUT (off)", "clip:Clip (off)", "my-looks:My Looks (off)",
                "ulvo-looks:Ulvo Looks"}));
}

TEST(ColorPanelStateBuilderTest, CmtLutOnTonra3Clip)
{
    struct Case {
        const char* name;
        LutSlotInput input;
        bool enabled;
        int severity;
        QString message;
    };
    // A LUT without a target is disabled silently, although the rule function itself returns a
    // severity 1 hint for that case. The unloaded row carries a target that would cause a warning
    // on this clip, which shows that nothing is reported until a LUT is loaded.
    const std::vector<Case> cases = {
        {"display target", lut(Video_REC709, "Rec.709-D65"), true, 0, {}},
        {"Tonra4 target", lut(Tonra_WideGamut_V4, "Tonra4/Gamvo4"), false, 2,
            QStringLiteral("This LUT targets Tonra4/Gamvo4, but a Tonra3 clip needs a display (non-Tonra) target. The "
                           "look falls back to Ulvo Default.")},
        {"no target", lut(CS_Undefined, "Target Color Space"), false, 0, {}},
        {"not loaded", {false, Tonra_WideGamut_V4, QStringLiteral("Tonra4/Gamvo4")}, false, 0, {}},
    };
    for (const Case& c : cases) {
        ColorPanelContext context = tonra3Clip();
        context.ulvoCmtLut = c.input;
        const ColorPanelState state = buildColorPanelState(context);
        EXPECT_EQ(lutOptionEnabled(state.ulvoCmt), c.enabled) << c.name;
        EXPECT_EQ(state.ulvoCmt.severity, c.severity) << c.name;
        EXPECT_EQ(state.ulvoCmt.message, c.message) << c.name;
    }
}

TEST(ColorPanelStateBuilderTest, CmtLutWithoutClipTakesAnyTarget)
{
    for (const ColorSpace target : {Video_REC709, Tonra_WideGamut_V4, Video_REC2100_PQ}) {
        // The context keeps its default spaces, and with those the target is not restricted.
        ColorPanelContext context;
        context.ulvoCmtLut = lut(target, "any");
        const ColorPanelState state = buildColorPanelState(context);
        EXPECT_TRUE(lutOptionEnabled(state.ulvoCmt)) << int(target);
        EXPECT_EQ(state.ulvoCmt.severity, 0);
        EXPECT_TRUE(state.ulvoCmt.message.isEmpty());
    }
}

TEST(ColorPanelStateBuilderTest, CmtLutOnTonra4ClipNeedsTonra4Target)
{
    ColorPanelContext context;
    // Setting the processing space alone is enough to bring in the Tonra4 rule.
    context.processingColorSpace = Tonra_WideGamut_V4;
    context.ulvoCmtLut = lut(Video_P3_DCI_D65, "P3-D65");
    ColorPanelState state = buildColorPanelState(context);
    EXPECT_FALSE(lutOptionEnabled(state.ulvoCmt));
    EXPECT_EQ(state.ulvoCmt.severity, 2);
    EXPECT_TRUE(state.ulvoCmt.message.startsWith(QStringLiteral("This LUT targets P3-D65, but a Tonra4 clip")));
    // The same context with a matching target must lose its warning, as the result is worked out
    // anew on each build.
    context.ulvoCmtLut = lut(Tonra_WideGamut_V4, "Tonra4/Gamvo4");
    state = buildColorPanelState(context);
    EXPECT_TRUE(lutOptionEnabled(state.ulvoCmt));
    EXPECT_EQ(state.ulvoCmt.severity, 0);
}

TEST(ColorPanelStateBuilderTest, DrtLutsNeedATargetCustomCmtDoesNot)
{
    ColorPanelContext context = tonra3Clip();
    // For a DRT slot a loaded LUT is not enough: without a target its option stays off. The custom
    // CMT slot below has no target either and is still enabled, since the target rules don't apply
    // to it.
    context.drtSdrLut = lut(CS_Undefined, "Target Color Space");
    context.drtHdrLut = lut(Video_REC2100_PQ, "Rec.2100 / PQ");
    context.customCmtLut = lut(CS_Undefined, "");
    const ColorPanelState state = buildColorPanelState(context);
    EXPECT_FALSE(lutOptionEnabled(state.drtSdr));
    EXPECT_TRUE(lutOptionEnabled(state.drtHdr));
    EXPECT_TRUE(lutOptionEnabled(state.customCmt));
    EXPECT_EQ(state.customCmt.severity, 0);
    EXPECT_EQ(state.drtHdr.severity, 0);
}

TEST(ColorPanelStateBuilderTest, ActiveLookOverridesTheSlotsItSupplies)
{
    ColorPanelContext context;
    context.sources = standardSources();
    // The stored selections differ from the active look, so it is visible which slots were
    // overridden and which kept their own value.
    context.ulvoCmtSelection = QStringLiteral("3d-lut");
    context.customCmtSelection = QStringLiteral("none");
    context.drtSdrSelection = QStringLiteral("3d-lut");
    context.activeSourceId = QStringLiteral("my-looks");
    // The override follows this flag, not the registered source: my-looks is listed without a 3D
    // LUT, and both CMT slots still switch to it.
    context.activeHasLut3d = true;
    ColorPanelState state = buildColorPanelState(context);
    EXPECT_EQ(state.ulvoCmt.selectedId, QStringLiteral("my-looks"));
    EXPECT_EQ(state.customCmt.selectedId, QStringLiteral("my-looks"));
    EXPECT_EQ(state.drtSdr.selectedId, QStringLiteral("3d-lut"));
    EXPECT_EQ(state.drtHdr.selectedId, QStringLiteral("none"));
    EXPECT_TRUE(state.ulvoCmtIntensityEnabled);

    // Swapping the flags moves the override to the DRT slots. The Ulvo CMT slot returns to 3d-lut,
    // so an override must not be written back into the stored selection.
    context.activeHasLut3d = false;
    context.activeHasCustomDrt = true;
    state = buildColorPanelState(context);
    EXPECT_EQ(state.ulvoCmt.selectedId, QStringLiteral("3d-lut"));
    EXPECT_EQ(state.drtSdr.selectedId, QStringLiteral("my-looks"));
    EXPECT_EQ(state.drtHdr.selectedId, QStringLiteral("my-looks"));

    // Flags without an active source change nothing.
    context.activeSourceId.clear();
    // The custom DRT flag is still set from the step before, so both flags are on and the cleared
    // id alone prevents the override.
    context.activeHasLut3d = true;
    state = buildColorPanelState(context);
    EXPECT_EQ(state.ulvoCmt.selectedId, QStringLiteral("3d-lut"));
    EXPECT_EQ(state.drtSdr.selectedId, QStringLiteral("3d-lut"));
}

TEST(ColorPanelStateBuilderTest, IntensityNeedsTonra4AndNoClipCmt)
{
    struct Case {
        const char* name;
        ColorSpace working;
        QString selection;
        QString activeId;
        bool enabled;
    };
    // What counts is the look in effect, not the stored choice. An active clip with a LUT disables
    // the intensity although the default is stored, and an active my-looks enables it although the
    // clip is stored. On Tonra3 it is off even with the default.
    const std::vector<Case> cases = {
        {"Tonra4, default", Tonra_WideGamut_V4, QStringLiteral("ulvo-default"), {}, true},
        {"Tonra4, clip chosen", Tonra_WideGamut_V4, QStringLiteral("clip"), {}, false},
        {"Tonra4, clip active with LUT", Tonra_WideGamut_V4, QStringLiteral("ulvo-default"), QStringLiteral("clip"),
            false},
        {"Tonra3", Tonra_WideGamut_V3, QStringLiteral("ulvo-default"), {}, false},
        {"Tonra4, my-looks active", Tonra_WideGamut_V4, QStringLiteral("clip"), QStringLiteral("my-looks"), true},
    };
    for (const Case& c : cases) {
        ColorPanelContext context;
        context.workingColorSpace = c.working;
        context.ulvoCmtSelection = c.selection;
        context.activeSourceId = c.activeId;
        // Ties the flag to the id, so a row with an active source is also one that supplies a LUT.
        context.activeHasLut3d = !c.activeId.isEmpty();
        EXPECT_EQ(buildColorPanelState(context).ulvoCmtIntensityEnabled, c.enabled) << c.name;
    }
}

TEST(ColorPanelStateBuilderTest, UnknownSelectionStaysSelected)
{
    ColorPanelContext context;
    // No option has this id. The builder keeps it as it is and does not fall back to the first
    // entry.
    context.cdlSelection = QStringLiteral("gone");
    // This id does exist as an option, but it is disabled because no LUT is loaded; that doesn't
    // reset the selection either.
    context.drtHdrSelection = QStringLiteral("3d-lut");
    const ColorPanelState state = buildColorPanelState(context);
    EXPECT_EQ(state.cdl.selectedId, QStringLiteral("gone"));
    EXPECT_EQ(state.drtHdr.selectedId, QStringLiteral("3d-lut"));
}

TEST(ColorPanelStateBuilderTest, SlotOptionsBuilder)
{
    ColorPanelContext context;
    context.sources = standardSources();
    // With the three switches on, both fixed entries appear and the 3D LUT is enabled. The last
    // argument chooses which source flag enables the sources, here leaving ulvo-looks as the one
    // available.
    EXPECT_EQ(describe(buildLutSlotOptions(context, true, true, true, LutSourceFlag::HasCustomDrt)),
        (QStringList{"ulvo-default:Ulvo Default", "none:None", "3d-lut:3D LUT", "clip:Clip (off)",
            "my-looks:My Looks (off)", "ulvo-looks:Ulvo Looks"}));
    // With the switches off and no sources, the 3D LUT entry still remains, disabled, so the list
    // is not empty.
    EXPECT_EQ(describe(buildLutSlotOptions(ColorPanelContext{}, false, false, false, LutSourceFlag::HasLut3d)),
        (QStringList{"3d-lut:3D LUT (off)"}));
}
