/*
 * Checks that the raw and core subtypes of the decoder parameters and decoder constraints
 * identify, clone, copy and reset themselves correctly when used through their base class. Two
 * family structs offer the same static functions, so each typed test runs once for parameters and
 * once for constraints. A test typically fills objects from a seed, turns them into text with
 * Dump, runs the operation and compares the texts. The plain tests at the end check single details
 * on concrete types. A field missing from a family's dump goes unchecked by the text comparisons,
 * so a new field belongs in both fill and dump.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Sdk;

namespace {

// Every field of a record as text, so "all fields copied" and "all fields at their default" are one
// comparison each.
class Dump {
public:
    std::string str() const { return mOut.str(); }

    // Appends one "name=value;" entry and returns the object, which lets the callers chain a whole
    // record into one expression. The type of value selects the put overload, so a field of a new
    // type needs an overload of its own.
    template <typename T>
    Dump& operator()(const char* name, const T& value)
    {
        mOut << name << '=';
        put(value);
        mOut << ';';
        return *this;
    }

private:
    void put(bool v) { mOut << (v ? "true" : "false"); }
    // The stream's default precision writes six significant digits. Two floats that differ only
    // beyond that give the same text, so test values should differ earlier, as 2.5 and 3.5 do.
    void put(float v) { mOut << v; }
    void put(std::uint16_t v) { mOut << v; }
    void put(std::uint32_t v) { mOut << v; }
    void put(std::int32_t v) { mOut << v; }
    void put(std::uint64_t v) { mOut << v; }
    // Enums are written as numbers. A scoped enum does not convert to a number by itself, and the
    // number needs no text for the enumerator.
    template <typename E>
        requires std::is_enum_v<E>
    void put(E v) { mOut << static_cast<int>(v); }
    // An unset optional must not look like one that holds zero or false: the first gives "absent",
    // the second "0" or "false". The content goes back through put, so an optional list of
    // coordinates unfolds from optional to vector to record.
    template <typename T>
    void put(const std::optional<T>& v)
    {
        if (v)
            put(*v);
        else
            mOut << "absent";
    }
    // Order, count and content all show in the text: a list of 1 and 2 gives "[1 2 ]" and an empty
    // one "[]", which differs from the "absent" of an unset optional list.
    template <typename T>
    void put(const std::vector<T>& v)
    {
        mOut << '[';
        for (const T& item : v) {
            put(item);
            mOut << ' ';
        }
        mOut << ']';
    }
    // The default is optional while the bounds are plain values: {800, 160, 6400} gives "800 in
    // 160..6400", and a constraint without a default gives "absent in -4..4".
    template <typename T>
    void put(const NumericConstraint<T>& c)
    {
        put(c.defaultValue);
        mOut << " in ";
        put(c.minValue);
        mOut << "..";
        put(c.maxValue);
    }
    // The default is an index into entries, not an enumerator, so the text shows the index
    // followed by the list it refers to.
    template <typename E>
    void put(const EnumConstraint<E>& c)
    {
        put(c.defaultIdx);
        mOut << " of ";
        put(c.entries);
    }
    void put(const LengthConstraint& c) { mOut << c.minBytes << ".." << c.maxBytes; }
    // Width x height + x + y. ParametersFamily::fillCommon with seed 7 gives "8x9+10+11".
    void put(const InputCrop& v)
    {
        mOut << v.displayWidthOverride << 'x' << v.displayHeightOverride << '+' << v.displayXOffsetOverride << '+'
             << v.displayYOffsetOverride;
    }
    void put(const OutputScaling& v) { mOut << v.targetWidth << 'x' << v.targetHeight; }
    void put(const Vqd5SwParams& v) { mOut << v.finetuneRed << ',' << v.finetuneGreen << ',' << v.finetuneBlue; }
    // The part after the slash is "absent" when the mode comes without fine-tuning values, so a
    // copy that invents zeros for them is noticed.
    void put(const Debayer& v)
    {
        put(v.mode);
        mOut << '/';
        put(v.vqd5SwParams);
    }
    void put(const PixelCoordinate& v) { mOut << v.xPos << ',' << v.yPos; }
    void put(const TextureGen1Override& v)
    {
        put(v.noiseReductionModeOverride);
        mOut << ',';
        put(v.noiseReductionStrengthOverride);
        mOut << ',';
        put(v.sharpnessOverride);
        mOut << ',';
        put(v.detailOverride);
    }
    void put(const Vqd5SwParamsConstraints& v)
    {
        put(v.finetuneRed);
        put(v.finetuneGreen);
        put(v.finetuneBlue);
    }
    void put(const TextureGen1OverrideConstraints& v)
    {
        put(v.noiseReductionModeOverride);
        put(v.noiseReductionStrengthOverride);
        put(v.sharpnessOverride);
        put(v.detailOverride);
    }

    std::ostringstream mOut;
};

// Takes the base class, so the raw and the core dump share this part and add their own fields
// after it.
void dumpCommon(Dump& d, const DecoderParameters& p)
{
    d("inputCrop", p.inputCrop)("outputScaling", p.outputScaling)("applyFlip", p.applyFlip)("applyFlop", p.applyFlop)(
        "cct", p.colorTemperatureOverride)("tint", p.tintOverride)("ei", p.exposureIndexOverride)(
        "squeeze", p.lensSqueezeOverride)("fit", p.fitAspectMode);
}

// In the constraints each member of the crop and of the scaling has its own default and bounds, so
// they are written one by one here instead of as one record.
void dumpCommon(Dump& d, const DecoderConstraints& c)
{
    d("cropW", c.inputCrop.displayWidthOverride)("cropH", c.inputCrop.displayHeightOverride)(
        "cropX", c.inputCrop.displayXOffsetOverride)("cropY", c.inputCrop.displayYOffsetOverride)(
        "outW", c.outputScaling.targetWidth)("outH", c.outputScaling.targetHeight)("applyFlip", c.applyFlip)(
        "applyFlop", c.applyFlop)("cct", c.colorTemperatureOverride)("tint", c.tintOverride)(
        "ei", c.exposureIndexOverride)("squeeze", c.lensSqueezeOverride)("fit", c.fitAspectMode);
}

// The two polymorphic families, described for one set of typed tests.
struct ParametersFamily {
    using Base = DecoderParameters;
    using Raw = UlvoRawDecoderParameters;
    using Core = UlvoCoreDecoderParameters;
    // These are compared character by character with the message of the thrown error, so a change
    // of wording in the library has to be repeated here.
    static constexpr const char* rawCopyError = "Wrong subtype for UlvoRawDecoderParameters::copy";
    static constexpr const char* coreCopyError = "Wrong subtype for UlvoCoreDecoderParameters::copy";

    // Neighbouring fields get different numbers so that mixed-up fields change the text: seed 7
    // gives the crop 8, 9, 10, 11 and the scaling 12, 13. Two seeds also give two distinguishable
    // objects, for example colour temperatures of 5607 and 5609.
    static void fillCommon(Base& p, std::uint32_t seed)
    {
        p.inputCrop = InputCrop{seed + 1, seed + 2, seed + 3, seed + 4};
        p.outputScaling = OutputScaling{seed + 5, seed + 6};
        // One flag true and the other false: swapping them shows, and a stored false must survive
        // as something other than an absent value.
        p.applyFlip = true;
        p.applyFlop = false;
        p.colorTemperatureOverride = 5600 + seed;
        p.tintOverride = -1.5f;
        p.exposureIndexOverride = 800 + seed;
        p.lensSqueezeOverride = 1.8f;
        p.fitAspectMode = FitAspectMode::Cropped;
    }
    // The seed also goes into the nested debayer values and into the first mask coordinate, so
    // objects with different seeds differ inside the nested records and the list too.
    static void fill(Raw& p, std::uint32_t seed)
    {
        fillCommon(p, seed);
        p.debayer = Debayer{DebayerMode::VQD7HW, Vqd5SwParams{seed, 60, 70}};
        p.inputBinning = InputBinning::Bin2x2;
        p.userPixelMask = std::vector<PixelCoordinate>{{seed, 2}, {3, 4}};
        p.textureGen1Override = TextureGen1Override{NoiseReductionMode::UVNR1, 2.5f, 10.0f, -1.0f};
        p.transferCurveOverride = TransferCurve::Tonra4;
    }
    static void fill(Core& p, std::uint32_t seed)
    {
        fillCommon(p, seed);
        p.proxyMode = UlvoCoreProxyMode::HalfBase;
    }
    // Needs an object that went through fill: the mask must be set and not empty. It edits an
    // element inside the list, so a clone that shared its list with the original would give itself
    // away. With seed 7 the x position goes from 7 to 107.
    static void change(Raw& p) { p.userPixelMask->front().xPos += 100; }
    static void change(Core& p) { p.proxyMode = UlvoCoreProxyMode::QuarterBase; }
    static std::string dump(const Raw& p)
    {
        Dump d;
        dumpCommon(d, p);
        d("debayer", p.debayer)("binning", p.inputBinning)("mask", p.userPixelMask)("texture", p.textureGen1Override)(
            "curve", p.transferCurveOverride);
        return d.str();
    }
    static std::string dump(const Core& p)
    {
        Dump d;
        dumpCommon(d, p);
        d("proxy", p.proxyMode);
        return d.str();
    }
};

struct ConstraintsFamily {
    using Base = DecoderConstraints;
    using Raw = UlvoRawDecoderConstraints;
    using Core = UlvoCoreDecoderConstraints;
    // The constraint texts start with "to", unlike those of the parameters, and are compared
    // exactly as well.
    static constexpr const char* rawCopyError = "Wrong subtype for toUlvoRawDecoderConstraints::copy";
    static constexpr const char* coreCopyError = "Wrong subtype for toUlvoCoreDecoderConstraints::copy";

    // Some members stay at their defaults, such as the crop height, the crop's y offset, the
    // target width and applyFlop. The dump therefore mixes filled and untouched constraints.
    static void fillCommon(Base& c, std::uint32_t seed)
    {
        c.inputCrop.displayWidthOverride = {4096 + seed, 16, 8192};
        c.inputCrop.displayXOffsetOverride = {std::nullopt, -4, 4};
        c.outputScaling.targetHeight = {2160, 16, 8192};
        c.applyFlip = {true, false, true};
        c.colorTemperatureOverride = {std::nullopt, 2000, 11000 + seed};
        c.tintOverride = {0.0f, -16.0f, 16.0f};
        c.exposureIndexOverride = {800, 160, 6400};
        c.lensSqueezeOverride = {1.0f, 1.0f, 2.0f};
        // Index 1 refers to the second entry, Boxed.
        c.fitAspectMode = {1, {FitAspectMode::None, FitAspectMode::Boxed}};
    }
    static void fill(Raw& c, std::uint32_t seed)
    {
        fillCommon(c, seed);
        c.debayer.mode = {0, {DebayerMode::VQD5SW, DebayerMode::Proxy4x4}};
        // Only the default of the blue constraint depends on the seed, which places the difference
        // two levels below the raw record.
        c.debayer.vqd5SwParams = Vqd5SwParamsConstraints{{100, 0, 100}, {100, 0, 100}, {50 + seed, 0, 100}};
        c.inputBinning = {std::nullopt, {InputBinning::Off, InputBinning::Bin4x4}};
        c.userPixelMask.pixelCoordinate.xPos = {std::nullopt, 0, 4095};
        c.textureGen1Override = TextureGen1OverrideConstraints{
            {0, {NoiseReductionMode::Off, NoiseReductionMode::UVNR1}}, {2.5f, 1.0f, 3.5f}, {}, {0.0f, -5.0f, 5.0f}};
        c.transferCurveOverride = {1, {TransferCurve::Tonra3, TransferCurve::Tonra4}};
    }
    static void fill(Core& c, std::uint32_t seed)
    {
        fillCommon(c, seed);
        // The remainder keeps the index within the four entries: seed 9 gives 1, which is
        // FullBase, and seed 12 gives 0, which is None.
        c.proxyMode = {seed % 4, {UlvoCoreProxyMode::None, UlvoCoreProxyMode::FullBase, UlvoCoreProxyMode::HalfBase,
                                  UlvoCoreProxyMode::QuarterBase}};
    }
    // Growing the list on one object must not affect another one. The core version below empties
    // its list for the same purpose.
    static void change(Raw& c) { c.debayer.mode.entries.push_back(DebayerMode::VQD7SW); }
    static void change(Core& c) { c.proxyMode.entries.clear(); }
    static std::string dump(const Raw& c)
    {
        Dump d;
        dumpCommon(d, c);
        d("mode", c.debayer.mode)("vqd5", c.debayer.vqd5SwParams)("binning", c.inputBinning)(
            "x", c.userPixelMask.pixelCoordinate.xPos)("y", c.userPixelMask.pixelCoordinate.yPos)(
            "texture", c.textureGen1Override)("curve", c.transferCurveOverride);
        return d.str();
    }
    static std::string dump(const Core& c)
    {
        Dump d;
        dumpCommon(d, c);
        d("proxy", c.proxyMode);
        return d.str();
    }
};

// The fixture holds no state; the type parameter F is one of the two family structs and supplies
// the types, fillers and expected texts.
template <typename F>
class DecoderFamily : public ::testing::Test {};

using Families = ::testing::Types<ParametersFamily, ConstraintsFamily>;
TYPED_TEST_SUITE(DecoderFamily, Families);

// Dumps the object as subtype T, reached through the base class as a user of the library would do
// it. An object of the other subtype gives a marker that no dump can equal, so the comparison
// fails instead of dereferencing null. The constexpr branch is needed because the two accessors
// return different pointer types.
template <typename F, typename T>
std::string dumpThroughBase(const typename F::Base& object)
{
    const T* typed = nullptr;
    if constexpr (std::is_same_v<T, typename F::Raw>)
        typed = object.asUlvoRaw();
    else
        typed = object.asUlvoCore();
    return typed == nullptr ? "<other subtype>" : F::dump(*typed);
}

TYPED_TEST(DecoderFamily, TypeTestsAnswerForTheirOwnSubtypeOnly)
{
    using F = TypeParam;
    typename F::Raw raw;
    typename F::Core core;
    typename F::Base& rawBase = raw;
    typename F::Base& coreBase = core;
    const typename F::Base& constRaw = raw;
    const typename F::Base& constCore = core;
    // Comparing addresses shows that the accessor returns the object itself and not a copy. The
    // const and non-const references make both overloads run.
    EXPECT_EQ(rawBase.asUlvoRaw(), &raw);
    EXPECT_EQ(constRaw.asUlvoRaw(), &raw);
    EXPECT_EQ(rawBase.asUlvoCore(), nullptr);
    EXPECT_EQ(constRaw.asUlvoCore(), nullptr);
    EXPECT_EQ(coreBase.asUlvoCore(), &core);
    EXPECT_EQ(constCore.asUlvoCore(), &core);
    EXPECT_EQ(coreBase.asUlvoRaw(), nullptr);
    EXPECT_EQ(constCore.asUlvoRaw(), nullptr);
}

TYPED_TEST(DecoderFamily, CloneCopiesEveryFieldIntoANewObjectOfTheSubtype)
{
    using F = TypeParam;
    typename F::Raw raw;
    F::fill(raw, 7);
    typename F::Core core;
    F::fill(core, 9);
    const std::string rawBefore = F::dump(raw);
    const std::string coreBefore = F::dump(core);

    // The call goes through a const base reference, so clone has to work on a const object and
    // find the subtype by itself.
    const std::unique_ptr<typename F::Base> rawClone = static_cast<const typename F::Base&>(raw).clone();
    const std::unique_ptr<typename F::Base> coreClone = static_cast<const typename F::Base&>(core).clone();
    ASSERT_NE(rawClone->asUlvoRaw(), nullptr);
    ASSERT_NE(coreClone->asUlvoCore(), nullptr);
    EXPECT_NE(rawClone->asUlvoRaw(), &raw);
    EXPECT_EQ((dumpThroughBase<F, typename F::Raw>(*rawClone)), rawBefore);
    EXPECT_EQ((dumpThroughBase<F, typename F::Core>(*coreClone)), coreBefore);

    // Deep: changing the clone leaves the original as it was.
    F::change(*rawClone->asUlvoRaw());
    F::change(*coreClone->asUlvoCore());
    EXPECT_NE((dumpThroughBase<F, typename F::Raw>(*rawClone)), rawBefore);
    EXPECT_NE((dumpThroughBase<F, typename F::Core>(*coreClone)), coreBefore);
    EXPECT_EQ(F::dump(raw), rawBefore);
    EXPECT_EQ(F::dump(core), coreBefore);
}

// Both objects are filled before makeDefault is called, so a version that carried over the
// object's own values would fail the comparison with a freshly constructed record.
TYPED_TEST(DecoderFamily, MakeDefaultGivesTheSubtypeWithEveryFieldAtItsDefault)
{
    using F = TypeParam;
    typename F::Raw raw;
    F::fill(raw, 1);
    typename F::Core core;
    F::fill(core, 2);
    const std::unique_ptr<typename F::Base> rawDefault = raw.makeDefault();
    const std::unique_ptr<typename F::Base> coreDefault = core.makeDefault();
    EXPECT_EQ((dumpThroughBase<F, typename F::Raw>(*rawDefault)), F::dump(typename F::Raw{}));
    EXPECT_EQ((dumpThroughBase<F, typename F::Core>(*coreDefault)), F::dump(typename F::Core{}));
    // Guards the test itself: if fill left everything at its default, the comparisons above would
    // pass for a plain clone as well.
    EXPECT_NE(F::dump(raw), F::dump(typename F::Raw{}));
}

TYPED_TEST(DecoderFamily, CopyReplacesEveryFieldOfTheTarget)
{
    using F = TypeParam;
    typename F::Raw source;
    F::fill(source, 3);
    typename F::Raw target;
    F::fill(target, 4);
    // Makes the target differ in a list too. For the constraints it then holds three debayer modes
    // against the two of the source, so copy has to replace the list.
    F::change(target);
    typename F::Base& targetBase = target;
    static_cast<const typename F::Base&>(source).copy(targetBase);
    EXPECT_EQ(F::dump(target), F::dump(source));

    // Absent options of the source become absent in the target.
    const typename F::Raw empty;
    // The default record has nothing set, so a copy that skipped absent fields would leave the old
    // values of the target behind.
    empty.copy(target);
    EXPECT_EQ(F::dump(target), F::dump(typename F::Raw{}));

    typename F::Core coreSource;
    F::fill(coreSource, 5);
    typename F::Core coreTarget;
    coreSource.copy(coreTarget);
    EXPECT_EQ(F::dump(coreTarget), F::dump(coreSource));

    // Copying onto itself keeps everything.
    coreTarget.copy(coreTarget);
    // Source and target are the same object here; a copy that cleared the target before reading
    // would lose the values.
    EXPECT_EQ(F::dump(coreTarget), F::dump(coreSource));
}

TYPED_TEST(DecoderFamily, CopyIntoTheOtherSubtypeFailsAndLeavesTheTarget)
{
    using F = TypeParam;
    typename F::Raw raw;
    F::fill(raw, 11);
    typename F::Core core;
    F::fill(core, 12);
    const std::string rawBefore = F::dump(raw);
    const std::string coreBefore = F::dump(core);
    // Both sides are held as base references, so the mismatch of subtypes can only come out at run
    // time. The referenced objects outlive the cases.
    struct Case {
        const typename F::Base& from;
        typename F::Base& to;
        const char* message;
    };
    for (const Case& c : {Case{raw, core, F::rawCopyError}, Case{core, raw, F::coreCopyError}}) {
        try {
            c.from.copy(c.to);
            // Not fatal, so the second direction is still tried when the first one throws nothing.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
            EXPECT_STREQ(e.message(), c.message);
        }
    }
    // The seeds 11 and 12 make the shared fields differ, so copying those before noticing the
    // wrong subtype would show up here.
    EXPECT_EQ(F::dump(raw), rawBefore);
    EXPECT_EQ(F::dump(core), coreBefore);
}

// Covers absence on two levels: the whole mask, and the fine-tuning values inside a debayer record
// that is itself present.
TEST(DecoderParameters, CopyWithoutAPixelMaskRemovesTheTargetsMask)
{
    UlvoRawDecoderParameters source;
    source.debayer = Debayer{DebayerMode::VQD5SW, std::nullopt};
    UlvoRawDecoderParameters target;
    target.userPixelMask = std::vector<PixelCoordinate>{{1, 2}, {3, 4}, {5, 6}};
    source.copy(target);
    EXPECT_FALSE(target.userPixelMask.has_value());
    ASSERT_TRUE(target.debayer.has_value());
    EXPECT_FALSE(target.debayer->vqd5SwParams.has_value());
}

TEST(DecoderParameters, MaskListsAreReplacedNotMerged)
{
    UlvoRawDecoderParameters source;
    source.userPixelMask = std::vector<PixelCoordinate>{{9, 9}};
    UlvoRawDecoderParameters target;
    target.userPixelMask = std::vector<PixelCoordinate>{{1, 2}, {3, 4}};
    source.copy(target);
    // One element and not three: the list of the source takes the place of the old one.
    ASSERT_EQ(target.userPixelMask->size(), 1u);
    EXPECT_EQ(target.userPixelMask->front().xPos, 9u);
}

TEST(DecoderParameters, CloneOfACoreObjectKeepsItsProxyMode)
{
    UlvoCoreDecoderParameters core;
    core.proxyMode = UlvoCoreProxyMode::FullBase;
    std::unique_ptr<DecoderParameters> clone = core.clone();
    ASSERT_NE(clone->asUlvoCore(), nullptr);
    EXPECT_EQ(clone->asUlvoCore()->proxyMode, UlvoCoreProxyMode::FullBase);
    // Clearing the mode on the clone must leave the original set, which the next line checks.
    clone->asUlvoCore()->proxyMode.reset();
    EXPECT_EQ(core.proxyMode, UlvoCoreProxyMode::FullBase);
}

TEST(DecoderParameters, DefaultsAreAllAbsent)
{
    const UlvoRawDecoderParameters raw;
    // An optional in a condition tests for presence, not for its content. An applyFlip that held
    // false would therefore fail this check too.
    EXPECT_FALSE(raw.inputCrop || raw.outputScaling || raw.applyFlip || raw.applyFlop || raw.colorTemperatureOverride ||
                 raw.tintOverride || raw.exposureIndexOverride || raw.lensSqueezeOverride || raw.fitAspectMode ||
                 raw.debayer || raw.inputBinning || raw.userPixelMask || raw.textureGen1Override ||
                 raw.transferCurveOverride);
    EXPECT_FALSE(UlvoCoreDecoderParameters{}.proxyMode.has_value());
    // Sub-records start at zero; the debayer mode at its first value.
    const Debayer debayer;
    EXPECT_EQ(debayer.mode, DebayerMode::VQD5SW);
    EXPECT_FALSE(debayer.vqd5SwParams.has_value());
}

// Empty here means no default, zero or false as bounds, and no entries. Bounds of zero in an
// untouched constraint thus are only the starting values of the record.
TEST(DecoderConstraints, DefaultsHaveNoDefaultsBoundsOrEntries)
{
    const UlvoRawDecoderConstraints raw;
    EXPECT_FALSE(raw.inputCrop.displayXOffsetOverride.defaultValue.has_value());
    EXPECT_EQ(raw.inputCrop.displayXOffsetOverride.minValue, 0);
    EXPECT_EQ(raw.applyFlip.maxValue, false);
    EXPECT_FALSE(raw.debayer.mode.defaultIdx.has_value());
    EXPECT_TRUE(raw.debayer.mode.entries.empty());
    EXPECT_FALSE(raw.debayer.vqd5SwParams.has_value());
    EXPECT_FALSE(raw.textureGen1Override.has_value());
    EXPECT_TRUE(UlvoCoreDecoderConstraints{}.proxyMode.entries.empty());
}

} // namespace
