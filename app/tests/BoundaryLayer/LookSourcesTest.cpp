/*
 * Checks the look sources, which hold or assemble one look each, and the coordinator that makes
 * one of them active and passes its look on. BasicLookSource stores a look it is given,
 * UlvoLookSource builds one from a tonra and possibly the SDK's input look, and CcmLookSource
 * builds one from a CDL, an optional LUT and a pair of display rendering LUTs. A source reports
 * through descriptorChanged and availabilityChanged, and the coordinator turns these into list,
 * active-source and look signals, so the tests compare the exact order of both. A changed look is
 * a new descriptor behind a new pointer, and looks already handed out must keep their contents.
 */
#include "Core/Look/BasicLookSource.h"
#include "Core/Look/CcmLookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/LookSourceIds.h"
#include "Core/Look/UlvoLookSource.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "LookTestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <variant>

namespace {

using namespace DalvQt;
using namespace DalvQt::Look;
using namespace LookTesting;
using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::Lut3d;
using Cs = DalvQt::Types::ColorSpace;
using LookPtr = std::shared_ptr<const LookDescriptor>;

// Exact comparison without a tolerance, so it suits CDL values that are passed through and not
// recalculated.
bool sameCdl(const Cdl& a, const Cdl& b)
{
    return a.slope == b.slope && a.offset == b.offset && a.power == b.power && a.saturation == b.saturation;
}

// Requires a non-empty look that starts with a CDL; for another first operator std::get throws and
// the test fails. The reference is valid only while the look is alive.
const Cdl& firstCdl(const LookDescriptor& look)
{
    return std::get<Cdl>(look.operators.front());
}

// Finds the LUT at any position and throws if there is none, so that a missing LUT fails the test
// instead of yielding a bad reference.
const Lut3d& firstLut(const LookDescriptor& look)
{
    for (const auto& op : look.operators)
        if (const auto* lut = std::get_if<Lut3d>(&op))
            return *lut;
    throw std::logic_error("no 3D LUT");
}

// Records the two signals of a source in emission order.
void watch(ILookSource& source, SignalLog& log)
{
    // No receiver object is given, so the connections last as long as the source. The log is
    // captured by reference and collects both signals in one sequence, which two separate spies
    // could not show.
    QObject::connect(&source, &ILookSource::descriptorChanged, [&log] { log.add("descriptor"); });
    QObject::connect(&source, &ILookSource::availabilityChanged, [&log] { log.add("availability"); });
}

// Keeps deep copies of the looks handed out and checks later that they never changed.
struct HandedOut {
    std::vector<std::pair<LookPtr, LookDescriptor>> looks;
    // Returns its argument so that it can wrap an expression, as in
    // firstLut(*handed.keep(source.descriptor())). A null look passes through without being
    // recorded.
    LookPtr keep(LookPtr look)
    {
        if (look)
            looks.emplace_back(look, *look);
        return look;
    }
    // LookPtr points to const, but that binds only the reader; the source could still write
    // through a pointer of its own, and this comparison would reveal it.
    void expectUnchanged() const
    {
        for (const auto& [pointer, copy] : looks)
            EXPECT_TRUE(same(*pointer, copy));
    }
};

// The second argument of assemblyIdFor decides only for Custom: with true it gives the CCM
// assembly, with false the Ulvo one, while Ulvo stays with its own assembly even for true.
TEST(LookSourceIds, PickTheSources)
{
    EXPECT_EQ(defaultSourceIdFor(true), "clip");
    EXPECT_EQ(defaultSourceIdFor(false), "ulvo-assembly");
    EXPECT_TRUE(isAssemblyId("ulvo-assembly"));
    EXPECT_TRUE(isAssemblyId("ccm-assembly"));
    EXPECT_FALSE(isAssemblyId("clip"));
    EXPECT_FALSE(isAssemblyId("my-looks"));
    EXPECT_EQ(assemblyIdFor(Types::Custom, true), "ccm-assembly");
    EXPECT_EQ(assemblyIdFor(Types::Custom, false), "ulvo-assembly");
    EXPECT_EQ(assemblyIdFor(Types::Ulvo, true), "ulvo-assembly");
    EXPECT_TRUE(isCcmAssemblyId("ccm-assembly"));
    EXPECT_FALSE(isCcmAssemblyId("ulvo-assembly"));
}

TEST(BasicLookSource, StoresACopyWithACdlFirstAndAnnouncesAvailabilityBeforeTheLook)
{
    BasicLookSource source("clip", "Clip", 0, nullptr);
    SignalLog log;
    watch(source, log);
    EXPECT_FALSE(source.isAvailable());
    EXPECT_EQ(source.descriptor(), nullptr);

    // No CDL at the front, so the stored copy gets an identity CDL there: {3, 4} becomes {0, 3,
    // 4}, while the caller's look stays {3, 4}.
    auto given = std::make_shared<const LookDescriptor>(
        look({lut("a"), transformTo(Cs::Video_REC709)}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709));
    source.setDescriptor(given);
    // Availability comes first here; CcmLookSource emits the two signals the other way round, and
    // the coordinator's logs further down reflect both orders.
    EXPECT_EQ(log.take(), (QStringList{"availability", "descriptor"}));
    ASSERT_NE(source.descriptor(), nullptr);
    EXPECT_NE(source.descriptor(), given);
    EXPECT_EQ(kinds(*source.descriptor()), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_TRUE(sameCdl(firstCdl(*source.descriptor()), identityCdl()));
    EXPECT_EQ(kinds(*given), (std::vector<std::size_t>{3, 4}));

    // A look with a CDL is kept as it is; still available, so only the look is announced.
    const LookDescriptor withCdl = look({cdl(2), lut("b")}, Cs::Tonra_WideGamut_V3, Cs::Video_REC709);
    source.setDescriptor(std::make_shared<const LookDescriptor>(withCdl));
    EXPECT_EQ(log.take(), QStringList{"descriptor"});
    EXPECT_TRUE(same(*source.descriptor(), withCdl));

    source.setDescriptor(nullptr);
    EXPECT_EQ(log.take(), (QStringList{"availability", "descriptor"}));
    EXPECT_FALSE(source.isAvailable());
    // Null again: the source was unavailable already, so availability is silent, but the look is
    // still announced because the setter does not compare old and new.
    source.setDescriptor(nullptr);
    EXPECT_EQ(log.take(), QStringList{"descriptor"});
}

// Covers the state before a tonra is chosen, when the source counts as available although it has
// no look yet, and the look that is built for Tonra4.
TEST(UlvoLookSource, Tonra4GivesCdlUnityLutAndRec709TransformWithoutASignal)
{
    InputLookSdk sdk;
    UlvoLookSource source(&sdk, nullptr);
    SignalLog log;
    watch(source, log);
    EXPECT_EQ(source.id(), "ulvo-assembly");
    EXPECT_EQ(source.displayName(), "Modified Ulvo Look");
    EXPECT_EQ(source.order(), 1);
    EXPECT_TRUE(source.isAvailable());
    EXPECT_EQ(source.descriptor(), nullptr);

    source.setTonra(Cs::Tonra_WideGamut_V4);
    // setTonra replaces the look silently. Whoever needs the result has to fetch it, as the
    // coordinator does when it activates the source.
    EXPECT_TRUE(log.take().isEmpty());
    // For Tonra4 the look is assembled without asking the SDK for an input look; Tonra3 depends on
    // it.
    EXPECT_EQ(sdk.inputCalls, 0);
    const LookPtr look = source.descriptor();
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(kinds(*look), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_TRUE(sameCdl(firstCdl(*look), identityCdl()));
    // The mesh size of 33 is how these tests recognise the built-in unity LUT.
    EXPECT_EQ(firstLut(*look).meshPoints, 33u);
    EXPECT_EQ(transformTargets(*look), std::vector<Cs>{Cs::Video_REC709});
    EXPECT_EQ(toDalvQtColorSpace(look->sourceColorSpace), Cs::Tonra_WideGamut_V4);
}

TEST(UlvoLookSource, Tonra3UsesTheInputLookAndNoInputLookLeavesNone)
{
    InputLookSdk sdk;
    // Two CDLs and an undefined source space on purpose: only the first CDL may survive, giving
    // {0, 3, 4}, and the source space has to be filled in from the tonra.
    sdk.input
        = look({cdl(2), cdl(3), lut("embedded"), transformTo(Cs::Video_REC709)}, Cs::CS_Undefined, Cs::Video_REC709);
    UlvoLookSource source(&sdk, nullptr);
    SignalLog log;
    watch(source, log);
    source.setTonra(Cs::Tonra_WideGamut_V3);
    const LookPtr first = source.descriptor();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(kinds(*first), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_TRUE(sameCdl(firstCdl(*first), cdl(2)));
    EXPECT_EQ(toDalvQtColorSpace(first->sourceColorSpace), Cs::Tonra_WideGamut_V3);

    // Without an input look: a warning; reset keeps the current look, a new tonra leaves none.
    sdk.input.reset();
    MessageCapture messages;
    source.resetToDefaultLut();
    EXPECT_EQ(source.descriptor(), first);
    // The same tonra as before still rebuilds the look. As there is no input look now, the old one
    // is dropped instead of kept.
    source.setTonra(Cs::Tonra_WideGamut_V3);
    EXPECT_EQ(source.descriptor(), nullptr);
    EXPECT_TRUE(log.take().isEmpty());
    // One warning from the reset and one from setTonra. ASSERT stops the test here, since at(0)
    // needs an entry.
    ASSERT_EQ(messages.messages().size(), 2);
    EXPECT_TRUE(messages.messages().at(0).contains("No input metadata set"));
    // Without a look every edit does nothing.
    source.resetToDefaultLut();
    source.setCdl(cdl(4));
    source.setLut3d(lut("x"), Cs::Video_REC709);
    source.setIntensity(0.5f);
    EXPECT_EQ(source.descriptor(), nullptr);
    EXPECT_TRUE(log.take().isEmpty());
}

// On Tonra3 the LUT is taken to end in the given display space, so the transform behind it is
// removed and the target of the look becomes that space.
TEST(UlvoLookSource, SetLut3dOnTonra3EndsInTheDisplaySpace)
{
    InputLookSdk sdk;
    sdk.input = look({transformTo(Cs::Video_REC709)}, Cs::Tonra_WideGamut_V3, Cs::Video_REC709);
    UlvoLookSource source(&sdk, nullptr);
    source.setTonra(Cs::Tonra_WideGamut_V3);
    HandedOut handed;
    handed.keep(source.descriptor());
    QSignalSpy changed(&source, &ILookSource::descriptorChanged);
    source.setLut3d(lut("display"), Cs::Video_P3_DCI_D65);
    EXPECT_EQ(changed.size(), 1);
    const LookPtr look = handed.keep(source.descriptor());
    // The input look held only a transform; the result has a CDL and the new LUT.
    EXPECT_EQ(kinds(*look), (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(toDalvQtColorSpace(look->targetColorSpace), Cs::Video_P3_DCI_D65);
    EXPECT_TRUE(transformTargets(*look).empty());
    // A second LUT replaces the first; no target keeps the target field.
    source.setLut3d(lut("second"), Cs::CS_Undefined);
    EXPECT_EQ(kinds(*source.descriptor()), (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(firstLut(*source.descriptor()).lutFileName, "second");
    // The second call passed CS_Undefined, so P3 from the first call is still the target.
    EXPECT_EQ(toDalvQtColorSpace(source.descriptor()->targetColorSpace), Cs::Video_P3_DCI_D65);
    // Intensity is only stored on Tonra3.
    source.setIntensity(0.25f);
    // Still the two signals of the setLut3d calls: on Tonra3 the intensity neither reaches the LUT
    // nor triggers a signal.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_FALSE(firstLut(*source.descriptor()).lutIntensity.has_value());
    handed.expectUnchanged();
}

// On Tonra4 a transform always follows the LUT, so setLut3d moves that transform to the given
// space instead of removing it as on Tonra3.
TEST(UlvoLookSource, SetLut3dOnTonra4AndIntensityRules)
{
    InputLookSdk sdk;
    UlvoLookSource source(&sdk, nullptr);
    // Set before any look exists: the value is remembered and goes into the LUT once setTonra
    // builds the look.
    source.setIntensity(0.5f);
    source.setTonra(Cs::Tonra_WideGamut_V4);
    HandedOut handed;
    EXPECT_EQ(firstLut(*handed.keep(source.descriptor())).lutIntensity, 0.5f);
    QSignalSpy changed(&source, &ILookSource::descriptorChanged);

    source.setLut3d(lut("cmt"), Cs::Tonra_WideGamut_V4);
    EXPECT_EQ(changed.size(), 1);
    const LookPtr look = handed.keep(source.descriptor());
    EXPECT_EQ(kinds(*look), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_EQ(firstLut(*look).lutFileName, "cmt");
    // The new LUT was passed in without an intensity and takes the remembered 0.5, so swapping
    // LUTs does not lose the setting.
    EXPECT_EQ(firstLut(*look).lutIntensity, 0.5f);
    EXPECT_EQ(transformTargets(*look), std::vector<Cs>{Cs::Tonra_WideGamut_V4});
    EXPECT_EQ(toDalvQtColorSpace(look->targetColorSpace), Cs::Tonra_WideGamut_V4);

    // The value already in the look: nothing; another one: a new look.
    source.setIntensity(0.5f);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(source.descriptor(), look);
    source.setIntensity(0.75f);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(firstLut(*handed.keep(source.descriptor())).lutIntensity, 0.75f);
    // nullopt removes the intensity from the LUT and counts as a change from 0.75; repeating it is
    // no change, so the count stays at 3.
    source.setIntensity(std::nullopt);
    EXPECT_EQ(changed.size(), 3);
    EXPECT_FALSE(firstLut(*handed.keep(source.descriptor())).lutIntensity.has_value());
    source.setIntensity(std::nullopt);
    EXPECT_EQ(changed.size(), 3);
    handed.expectUnchanged();
}

TEST(UlvoLookSource, CdlLutAndResetKeepTheirParts)
{
    InputLookSdk sdk;
    sdk.input = look({transformTo(Cs::Video_REC709)}, Cs::Tonra_WideGamut_V3, Cs::Video_REC709);
    UlvoLookSource source(&sdk, nullptr);
    source.setTonra(Cs::Tonra_WideGamut_V4);
    source.setIntensity(0.5f);
    HandedOut handed;
    handed.keep(source.descriptor());
    // Watching starts only now, so the signals of the setup above are not in the log.
    SignalLog log;
    watch(source, log);

    source.setCdl(cdl(3));
    EXPECT_EQ(log.take(), QStringList{"descriptor"});
    EXPECT_TRUE(sameCdl(firstCdl(*handed.keep(source.descriptor())), cdl(3)));
    // CS_Undefined names no new target; only the LUT is replaced.
    source.setLut3d(lut("creative"), Cs::CS_Undefined);
    EXPECT_EQ(firstLut(*handed.keep(source.descriptor())).lutFileName, "creative");

    // Reset: the unity LUT again, the CDL values and the intensity kept.
    source.resetToDefaultLut();
    // One entry for setLut3d and one for the reset, since the log was last drained after setCdl.
    EXPECT_EQ(log.take(), (QStringList{"descriptor", "descriptor"}));
    const LookPtr reset = handed.keep(source.descriptor());
    EXPECT_EQ(kinds(*reset), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_EQ(firstLut(*reset).meshPoints, 33u);
    EXPECT_EQ(firstLut(*reset).lutIntensity, 0.5f);
    EXPECT_TRUE(sameCdl(firstCdl(*reset), cdl(3)));
    handed.expectUnchanged();
}

// Without a tonra the source cannot tell which default to build, so it must return before it asks
// the SDK or emits anything.
TEST(UlvoLookSource, ResetBeforeATonraDoesNothing)
{
    InputLookSdk sdk;
    UlvoLookSource source(&sdk, nullptr);
    QSignalSpy changed(&source, &ILookSource::descriptorChanged);
    source.resetToDefaultLut();
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(sdk.inputCalls, 0);
}

// The look exists only while both the SDR and the HDR rendering LUT are set; the CMT LUT is
// optional and the CDL falls back to identity.
TEST(CcmLookSource, BuildsOnlyWithBothDisplayRenderingLuts)
{
    CcmLookSource source(nullptr);
    SignalLog log;
    watch(source, log);
    EXPECT_EQ(source.id(), "ccm-assembly");
    EXPECT_EQ(source.displayName(), "Modified CCM Look");
    EXPECT_EQ(source.order(), 2);
    EXPECT_FALSE(source.isAvailable());

    source.setCmtLut(lut("cmt"));
    // A setter announces a look change even while the look stays null, so listeners must be ready
    // to read a null descriptor.
    EXPECT_EQ(log.take(), QStringList{"descriptor"});
    EXPECT_EQ(source.descriptor(), nullptr);
    source.setDrtSdr(drtLut("sdr", Cs::Video_REC709));
    EXPECT_EQ(log.take(), QStringList{"descriptor"});
    source.setDrtHdr(drtLut("hdr", Cs::Video_REC2100_PQ));
    // The second rendering LUT completes the pair: the look is in place and announced before the
    // source calls itself available.
    EXPECT_EQ(log.take(), (QStringList{"descriptor", "availability"}));
    HandedOut handed;
    const LookPtr look = handed.keep(source.descriptor());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(kinds(*look), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_TRUE(sameCdl(firstCdl(*look), identityCdl()));
    EXPECT_EQ(toDalvQtColorSpace(look->sourceColorSpace), Cs::Tonra_WideGamut_V4);
    // The look aims at the SDR space of the pair; the HDR space is found only in the rendering
    // operator.
    EXPECT_EQ(toDalvQtColorSpace(look->targetColorSpace), Cs::Video_REC709);
    EXPECT_EQ(LookDescriptorUtils::customDrtColorSpaces(*look), std::make_pair(Cs::Video_REC709, Cs::Video_REC2100_PQ));
    EXPECT_EQ(LookDescriptorUtils::lookType(*look), Types::Qvk4c);

    // Every setter gives a new look, even with the same value.
    source.setCdl(cdl(2));
    source.setCdl(cdl(2));
    EXPECT_EQ(log.take(), (QStringList{"descriptor", "descriptor"}));
    EXPECT_TRUE(sameCdl(firstCdl(*handed.keep(source.descriptor())), cdl(2)));
    source.clearCmtLut();
    // Without the CMT LUT the CDL and the rendering operator remain, and the source stays
    // available.
    EXPECT_EQ(kinds(*handed.keep(source.descriptor())), (std::vector<std::size_t>{0, 4}));
    source.clearDrtHdr();
    // The first entry belongs to clearCmtLut; the other two belong to clearDrtHdr, which breaks
    // the pair and so ends availability.
    EXPECT_EQ(log.take(), (QStringList{"descriptor", "descriptor", "availability"}));
    EXPECT_EQ(source.descriptor(), nullptr);
    handed.expectUnchanged();
}

// Loading replaces the CMT LUT and the pair but leaves the source's own CDL alone, hence the
// distinct CDL values 5 here and 2 in the loaded look.
TEST(CcmLookSource, LoadFromLookTakesTheDrtPairAndTheLutNotTheCdl)
{
    CcmLookSource source(nullptr);
    source.setCdl(cdl(5));
    source.setCmtLut(lut("old"));
    SignalLog log;
    watch(source, log);
    // A Qvk4 look has no pair: false, nothing changes.
    EXPECT_FALSE(source.loadFromLook(
        look({cdl(2), lut("creative"), transformTo(Cs::Video_REC709)}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709)));
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_FALSE(source.isAvailable());

    const LookDescriptor custom = look({cdl(2), lut("custom-cmt"), drt(Cs::Video_REC709, Cs::Video_REC2100_HLG)},
        Cs::Tonra_WideGamut_V4, Cs::Video_REC709);
    EXPECT_TRUE(source.loadFromLook(custom));
    // All parts are taken over in one step, so there is a single look signal and no half-loaded
    // state in between.
    EXPECT_EQ(log.take(), (QStringList{"descriptor", "availability"}));
    const LookPtr loaded = source.descriptor();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(sameCdl(firstCdl(*loaded), cdl(5)));
    EXPECT_EQ(firstLut(*loaded).lutFileName, "custom-cmt");
    EXPECT_EQ(
        LookDescriptorUtils::customDrtColorSpaces(*loaded), std::make_pair(Cs::Video_REC709, Cs::Video_REC2100_HLG));

    // A pair without a 3D LUT clears the CMT LUT.
    EXPECT_TRUE(source.loadFromLook(
        look({drt(Cs::Video_P3_DCI_D65, Cs::Video_P3_PQ_D65)}, Cs::Tonra_WideGamut_V4, Cs::Video_P3_DCI_D65)));
    // The source was available before and still is, so only the look is announced.
    EXPECT_EQ(log.take(), QStringList{"descriptor"});
    EXPECT_EQ(kinds(*source.descriptor()), (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(toDalvQtColorSpace(source.descriptor()->targetColorSpace), Cs::Video_P3_DCI_D65);
}

// The registration of the look source manager, with the coordinator's signals in one log.
struct Registered {
    // Declared before ulvo, which keeps its address: members are built in declaration order and
    // destroyed in reverse. For the same reason the coordinator comes after the sources and is
    // gone before they are.
    InputLookSdk sdk;
    BasicLookSource clip{"clip", "Clip", 0, nullptr};
    UlvoLookSource ulvo{&sdk, nullptr};
    CcmLookSource ccm{nullptr};
    BasicLookSource myLooks{"my-looks", "My Looks", 10, nullptr};
    BasicLookSource ulvoLooks{"ulvo-looks", "Ulvo Looks", 11, nullptr};
    LookSourceCoordinator coordinator{nullptr};
    SignalLog log;
    // The pointers as announced, nulls included, so tests can compare them with a source's current
    // descriptor.
    std::vector<LookPtr> announced;

    // Connects before adding the sources, so the log starts with one "list" entry per source;
    // tests that compare logs drain it first.
    Registered()
    {
        QObject::connect(&coordinator, &LookSourceCoordinator::activeSourceChanged,
            [this](ILookSource* s) { log.add("active " + s->id()); });
        QObject::connect(&coordinator, &LookSourceCoordinator::sourceListChanged, [this] { log.add("list"); });
        QObject::connect(&coordinator, &LookSourceCoordinator::activeLookDescriptorChanged, [this](LookPtr look) {
            announced.push_back(look);
            log.add(look ? "look" : "no look");
        });
        // The element type is spelled out because pointers to different source classes do not
        // deduce to a common initializer list.
        for (ILookSource* source : std::initializer_list<ILookSource*>{&clip, &ulvo, &ccm, &myLooks, &ulvoLooks})
            coordinator.addSource(source);
    }
};

TEST(LookSourceCoordinator, ListsTheSourcesByOrder)
{
    LookSourceCoordinator coordinator(nullptr);
    QSignalSpy listChanged(&coordinator, &LookSourceCoordinator::sourceListChanged);
    BasicLookSource late("ulvo-looks", "Ulvo Looks", 11, nullptr);
    BasicLookSource clip("clip", "Clip", 0, nullptr);
    BasicLookSource mine("my-looks", "My Looks", 10, nullptr);
    BasicLookSource sameOrder("other", "Other", 10, nullptr);
    // Added with the orders 11, 10, 0 and 10, and listed as 0, 10, 10, 11. Sources of equal order
    // keep the sequence in which they were added, so mine comes before sameOrder.
    coordinator.addSource(&late);
    coordinator.addSource(&mine);
    coordinator.addSource(&clip);
    coordinator.addSource(&sameOrder);
    EXPECT_EQ(listChanged.size(), 4);
    EXPECT_EQ(coordinator.sources(), (QList<ILookSource*>{&clip, &mine, &sameOrder, &late}));
    // Adding sources does not activate one; that takes an explicit call or a CCM pair becoming
    // complete.
    EXPECT_EQ(coordinator.activeSource(), nullptr);

    Registered r;
    QStringList ids;
    for (const ILookSource* source : r.coordinator.sources())
        ids << source->id();
    EXPECT_EQ(ids, (QStringList{"clip", "ulvo-assembly", "ccm-assembly", "my-looks", "ulvo-looks"}));
}

// The coordinator remembers the look pointer it last announced and speaks up only when the active
// source's pointer differs from it.
TEST(LookSourceCoordinator, ActivationAnnouncesTheSourceThenANewLookPointer)
{
    Registered r;
    r.log.take();
    // An unknown id is ignored and leaves the active source as it is.
    r.coordinator.setActiveSource("nothing");
    EXPECT_TRUE(r.log.take().isEmpty());

    // The clip source has no look: activating it announces no look change.
    r.coordinator.activateClipOrAssembly(true);
    EXPECT_EQ(r.log.take(), QStringList{"active clip"});
    // Activating the source that is already active emits nothing.
    r.coordinator.setActiveSource("clip");
    EXPECT_TRUE(r.log.take().isEmpty());

    r.clip.setDescriptor(
        std::make_shared<const LookDescriptor>(look({lut("c")}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709)));
    // The source's availability signal becomes "list" and its descriptor signal becomes "look", in
    // the order in which BasicLookSource emits them.
    EXPECT_EQ(r.log.take(), (QStringList{"list", "look"}));
    EXPECT_EQ(r.announced.back(), r.clip.descriptor());
    // A change of an inactive source is not announced.
    r.myLooks.setDescriptor(
        std::make_shared<const LookDescriptor>(look({lut("m")}, Cs::Tonra_WideGamut_V4, Cs::Video_REC709)));
    // Its availability still changes the list, whichever source is active; only the look is held
    // back.
    EXPECT_EQ(r.log.take(), QStringList{"list"});

    // The Ulvo source's look after setTonra is seen on activation; an unchanged pointer is not announced.
    r.ulvo.setTonra(Cs::Tonra_WideGamut_V4);
    EXPECT_TRUE(r.log.take().isEmpty());
    r.coordinator.activateClipOrAssembly(false);
    EXPECT_EQ(r.log.take(), (QStringList{"active ulvo-assembly", "look"}));
    EXPECT_EQ(r.announced.back(), r.ulvo.descriptor());
    // The look has no intensity, so the source itself stays quiet and nothing reaches the
    // coordinator.
    r.ulvo.setIntensity(std::nullopt);
    EXPECT_TRUE(r.log.take().isEmpty());
    r.ulvo.setCdl(cdl(2));
    EXPECT_EQ(r.log.take(), QStringList{"look"});

    // Back to a source without a look: the null look is announced too.
    r.coordinator.setActiveSource("ulvo-looks");
    EXPECT_EQ(r.log.take(), (QStringList{"active ulvo-looks", "no look"}));
    EXPECT_EQ(r.announced.back(), nullptr);
}

// A completed CCM pair takes over from the active source without being asked, but a broken pair
// does not hand activity back.
TEST(LookSourceCoordinator, BothDrtLutsActivateTheCcmLookAndClearingOneKeepsItActive)
{
    Registered r;
    r.coordinator.setActiveSource("ulvo-assembly");
    r.log.take();
    r.ccm.setDrtSdr(drtLut("sdr", Cs::Video_REC709));
    // The source did emit descriptorChanged, but it is neither active nor available, so the
    // coordinator passes nothing on.
    EXPECT_TRUE(r.log.take().isEmpty());
    r.ccm.setDrtHdr(drtLut("hdr", Cs::Video_REC2100_PQ));
    // Availability updates the list first, then the coordinator activates the source, and only
    // then is the look announced, once.
    EXPECT_EQ(r.log.take(), (QStringList{"list", "active ccm-assembly", "look"}));
    EXPECT_EQ(r.coordinator.activeSource(), &r.ccm);
    const LookPtr active = r.announced.back();
    // A copy by value, to show below that a listener holding the old look is unaffected when the
    // pair is broken.
    const LookDescriptor kept = *active;

    // descriptorChanged came before availabilityChanged, so the look is announced once.
    r.ccm.clearDrtSdr();
    EXPECT_EQ(r.log.take(), (QStringList{"no look", "list"}));
    EXPECT_EQ(r.coordinator.activeSource(), &r.ccm);
    EXPECT_EQ(r.ccm.descriptor(), nullptr);
    EXPECT_TRUE(same(*active, kept));
}

// The shared pointer to a const look must be known to Qt's meta-type system, as a queued signal
// stores a copy of it until the receiver's turn.
TEST(LookSourceCoordinator, LooksTravelInQueuedSignals)
{
    ensureApplication();
    Registered r;
    QObject receiver;
    LookPtr received;
    QObject::connect(
        &r.coordinator, &LookSourceCoordinator::activeLookDescriptorChanged, &receiver,
        [&received](LookPtr look) { received = look; }, Qt::QueuedConnection);
    // Emits no signal by itself; the activation that follows announces the look.
    r.ulvo.setTonra(Cs::Tonra_WideGamut_V4);
    r.coordinator.setActiveSource("ulvo-assembly");
    QCoreApplication::processEvents();
    // Equal pointers: the queue carried the shared pointer, and the descriptor behind it was not
    // duplicated.
    EXPECT_EQ(received, r.ulvo.descriptor());
}

} // namespace
