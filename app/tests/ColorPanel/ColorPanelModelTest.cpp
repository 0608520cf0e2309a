/*
 * Checks that the color panel model stores what it is given and emits a change signal just when a
 * value really differs. Most tests bring the model to a known state, attach signal spies, call a
 * setter and count emissions, so the spies must come after the setup call or they would count it
 * too. Floating-point values are compared with a tolerance, other fields exactly. The CDL can be
 * set alone or as part of the whole CDL state, and the tests fix which signals each path emits and
 * in what order.
 */
#include "QtPrinters.h"

#include "Presentation/ColorPanel/ColorPanelModel.h"

#include <QMetaType>
#include <QSignalSpy>

#include <gtest/gtest.h>

using DalvQt::ColorPanel::CdlState;
using DalvQt::ColorPanel::LutSlotState;
using DalvQt::ColorPanel::SourceOption;

namespace {

// Moves the identity by delta in alternating directions, so swapped or skipped components show up.
// For 0.25 the slope is 1.25, 0.75, 1.25, the offset 0.25, -0.25, 0.25, the power 0.75, 1.25, 1
// and the saturation 1.25. The third power component stays at 1 for every delta.
DalvLib::Sdk::Cdl shifted(float delta)
{
    DalvLib::Sdk::Cdl cdl = DalvQt::ColorPanel::identityCdl();
    cdl.slope = {1.0f + delta, 1.0f - delta, 1.0f + delta};
    cdl.offset = {delta, -delta, delta};
    cdl.power = {1.0f - delta, 1.0f + delta, 1.0f};
    cdl.saturation = 1.0f + delta;
    return cdl;
}

// Everything but the CDL is fixed, so two states built here can differ in their CDL alone.
CdlState stateWith(const DalvLib::Sdk::Cdl& cdl)
{
    CdlState state;
    state.options = {{QStringLiteral("color-panel"), QStringLiteral("Color Panel"), true},
        {QStringLiteral("file"), QStringLiteral("File"), false}};
    state.selectedId = QStringLiteral("color-panel");
    state.fileName = QStringLiteral("grade.cdl");
    state.cdl = cdl;
    return state;
}

} // namespace

TEST(ColorPanelModelTest, SignalsAreInTheirOrder)
{
    ColorPanelModel model;
    const QMetaObject* meta = model.metaObject();
    QStringList signatures;
    // Starting at methodOffset skips the methods inherited from QObject. The meta-object lists
    // signals in declaration order, so moving a signal in the class declaration is enough to fail
    // this test.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            signatures << QString::fromLatin1(meta->method(i).methodSignature());
    // The parameter types appear as they are spelled in the signal declarations, so dropping a
    // namespace there changes the signature and breaks lookups by string.
    const QStringList expected = {
        "cdlStateChanged(DalvQt::ColorPanel::CdlState)",
        "cdlChanged(DalvLib::Sdk::Cdl)",
        "ulvoCmtLutSlotChanged(DalvQt::ColorPanel::LutSlotState)",
        "customCmtLutSlotChanged(DalvQt::ColorPanel::LutSlotState)",
        "drtSdrLutSlotChanged(DalvQt::ColorPanel::LutSlotState)",
        "drtHdrLutSlotChanged(DalvQt::ColorPanel::LutSlotState)",
        "ulvoCmtIntensityChanged(double)",
        "ulvoCmtIntensityEnabledChanged(bool)",
        "modeChanged(DalvQt::Types::ColorPanelMode)",
    };
    EXPECT_EQ(signatures, expected);
}

TEST(ColorPanelModelTest, StateTypesAreKnownByName)
{
    // The lookup by name finds a type only after it has been registered, so the model is built
    // first to let any registration done by its construction happen.
    ColorPanelModel model;
    EXPECT_TRUE(QMetaType::fromName("DalvQt::ColorPanel::CdlState").isValid());
    EXPECT_TRUE(QMetaType::fromName("DalvQt::ColorPanel::LutSlotState").isValid());
    // A valid name is not enough: it must also lead to the same type that the compiler sees.
    EXPECT_EQ(QMetaType::fromName("DalvQt::ColorPanel::CdlState"), QMetaType::fromType<CdlState>());
}

