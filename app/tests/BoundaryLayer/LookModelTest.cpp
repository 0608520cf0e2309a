/*
 * Checks how LookModel turns a base look, a target colour space and an apply flag into one
 * effective look, and which signals it emits on the way and in what order. Small builders supply
 * one look per look type. A test sets one as base look, drains the signal log with take(),
 * performs the step it is about, and then compares the new log entries and the effective look with
 * expected values. Without that drain the signals of the setup would be counted too. Looks fetched
 * through the Watched helper are also deep-copied, so a model that wrote into a descriptor it had
 * already handed out is caught at the end.
 */
#include "Core/Look/LookModel.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "LookTestSupport.h"
#include "Utils/DalvQtErrorValue.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace DalvQt;
using namespace LookTesting;
using DalvLib::Sdk::LookDescriptor;
using Cs = DalvQt::Types::ColorSpace;

// Writes the enumerator as a number and adds "c" for a custom target, so {Video_REC709, true}
// becomes "3c" and {Video_REC709, false} becomes "3". The expected signal lists below depend on
// these numbers, so renumbering ColorSpace breaks them.
QString text(const TargetColorSpaceModel& target)
{
    return QStringLiteral("%1%2").arg(int(target.colorSpace)).arg(target.isCustom ? "c" : "");
}

// The model and a log of its signals in emission order; keeps a deep copy of every look handed out.
struct Watched {
    LookModel model;
    SignalLog log;
    // The shared pointer is stored beside its copy so that the descriptor stays alive for the
    // final comparison, even after the model has moved on to another look.
    std::vector<std::pair<std::shared_ptr<LookDescriptor>, LookDescriptor>> handedOut;

    // The lambdas capture this, so a Watched has to stay where it was built; the QObject member
    // already rules out copying it.
    Watched()
    {
        QObject::connect(&model, &LookModel::targetColorSpaceChanged,
            [this](TargetColorSpaceModel t) { log.add("target " + text(t)); });
        QObject::connect(
            &model, &LookModel::applyLookChanged, [this](bool apply) { log.add(apply ? "apply on" : "apply off"); });
        // Logs the type and its SDR and HDR spaces as numbers: "type 2 3 10" is the look with a
        // drt operator for Rec.709 and Rec.2100 PQ. Looks without such a pair are logged with 17
        // in both places.
        QObject::connect(&model, &LookModel::lookTypeChanged, [this](Types::LookType type, Cs sdr, Cs hdr) {
            log.add(QStringLiteral("type %1 %2 %3").arg(int(type)).arg(int(sdr)).arg(int(hdr)));
        });
    }

    // Fetches the current look and records it. Only looks fetched here take part in
    // expectHandedOutUnchanged, which is why tests call it after a setup step even when they
    // ignore the result. A null look is returned but not recorded.
    std::shared_ptr<LookDescriptor> effective()
    {
        auto look = model.lookDescriptor();
        if (look)
            handedOut.emplace_back(look, *look);
        return look;
    }

    // Compares contents, not pointers: a failure means that a descriptor was edited in place after
    // a caller had received it, where the model should have built a new one.
    void expectHandedOutUnchanged() const
    {
        for (const auto& [pointer, copy] : handedOut)
            EXPECT_TRUE(same(*pointer, copy)) << dump(*pointer) << "\n vs \n" << dump(copy);
    }
};

// One argument sets both the space the transform converts to and the target of the look, so the
// two agree in each look built here.
LookDescriptor qvk4Look(Cs target = Cs::Video_REC709)
{
    return look({cdl(2), lut("creative"), transformTo(target)}, Cs::Tonra_WideGamut_V4, target);
}

// Source Tonra3 and no transform after the LUT. On a retarget the table below expects this LUT to
// be dropped, while the LUT of a Qvk4 look stays.
LookDescriptor zorvLook()
{
    return look({cdl(2), lut("zorv")}, Cs::Tonra_WideGamut_V3, Cs::Video_REC709);
}

// The drt operator carries an SDR and an HDR space, and the target of the look is the SDR one.
// That pair is what makes the model report a custom target for this look.
LookDescriptor qvk4cLook()
{
    return look(
        {cdl(2), lut("cmt"), drt(Cs::Video_REC709, Cs::Video_REC2100_PQ)}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709);
}

