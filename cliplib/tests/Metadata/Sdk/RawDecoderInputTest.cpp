// A generated raw frame's header, through the V3 converter and the SDK records, is an input the
// image SDK's raw decoder is ready for, and its reflection follows that input.
#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "DalvLib/Metadata/V3Converters.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Sdk/Reflect/ConstraintBuilders.h"
#include "QrvFrameWriter.h"

#include <UlvoImageSdk/Names.h>
#include <UlvoImageSdk/Transform.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace DalvLib;
namespace SDK = UlvoImageSdk;
namespace D = UlvoImageSdk::Transform::UlvoDecoder;
namespace R = UlvoImageSdk::Transform::UlvoRawDecoder;
using UlvoImageSdk::Metadata::Reflect::IEnumConstraint;
using UlvoImageSdk::Metadata::Reflect::ILengthConstraint;
using UlvoImageSdk::Metadata::Reflect::IMetaDescriptor;
using UlvoImageSdk::Metadata::Reflect::INumericRangeConstraint;

namespace {

// Bounds and entries of one descriptor as text.
class Constraints final : public UlvoImageSdk::Metadata::Reflect::ISimpleTypeConstraintVisitor {
public:
    // A range adds its two bounds as "min..max", for instance "16..64". Both bounds are
    // dereferenced, so a descriptor given to this visitor must have them. Text is appended rather
    // than replaced, so a descriptor with several constraints would give them run together in the
    // order visited.
    void visit(const INumericRangeConstraint& c) override
    {
        text += SDK::Metadata::to_string(*c.minBound(), false).data();
        text += "..";
        text += SDK::Metadata::to_string(*c.maxBound(), false).data();
    }
    void visit(const IEnumConstraint& c) override
    {
        // Entries keep the order of the descriptor, and the comma goes before each entry but the
        // first. The comparison with the expected text therefore pins the order of the choices as
        // well as their names.
        for (std::uint64_t i = 0; i < c.count(); ++i) {
            text += (i ? "," : "") + std::string(SDK::Metadata::to_string(*c.valueAt(i), false).data());
        }
    }
    // Length limits add nothing, so a descriptor that has only such a limit reads the same as one
    // without constraints.
    void visit(const ILengthConstraint&) override {}
    std::string text;
};

// A null descriptor gives the empty text. A property that is not found then shows up as a mismatch
// in EXPECT_EQ and does not crash the test.
std::string constraintsOf(const IMetaDescriptor* d)
{
    Constraints c;
    if (d) {
        d->visitConstraints(c);
    }
    return c.text;
}

// mirroring: the header's mirroring word (bit 0 horizontal, bit 1 vertical); all ones: not recorded.
SDK::SharedPtr<SDK::Transform::ITransformFactory> factoryForGeneratedFrame(std::uint32_t mirroring = 0xFFFFFFFFu)
{
    DalvLib::UlvoFileHeaderV3 header = DalvTools::makeHeader(DalvTools::QrvFrameDescription{}, 0);
    // The word has to be written before convert() runs, because the metadata, the descriptor and
    // the factory's input are each derived from the step before and would not see a later change
    // to the header.
    header.setU32(DalvLib::V3HeaderField::kMirroring, mirroring);
    StaticMetadata m;
    StaticV3Converter::convert(header, 0, {}, 1, m);
    Sdk::UlvoRawPictureTrackDescriptor d;
    StaticSdkConverter::toUlvoRawPictureTrackDescriptor(m, d);
    SDK::SharedPtr<SDK::Transform::ITransformFactory> f = R::makeFactory();
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value. If the input is refused the failure is recorded and the factory is still returned, so
    // callers check ready() themselves.
    EXPECT_TRUE(f->setInput(Sdk::toMetaElement(d)));
    return f;
}

TEST(RawDecoderInput, GeneratedFrameMakesTheRawDecoderReady)
{
    SDK::SharedPtr<SDK::Transform::ITransformFactory> f = factoryForGeneratedFrame();
    const SDK::Result ready = f->ready();
    EXPECT_TRUE(ready) << ready.msg();
    EXPECT_EQ(f->outputCapabilityCount(), 1u);

    const IMetaDescriptor* d = f->parametersMetaDescriptor();
    ASSERT_NE(d, nullptr);
    const IMetaDescriptor* crop = d->findChild(D::Elements::inputCrop());
    ASSERT_NE(crop, nullptr);
    // The upper bounds are the size of the generated frame, 64x32, which shows that the reflection
    // has been narrowed by the input. Without such an input the registry's descriptor allows up to
    // 65535.
    EXPECT_EQ(constraintsOf(crop->findChild(D::Properties::displayWidthOverride())), "16..64");
    EXPECT_EQ(constraintsOf(crop->findChild(D::Properties::displayHeightOverride())), "16..32");
    EXPECT_EQ(constraintsOf(d->findChild(D::Properties::applyFlip())), "false..true");
    const IMetaDescriptor* debayer = d->findChild(R::Elements::debayer());
    ASSERT_NE(debayer, nullptr);
    EXPECT_EQ(constraintsOf(debayer->findChild(R::Properties::debayerMode())), "VQD5HW,VQD5SW,VQD7HW,VQD7SW,proxy4x4");
    // The default mode is VQD5SW, so its fine tuning is offered.
    EXPECT_TRUE(debayer->findChild(R::Elements::vqd5SwParams())->isAvailable());

    // From here on only the debayer mode is set in otherwise empty parameters, to see the
    // reflection follow a candidate as well as the input.
    SDK::SharedPtr<SDK::Metadata::IMetaElement> p = SDK::Metadata::makeMetaElement(R::Elements::ulvoRawDecoderParameters());
    SDK::Metadata::IMetaElement* mode = p->createSubElement(R::Elements::debayer());
    const char* name = R::Properties::debayerMode();
    ASSERT_TRUE(mode->setProperty(name, std::strlen(name), SDK::Metadata::makePropertyValue("VQD7HW")));
    ASSERT_TRUE(f->setParameters(p));
    EXPECT_TRUE(f->ready());
    // The descriptor is asked for again after setParameters(), so this check does not depend on
    // whether the earlier pointer d reflects the new candidate.
    EXPECT_FALSE(f->parametersMetaDescriptor()->findChild(R::Elements::debayer())->findChild(R::Elements::vqd5SwParams())->isAvailable());
}

// Builds parameters that hold nothing but the debayer mode. The text is not checked against the
// known modes here; a wrong one can only show up when the caller hands the result to
// setParameters().
SDK::SharedPtr<SDK::Metadata::IMetaElement> withDebayerMode(const char* text)
{
    SDK::SharedPtr<SDK::Metadata::IMetaElement> p = SDK::Metadata::makeMetaElement(R::Elements::ulvoRawDecoderParameters());
    SDK::Metadata::IMetaElement* mode = p->createSubElement(R::Elements::debayer());
    const char* name = R::Properties::debayerMode();
    EXPECT_TRUE(mode->setProperty(name, std::strlen(name), SDK::Metadata::makePropertyValue(text)));
    return p;
}

TEST(RawDecoderInput, ConstraintRecordOfAGeneratedFrame)
{
    SDK::SharedPtr<SDK::Transform::ITransformFactory> f = factoryForGeneratedFrame();
    ASSERT_TRUE(f->ready()) << f->ready().msg();
    const Sdk::UlvoRawDecoderConstraints c = Sdk::makeUlvoRawDecoderConstraints(*f);

    // Crops of the 64x32 frame: at least 16 pixels, inside the sampled area, the display rectangle by default.
    EXPECT_EQ(c.inputCrop.displayWidthOverride.minValue, 16u);
    EXPECT_EQ(c.inputCrop.displayWidthOverride.maxValue, 64u);
    EXPECT_EQ(c.inputCrop.displayWidthOverride.defaultValue, 64u);
    EXPECT_EQ(c.inputCrop.displayHeightOverride.minValue, 16u);
    EXPECT_EQ(c.inputCrop.displayHeightOverride.maxValue, 32u);
    EXPECT_EQ(c.inputCrop.displayHeightOverride.defaultValue, 32u);
    // Only the minimum and the default of the offsets are compared here, not their upper bounds.
    EXPECT_EQ(c.inputCrop.displayXOffsetOverride.minValue, 0);
    EXPECT_EQ(c.inputCrop.displayXOffsetOverride.defaultValue, 0);
    EXPECT_EQ(c.inputCrop.displayYOffsetOverride.minValue, 0);
    EXPECT_EQ(c.inputCrop.displayYOffsetOverride.defaultValue, 0);

    // The frame records no mirroring: no flip by default, both choices open.
    EXPECT_EQ(c.applyFlip.defaultValue, false);
    EXPECT_EQ(c.applyFlip.minValue, false);
    EXPECT_EQ(c.applyFlip.maxValue, true);
    EXPECT_EQ(c.applyFlop.defaultValue, false);

    const std::vector<Sdk::DebayerMode> modes = {Sdk::DebayerMode::VQD5HW, Sdk::DebayerMode::VQD5SW, Sdk::DebayerMode::VQD7HW,
                                                 Sdk::DebayerMode::VQD7SW, Sdk::DebayerMode::Proxy4x4};
    // Comparing whole vectors fixes the order too, which matters because defaultIdx is a position
    // in this list: index 1 is VQD5SW.
    EXPECT_EQ(c.debayer.mode.entries, modes);
    // Fatal, since the next check dereferences the index. The same holds for vqd5SwParams below.
    ASSERT_TRUE(c.debayer.mode.defaultIdx);
    EXPECT_EQ(c.debayer.mode.entries[*c.debayer.mode.defaultIdx], Sdk::DebayerMode::VQD5SW);
    ASSERT_TRUE(c.debayer.vqd5SwParams) << "the default mode VQD5SW offers its fine tuning";
    EXPECT_EQ(c.debayer.vqd5SwParams->finetuneRed.maxValue, 100u);
    EXPECT_EQ(c.debayer.vqd5SwParams->finetuneBlue.defaultValue, 50u);
}

TEST(RawDecoderInput, FineTuningOnlyWhileTheCandidateIsVqd5Sw)
{
    struct Case {
        const char* mode;
        bool fineTuning;
    };
    for (const Case& row : {Case{"VQD5SW", true}, Case{"VQD5HW", false}, Case{"VQD7HW", false}, Case{"VQD7SW", false},
                            Case{"proxy4x4", false}}) {
        // Each row gets a new factory, so the mode of an earlier row cannot influence the fine
        // tuning seen in this one.
        SDK::SharedPtr<SDK::Transform::ITransformFactory> f = factoryForGeneratedFrame();
        ASSERT_TRUE(f->setParameters(withDebayerMode(row.mode)));
        ASSERT_TRUE(f->ready()) << row.mode << ": " << f->ready().msg();
        const Sdk::UlvoRawDecoderConstraints c = Sdk::makeUlvoRawDecoderConstraints(*f);
        EXPECT_EQ(c.debayer.vqd5SwParams.has_value(), row.fineTuning) << row.mode;
        // Choosing a candidate must not narrow the list: all five modes stay on offer, and only
        // the fine tuning comes and goes.
        EXPECT_EQ(c.debayer.mode.entries.size(), 5u) << row.mode;
    }
}

TEST(RawDecoderInput, FlipDefaultFollowsTheFramesMirroring)
{
    struct Case {
        std::uint32_t mirroring;
        bool flip;
        bool flop;
    };
    // Bit 1 (vertical) drives flip and bit 0 (horizontal) drives flop. The word 2 is binary 10, so
    // flip is true and flop false; the word 1 gives the reverse, and 3 sets both.
    for (const Case& row : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
        SDK::SharedPtr<SDK::Transform::ITransformFactory> f = factoryForGeneratedFrame(row.mirroring);
        ASSERT_TRUE(f->ready()) << f->ready().msg();
        const Sdk::UlvoRawDecoderConstraints c = Sdk::makeUlvoRawDecoderConstraints(*f);
        EXPECT_EQ(c.applyFlip.defaultValue, row.flip) << "mirroring " << row.mirroring;
        EXPECT_EQ(c.applyFlop.defaultValue, row.flop) << "mirroring " << row.mirroring;
        // The mirroring moves only the default. A frame that is already flipped by default still
        // offers both choices.
        EXPECT_EQ(c.applyFlip.maxValue, true);
    }
}

} // namespace