TEST(ColorPanelModelTest, FreshModelHoldsTheIdentity)
{
    ColorPanelModel model;
    EXPECT_DOUBLE_EQ(model.ulvoCmtIntensity(), 1.0);
    EXPECT_TRUE(model.ulvoCmtIntensityEnabled());
    EXPECT_EQ(model.mode(), DalvQt::Types::Ulvo);
    const DalvLib::Sdk::Cdl& cdl = model.cdl();
    // Exact comparison is fine here because 0 and 1 have exact float representations.
    EXPECT_EQ(cdl.slope, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(cdl.offset, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(cdl.power, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(cdl.saturation, 1.0f);
    EXPECT_TRUE(model.cdlState().options.isEmpty());
    EXPECT_TRUE(model.cdlState().selectedId.isEmpty());
    EXPECT_EQ(model.ulvoCmtLutSlot().severity, 0);
    EXPECT_TRUE(model.drtHdrLutSlot().message.isEmpty());
}

TEST(ColorPanelModelTest, CdlStateWithinToleranceEmitsNothing)
{
    ColorPanelModel model;
    model.setCdlState(stateWith(shifted(0.25f)));
    QSignalSpy states(&model, &ColorPanelModel::cdlStateChanged);
    QSignalSpy cdls(&model, &ColorPanelModel::cdlChanged);
    // Each shifted component moves by about 0.00009, for example slope 1.25 to 1.25009, and that
    // must count as equal. Together with the 0.0002 step below, this brackets the tolerance.
    model.setCdlState(stateWith(shifted(0.25f + 0.00009f)));
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(cdls.count(), 0);
    // Just past the tolerance in one component is a change.
    CdlState moved = stateWith(shifted(0.25f));
    moved.cdl.saturation += 0.0002f;
    model.setCdlState(moved);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(cdls.count(), 1);
}

TEST(ColorPanelModelTest, OptionFlagChangeEmitsStateWithoutCdl)
{
    ColorPanelModel model;
    CdlState state = stateWith(shifted(0.1f));
    model.setCdlState(state);
    QSignalSpy states(&model, &ColorPanelModel::cdlStateChanged);
    QSignalSpy cdls(&model, &ColorPanelModel::cdlChanged);
    // Only the enabled flag of the second option differs now, so the state has changed while its
    // CDL has not.
    state.options[1].enabled = true;
    model.setCdlState(state);
    // This must stop the test on failure, because the next lines read the first recorded emission.
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(cdls.count(), 0);
    EXPECT_TRUE(states.at(0).at(0).value<CdlState>().options.at(1).enabled);
    EXPECT_TRUE(model.cdlState().options.at(1).enabled);
}

TEST(ColorPanelModelTest, EachStateFieldCountsAsAChange)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(CdlState&);
    };
    const std::vector<Case> cases = {
        {"label", [](CdlState& s) { s.options[0].label = QStringLiteral("Panel"); }},
        {"id", [](CdlState& s) { s.options[0].id = QStringLiteral("panel"); }},
        {"length", [](CdlState& s) { s.options.removeLast(); }},
        {"selected", [](CdlState& s) { s.selectedId = QStringLiteral("file"); }},
        {"file name", [](CdlState& s) { s.fileName.clear(); }},
    };
    for (const Case& c : cases) {
        // A new model for each case means each change is measured against the same starting state,
        // not against the previous case.
        ColorPanelModel model;
        CdlState state = stateWith(shifted(0.1f));
        model.setCdlState(state);
        QSignalSpy states(&model, &ColorPanelModel::cdlStateChanged);
        // The edit touches the local state after it was handed over. The model has to hold its own
        // copy, or the second call would find no difference.
        c.change(state);
        model.setCdlState(state);
        EXPECT_EQ(states.count(), 1) << c.name;
    }
}

TEST(ColorPanelModelTest, NewCdlEmitsStateFirstThenCdl)
{
    ColorPanelModel model;
    QStringList order;
    // The handlers run directly inside setCdlState, so the order list is complete when that call
    // returns. Listeners of the state signal can rely on being told before listeners of the CDL
    // signal.
    QObject::connect(&model, &ColorPanelModel::cdlStateChanged, [&](const CdlState& state) {
        order << QStringLiteral("state");
        EXPECT_FLOAT_EQ(state.cdl.slope[0], 1.5f);
    });
    QObject::connect(&model, &ColorPanelModel::cdlChanged, [&](const DalvLib::Sdk::Cdl& cdl) {
        order << QStringLiteral("cdl");
        EXPECT_FLOAT_EQ(cdl.slope[0], 1.5f);
        // The getter must already return the new value during the signal, so the model has to
        // store before it emits.
        EXPECT_FLOAT_EQ(model.cdl().slope[0], 1.5f);
    });
    model.setCdlState(stateWith(shifted(0.5f)));
    EXPECT_EQ(order, (QStringList{"state", "cdl"}));
}

TEST(ColorPanelModelTest, SetCdlEmitsOnlyTheCdl)
{
    ColorPanelModel model;
    QSignalSpy states(&model, &ColorPanelModel::cdlStateChanged);
    QSignalSpy cdls(&model, &ColorPanelModel::cdlChanged);
    // A fresh model already holds the identity, so setting it again is not a change.
    model.setCdl(DalvQt::ColorPanel::identityCdl());
    EXPECT_EQ(cdls.count(), 0);
    model.setCdl(shifted(0.2f));
    EXPECT_EQ(cdls.count(), 1);
    EXPECT_EQ(states.count(), 0);
    // The CDL inside the stored state follows setCdl, although no state signal announces it. Code
    // that listens just to cdlStateChanged does not hear of this path.
    EXPECT_FLOAT_EQ(model.cdlState().cdl.offset[1], -0.2f);
}

TEST(ColorPanelModelTest, LutSlotsEmitTheirOwnSignalOnChange)
{
    using Setter = void (ColorPanelModel::*)(const LutSlotState&);
    using Signal = void (ColorPanelModel::*)(LutSlotState);
    // Member pointers let one loop run the same checks on the four slots. A setter wired to a
    // neighbour's signal or field fails in its own row.
    struct Slot {
        Setter set;
        Signal changed;
        const LutSlotState& (ColorPanelModel::*get)() const;
    };
    const std::vector<Slot> slotTable = {
        {&ColorPanelModel::setUlvoCmtLutSlot, &ColorPanelModel::ulvoCmtLutSlotChanged,
            &ColorPanelModel::ulvoCmtLutSlot},
        {&ColorPanelModel::setCustomCmtLutSlot, &ColorPanelModel::customCmtLutSlotChanged,
            &ColorPanelModel::customCmtLutSlot},
        {&ColorPanelModel::setDrtSdrLutSlot, &ColorPanelModel::drtSdrLutSlotChanged, &ColorPanelModel::drtSdrLutSlot},
        {&ColorPanelModel::setDrtHdrLutSlot, &ColorPanelModel::drtHdrLutSlotChanged, &ColorPanelModel::drtHdrLutSlot},
    };
    for (std::size_t i = 0; i < slotTable.size(); ++i) {
        ColorPanelModel model;
        // Despite its name this spy watches the Ulvo CMT signal alone, to catch another slot's
        // setter emitting it.
        QSignalSpy all(&model, &ColorPanelModel::ulvoCmtLutSlotChanged);
        QSignalSpy spy(&model, slotTable[i].changed);
        // A default state equals what a fresh model holds, so the first call must stay silent.
        LutSlotState state;
        (model.*slotTable[i].set)(state);
        EXPECT_EQ(spy.count(), 0) << i;
        state.options = {{QStringLiteral("none"), QStringLiteral("None"), true}};
        (model.*slotTable[i].set)(state);
        EXPECT_EQ(spy.count(), 1) << i;
        state.severity = 2;
        (model.*slotTable[i].set)(state);
        state.message = QStringLiteral("warning");
        (model.*slotTable[i].set)(state);
        state.selectedId = QStringLiteral("none");
        (model.*slotTable[i].set)(state);
        (model.*slotTable[i].set)(state);
        // Options, severity, message and selected id each add one emission, which makes 4; the
        // repeated last call adds none.
        EXPECT_EQ(spy.count(), 4) << i;
        EXPECT_EQ((model.*slotTable[i].get)().message, QStringLiteral("warning"));
        EXPECT_EQ((model.*slotTable[i].get)().severity, 2);
        // In row 0 both spies watch the same signal, so a count of zero can't be expected there.
        if (i != 0) {
            EXPECT_EQ(all.count(), 0) << i;
        }
    }
}

TEST(ColorPanelModelTest, IntensityChangesBeyondTheTolerance)
{
    ColorPanelModel model;
    QSignalSpy spy(&model, &ColorPanelModel::ulvoCmtIntensityChanged);
    // The step from 1.0 is 0.0000005, small enough to be ignored.
    model.setUlvoCmtIntensity(1.0000005);
    EXPECT_EQ(spy.count(), 0);
    model.setUlvoCmtIntensity(0.5);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 0.5);
    model.setUlvoCmtIntensity(0.5);
    EXPECT_EQ(spy.count(), 1);
}

TEST(ColorPanelModelTest, FlagsAndModeEmitOnlyOnChange)
{
    ColorPanelModel model;
    QSignalSpy enabled(&model, &ColorPanelModel::ulvoCmtIntensityEnabledChanged);
    QSignalSpy mode(&model, &ColorPanelModel::modeChanged);
    // These are the values a fresh model starts with, so neither call may emit.
    model.setUlvoCmtIntensityEnabled(true);
    model.setMode(DalvQt::Types::Ulvo);
    EXPECT_EQ(enabled.count(), 0);
    EXPECT_EQ(mode.count(), 0);
    model.setUlvoCmtIntensityEnabled(false);
    model.setMode(DalvQt::Types::Custom);
    // The second identical call must add nothing, which keeps the mode count at 1.
    model.setMode(DalvQt::Types::Custom);
    EXPECT_EQ(enabled.count(), 1);
    ASSERT_EQ(mode.count(), 1);
    EXPECT_EQ(mode.at(0).at(0).value<DalvQt::Types::ColorPanelMode>(), DalvQt::Types::Custom);
    EXPECT_FALSE(model.ulvoCmtIntensityEnabled());
}