// A lone transform has nothing creative to switch on or off: its type never raises the apply flag,
// and setApplyLook(true) throws for it.
LookDescriptor transformLook()
{
    return look({transformTo(Cs::Video_REC709)}, Cs::Tonra_WideGamut_V3, Cs::Video_REC709);
}

// The exceptions are caught by hand because their code and message are compared, which
// EXPECT_THROW cannot do. FAIL() leaves the test if a setter returns normally.
TEST(LookModel, StartsEmptyAndRefusesTargetsAndApplyBeforeABaseLook)
{
    Watched w;
    EXPECT_EQ(w.model.lookDescriptor(), nullptr);
    EXPECT_EQ(w.model.targetColorSpaceModel(), TargetColorSpaceModel{});
    EXPECT_EQ(w.model.lookType(), Types::Unknown);
    try {
        w.model.setTargetColorSpace({Cs::Video_REC709, false});
        FAIL() << "no throw";
    } catch (const DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), ErrorCode::INVALID_STATE);
        EXPECT_STREQ(e.message(), "Base look needs to be set before calling setTargetColorSpace.");
        EXPECT_STREQ(e.file(), "Core/Look/LookModel");
        EXPECT_STREQ(e.hint(), "");
    }
    try {
        w.model.setApplyLook(true);
        FAIL() << "no throw";
    } catch (const DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), ErrorCode::INVALID_STATE);
        EXPECT_STREQ(e.message(), "Invalid look type to perform apply.");
    }
    // A refused call must leave no trace: neither a signal nor a stored target, although
    // Video_REC709 was passed in above.
    EXPECT_TRUE(w.log.take().isEmpty());
    EXPECT_EQ(w.model.targetColorSpaceModel(), TargetColorSpaceModel{});
}

// The flag starts off, so "apply on" shows up only for looks that can be applied; the
// transform-only look and the look without operators start with the type signal.
TEST(LookModel, SetBaseLookEmitsFlagTypeThenTargetAndHandsOutTheLook)
{
    struct Case {
        const char* name;
        LookDescriptor base;
        QStringList emitted;
        Cs effectiveTarget;
    };
    // In the second case the look is given with a Tonra4 target, yet the model announces "target
    // 3" and its look ends in Rec.709, because a log space is not kept as the target of a Qvk4
    // base look.
    const std::vector<Case> cases = {
        {"qvk4", qvk4Look(Cs::Video_P3_DCI_D65), {"apply on", "type 1 17 17", "target 7"}, Cs::Video_P3_DCI_D65},
        {"qvk4 on tonra4 is stored as rec709", qvk4Look(Cs::Tonra_WideGamut_V4),
            {"apply on", "type 1 17 17", "target 3"}, Cs::Video_REC709},
        {"zorv", zorvLook(), {"apply on", "type 0 17 17", "target 3"}, Cs::Video_REC709},
        {"qvk4c", qvk4cLook(), {"apply on", "type 2 3 10", "target 3c"}, Cs::Video_REC709},
        {"transform only", transformLook(), {"type 3 17 17", "target 3"}, Cs::Video_REC709},
        {"no operators", look({}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709), {"type 4 17 17", "target 3"},
            Cs::Video_REC709},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, since the expected lists assume that the flag is off and no
        // look is set.
        Watched w;
        auto base = std::make_shared<LookDescriptor>(c.base);
        w.model.setBaseLook(base);
        EXPECT_EQ(w.log.take(), c.emitted);
        auto effective = w.effective();
        ASSERT_NE(effective, nullptr);
        EXPECT_EQ(toDalvQtColorSpace(effective->targetColorSpace), c.effectiveTarget);
        EXPECT_EQ(w.model.targetColorSpaceModel().colorSpace, c.effectiveTarget);
    }
}

// The retarget has to happen on a copy, as the caller still shares the descriptor it passed in.
// Both the transform and the target field of the copy move to Rec.709.
TEST(LookModel, Qvk4OnTonra4IsACopyRetargetedToRec709)
{
    Watched w;
    auto base = std::make_shared<LookDescriptor>(qvk4Look(Cs::Tonra_WideGamut_V4));
    // A copy by value, because base points to the very object whose contents must stay as they
    // were.
    const LookDescriptor given = *base;
    w.model.setBaseLook(base);
    auto effective = w.effective();
    EXPECT_NE(effective, base);
    EXPECT_TRUE(same(*base, given));
    EXPECT_EQ(transformTargets(*effective), std::vector<Cs>{Cs::Video_REC709});
    EXPECT_EQ(w.model.targetColorSpaceModel(), (TargetColorSpaceModel{Cs::Video_REC709, false}));
}

// setTargetColorSpace after setBaseLook: the effective look and the signals of the derivation.
struct TargetCase {
    const char* name;
    LookDescriptor base;
    bool applyOff; // setApplyLook(false) before the target
    TargetColorSpaceModel target;
    // The target signal comes first, and the flag signal follows only if the derivation flips the
    // flag: a Zorv look sent to P3 loses its LUT and logs "target 7", "apply off".
    QStringList emitted;
    // If set, the effective look must be null and the fields after this one are not compared.
    bool emptyLook;
    // The operators as variant indices in their order, so {0, 3, 4} is a CDL, a 3D LUT and then a
    // transform.
    std::vector<std::size_t> kinds;
    Cs lookTarget;
    // The targets of the plain colour-space transforms. A custom drt also has kind 4 but is not
    // listed here, so such a look has an empty list and customDrt set.
    std::vector<Cs> transforms;
    bool customDrt;
    bool sameAsBase; // the base look itself, not a derivation
};

class LookModelTarget : public testing::TestWithParam<TargetCase> { };

// Sets the base look, optionally turns the flag off, drains the log and then sets the same target
// twice: the first call must derive the look, the second must change nothing.
TEST_P(LookModelTarget, DerivesTheEffectiveLook)
{
    const TargetCase& c = GetParam();
    Watched w;
    auto base = std::make_shared<LookDescriptor>(c.base);
    w.model.setBaseLook(base);
    // Recorded here and after the flag change so that the final check also covers looks handed out
    // before the retarget.
    w.effective();
    if (c.applyOff) {
        w.model.setApplyLook(false);
        w.effective();
    }
    w.log.take();
    // Has to exist before the target is set, or the warning for an unknown look type would be
    // missed.
    MessageCapture messages;
    w.model.setTargetColorSpace(c.target);
    EXPECT_EQ(w.log.take(), c.emitted);
    // The requested target is stored as given even when the derived look is empty, as with a log
    // target.
    EXPECT_EQ(w.model.targetColorSpaceModel(), c.target);
    auto effective = w.effective();
    if (c.emptyLook) {
        EXPECT_EQ(effective, nullptr);
    } else {
        ASSERT_NE(effective, nullptr);
        EXPECT_EQ(kinds(*effective), c.kinds);
        EXPECT_EQ(toDalvQtColorSpace(effective->targetColorSpace), c.lookTarget);
        EXPECT_EQ(transformTargets(*effective), c.transforms);
        EXPECT_EQ(hasCustomDrt(*effective), c.customDrt);
        EXPECT_EQ(effective == base, c.sameAsBase);
        // Only the output side changes; a default look also starts from the source space of the
        // base look.
        EXPECT_EQ(effective->sourceColorSpace, base->sourceColorSpace);
    }
    if (w.model.lookType() == Types::Unknown) {
        EXPECT_TRUE(messages.messages().contains("Unknown look type in setTargetColorSpace detected."));
    }
    // The same target again: no signal, an equal look.
    w.model.setTargetColorSpace(c.target);
    EXPECT_TRUE(w.log.take().isEmpty());
    auto again = w.effective();
    EXPECT_EQ(again == nullptr, effective == nullptr);
    if (again && effective) {
        // Contents are compared instead of pointers, so the second call may hand out a different
        // descriptor as long as it is equal.
        EXPECT_TRUE(same(*again, *effective));
    }
    w.expectHandedOutUnchanged();
}

// Kinds: 0 CDL, 3 3D LUT, 4 colour-space transform.
INSTANTIATE_TEST_SUITE_P(Table, LookModelTarget,
    testing::Values(TargetCase{"qvk4 applied retargets", qvk4Look(), false, {Cs::Video_P3_DCI_D65, false}, {"target 7"},
                        false, {0, 3, 4}, Cs::Video_P3_DCI_D65, {Cs::Video_P3_DCI_D65}, false, false},
        TargetCase{"qvk4 not applied gives the default look", qvk4Look(), true, {Cs::Video_REC2100_PQ, false},
            {"target 10"}, false, {4}, Cs::Video_REC2100_PQ, {Cs::Video_REC2100_PQ}, false, false},
        TargetCase{"log target clears look and flag", qvk4Look(), false, {Cs::Tonra_WideGamut_V4, false},
            {"target 2", "apply off"}, true, {}, Cs::CS_Undefined, {}, false, false},
        TargetCase{"tonra3 target clears a zorv look", zorvLook(), false, {Cs::Tonra_WideGamut_V3, false},
            {"target 1", "apply off"}, true, {}, Cs::CS_Undefined, {}, false, false},
        TargetCase{"plain tonra target clears a transform look", transformLook(), false, {Cs::Tonra_WideGamut, false},
            {"target 0"}, true, {}, Cs::CS_Undefined, {}, false, false},
        TargetCase{"zorv drops its lut and retargets", zorvLook(), false, {Cs::Video_P3_DCI_D65, false},
            {"target 7", "apply off"}, false, {0, 4}, Cs::Video_P3_DCI_D65, {Cs::Video_P3_DCI_D65}, false, false},
        TargetCase{"qvk4c custom keeps its operators", qvk4cLook(), false, {Cs::Video_REC2100_PQ, true}, {"target 10c"},
            false, {0, 3, 4}, Cs::Video_REC2100_PQ, {}, true, false},
        TargetCase{"qvk4c not custom loses its drt", qvk4cLook(), false, {Cs::Video_REC709, false}, {"target 3"}, false,
            {0, 3, 4}, Cs::Video_REC709, {Cs::Video_REC709}, false, false},
        TargetCase{"qvk4c not applied not custom gives the default look", qvk4cLook(), true,
            {Cs::Video_P3_PQ_D65, false}, {"target 8"}, false, {4}, Cs::Video_P3_PQ_D65, {Cs::Video_P3_PQ_D65}, false,
            false},
        TargetCase{"qvk4c custom switches the look back on", qvk4cLook(), true, {Cs::Video_REC2100_PQ, true},
            {"target 10c", "apply on"}, false, {0, 3, 4}, Cs::Video_REC2100_PQ, {}, true, false},
        TargetCase{"transform look gives the default look", transformLook(), false, {Cs::Video_REC2020, false},
            {"target 4"}, false, {4}, Cs::Video_REC2020, {Cs::Video_REC2020}, false, false},
        TargetCase{"unknown keeps the look", look({}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709), false,
            {Cs::Video_REC2020, false}, {"target 4"}, false, {}, Cs::Video_REC709, {}, false, true}),
    [](const testing::TestParamInfo<TargetCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "qvk4
        // applied retargets" becomes "qvk4_applied_retargets". Names must still differ from each
        // other after the replacement.
        std::string name = info.param.name;
        // The cast to unsigned char is needed because std::isalnum is undefined for negative char
        // values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// At another display the LUT of a Tonra4 look keeps the space it ends in: one that ends in display code
// names it, so the transform after it converts display to display; one on the log codes names none.
TEST(LookModel, AtAnotherDisplayALutKeepsTheSpaceItEndsIn)
{
    struct Case {
        const char* what;
        LookDescriptor base;
        Cs output;
        std::vector<std::size_t> kinds;
        Cs lutEnd;
        // True if the LUT operator carries a target space of its own. It is needed only when a
        // transform follows a LUT that ends in display code, since that transform would otherwise
        // take its input for log codes.
        bool lutNamesItsEnd;
    };
    // No transform after the LUT, so the LUT itself ends in Rec.709. At Rec.709 the operators stay
    // {0, 3}; at P3 D65 a transform is added and the LUT is marked as ending in Rec.709.
    const LookDescriptor display = look({cdl(2), lut("display")}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709);
    const Case cases[] = {
        {"display LUT at its own display", display, Cs::Video_REC709, {0, 3}, Cs::Video_REC709, false},
        {"display LUT at P3 D65", display, Cs::Video_P3_DCI_D65, {0, 3, 4}, Cs::Video_REC709, true},
        {"display LUT at Rec.2100 PQ", display, Cs::Video_REC2100_PQ, {0, 3, 4}, Cs::Video_REC709, true},
        {"log LUT at P3 D65", qvk4Look(), Cs::Video_P3_DCI_D65, {0, 3, 4}, Cs::Tonra_WideGamut_V4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LookModel model;
        model.setBaseLook(std::make_shared<LookDescriptor>(c.base));
        model.setTargetColorSpace({c.output, false});
        const auto effective = model.lookDescriptor();
        ASSERT_NE(effective, nullptr);
        EXPECT_EQ(kinds(*effective), c.kinds);
        EXPECT_EQ(toDalvQtColorSpace(effective->targetColorSpace), c.output);
        EXPECT_EQ(LookDescriptorUtils::lut3dOutputColorSpace(*effective), c.lutEnd);
        const auto lut = LookDescriptorUtils::findLut3d(*effective);
        ASSERT_TRUE(lut.has_value());
        EXPECT_EQ(lut->targetColorSpace.has_value(), c.lutNamesItsEnd);
    }
}

// The retarget to P3 switches the look off. Applying it again returns to the base look and hence
// to its Rec.709 target, which listeners must hear about: "apply on", then "target 3".
TEST(LookModel, ZorvApplyAfterRetargetGivesTheBaseLookAndAnnouncesItsTarget)
{
    Watched w;
    auto base = std::make_shared<LookDescriptor>(zorvLook());
    w.model.setBaseLook(base);
    w.model.setTargetColorSpace({Cs::Video_P3_DCI_D65, false});
    w.effective();
    w.log.take();
    w.model.setApplyLook(true);
    EXPECT_EQ(w.log.take(), (QStringList{"apply on", "target 3"}));
    // Pointer equality: the applied look is the base descriptor itself and no copy.
    EXPECT_EQ(w.effective(), base);
    w.expectHandedOutUnchanged();
}

// Follows the two targets the model keeps apart: that of the base look, used while the look is
// applied, and that of the default look, used while it is off.
TEST(LookModel, ApplyOffGivesTheDefaultLookOnTheBaseSourceAndItsCurrentTarget)
{
    Watched w;
    auto base = std::make_shared<LookDescriptor>(
        look({cdl(2), lut("creative"), transformTo(Cs::Video_REC709)}, Cs::SceneLinear_WideGamut_V4, Cs::Video_REC709));
    // A CDL-only look on Tonra4 is a Qvk4 look as well.
    auto cdlOnly = std::make_shared<LookDescriptor>(look({cdl(3)}, Cs::Tonra_WideGamut_V4, Cs::Video_REC2020));
    w.model.setBaseLook(cdlOnly);
    EXPECT_EQ(w.model.lookType(), Types::Qvk4);
    w.model.setApplyLook(false);
    auto defaultLook = w.effective();
    ASSERT_NE(defaultLook, nullptr);
    EXPECT_EQ(kinds(*defaultLook), std::vector<std::size_t>{4});
    EXPECT_EQ(toDalvQtColorSpace(defaultLook->sourceColorSpace), Cs::Tonra_WideGamut_V4);
    // The base look ends in Rec.2020, but the default look starts out on Rec.709, since it does
    // not take over the target of the base look.
    EXPECT_EQ(toDalvQtColorSpace(defaultLook->targetColorSpace), Cs::Video_REC709);
    EXPECT_EQ(w.model.targetColorSpaceModel(), (TargetColorSpaceModel{Cs::Video_REC709, false}));
    w.log.take();
    // The default look follows the target and is a new descriptor each time it changes.
    w.model.setTargetColorSpace({Cs::Video_P3_DCI_D65, false});
    auto retargeted = w.effective();
    EXPECT_NE(retargeted, defaultLook);
    w.model.setApplyLook(true);
    w.model.setApplyLook(false);
    // Setting P3 while the look is off gives "target 7". Switching on returns to the Rec.2020
    // target of the base look, "target 4", and switching off brings the remembered P3 back,
    // "target 7".
    EXPECT_EQ(w.log.take(), (QStringList{"target 7", "apply on", "target 4", "apply off", "target 7"}));
    // The same pointer as before: switching on and off does not rebuild a default look whose
    // source and target are unchanged.
    EXPECT_EQ(w.effective(), retargeted);
    // A new base look moves the default look to its source.
    w.model.setBaseLook(base);
    w.model.setApplyLook(false);
    auto moved = w.effective();
    EXPECT_EQ(toDalvQtColorSpace(moved->sourceColorSpace), Cs::SceneLinear_WideGamut_V4);
    // P3 outlives the change of base look; only the source of the default look moves.
    EXPECT_EQ(toDalvQtColorSpace(moved->targetColorSpace), Cs::Video_P3_DCI_D65);
    w.expectHandedOutUnchanged();
}

// The exception has to come before any state changes, so the look pointer stays the same and the
// log stays empty.
TEST(LookModel, ApplyThrowsForLooksThatCannotBeAppliedAndChangesNothing)
{
    for (const LookDescriptor& base : {transformLook(), look({}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709)}) {
        Watched w;
        w.model.setBaseLook(std::make_shared<LookDescriptor>(base));
        const auto before = w.model.lookDescriptor();
        w.log.take();
        EXPECT_THROW(w.model.setApplyLook(true), DalvQtErrorValue);
        EXPECT_EQ(w.model.lookDescriptor(), before);
        EXPECT_TRUE(w.log.take().isEmpty());
    }
}

// Unlike the setters that throw without a base look, a null base look is answered with a single
// logged message, and the model stays empty.
TEST(LookModel, NullBaseLookIsRefused)
{
    Watched w;
    MessageCapture messages;
    w.model.setBaseLook(nullptr);
    EXPECT_TRUE(w.log.take().isEmpty());
    EXPECT_EQ(w.model.lookDescriptor(), nullptr);
    EXPECT_EQ(messages.messages().size(), 1);
}

// Signatures are looked up as text, so the spelling of each parameter type counts, including the
// missing namespace on TargetColorSpaceModel. lookTypeChanged appears three times because moc adds
// an entry for each default argument that can be left out.
TEST(LookModel, SignalsHaveTheirDeclaredFormsAndTypesTravelQueued)
{
    const QMetaObject& meta = LookModel::staticMetaObject;
    for (const char* signature : {"sourceColorSpaceChanged(DalvQt::Types::ColorSpace)",
             "targetColorSpaceChanged(TargetColorSpaceModel)", "applyLookChanged(bool)",
             "lookTypeChanged(DalvQt::Types::LookType,DalvQt::Types::ColorSpace,DalvQt::Types::ColorSpace)",
             "lookTypeChanged(DalvQt::Types::LookType,DalvQt::Types::ColorSpace)",
             "lookTypeChanged(DalvQt::Types::LookType)"})
        EXPECT_GE(meta.indexOfSignal(signature), 0) << signature;
    // Subtracting the offset removes inherited methods. Four signals, with the two shortened forms
    // of lookTypeChanged, make six, so a new signal, slot or invokable method has to be counted
    // here.
    EXPECT_EQ(meta.methodCount() - meta.methodOffset(), 6);

    // The queued call below is delivered through the event loop, which needs an application
    // object.
    ensureApplication();
    LookModel model;
    QSignalSpy spy(&model, &LookModel::targetColorSpaceChanged);
    QObject receiver;
    TargetColorSpaceModel received;
    // A queued connection copies the argument into an event, which works only if Qt's meta-type
    // system knows TargetColorSpaceModel.
    QObject::connect(
        &model, &LookModel::targetColorSpaceChanged, &receiver, [&received](TargetColorSpaceModel t) { received = t; },
        Qt::QueuedConnection);
    model.setBaseLook(std::make_shared<LookDescriptor>(qvk4cLook()));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<TargetColorSpaceModel>(), (TargetColorSpaceModel{Cs::Video_REC709, true}));
    // Until events are processed, received still holds its default value; the spy, being connected
    // directly, has its entry already.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (TargetColorSpaceModel{Cs::Video_REC709, true}));
}

} // namespace
