// A generated raw frame's header, through the V3 converter and the SDK records, is an input the
// image SDK's raw decoder is ready for, and its reflection follows that input.
#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "DalvLib/Metadata/V3Converters.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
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
    void visit(const INumericRangeConstraint& c) override
    {
        text += SDK::Metadata::to_string(*c.minBound(), false).data();
        text += "..";
        text += SDK::Metadata::to_string(*c.maxBound(), false).data();
    }
    void visit(const IEnumConstraint& c) override
    {
        for (std::uint64_t i = 0; i < c.count(); ++i) {
            text += (i ? "," : "") + std::string(SDK::Metadata::to_string(*c.valueAt(i), false).data());
        }
    }
    void visit(const ILengthConstraint&) override {}
    std::string text;
};

std::string constraintsOf(const IMetaDescriptor* d)
{
    Constraints c;
    if (d) {
        d->visitConstraints(c);
    }
    return c.text;
}

SDK::SharedPtr<SDK::Transform::ITransformFactory> factoryForGeneratedFrame()
{
    DalvLib::UlvoFileHeaderV3 header = DalvTools::makeHeader(DalvTools::QrvFrameDescription{}, 0);
    StaticMetadata m;
    StaticV3Converter::convert(header, 0, {}, 1, m);
    Sdk::UlvoRawPictureTrackDescriptor d;
    StaticSdkConverter::toUlvoRawPictureTrackDescriptor(m, d);
    SDK::SharedPtr<SDK::Transform::ITransformFactory> f = R::makeFactory();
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
    EXPECT_EQ(constraintsOf(crop->findChild(D::Properties::displayWidthOverride())), "16..64");
    EXPECT_EQ(constraintsOf(crop->findChild(D::Properties::displayHeightOverride())), "16..32");
    EXPECT_EQ(constraintsOf(d->findChild(D::Properties::applyFlip())), "false..true");
    const IMetaDescriptor* debayer = d->findChild(R::Elements::debayer());
    ASSERT_NE(debayer, nullptr);
    EXPECT_EQ(constraintsOf(debayer->findChild(R::Properties::debayerMode())), "VQD5HW,VQD5SW,VQD7HW,VQD7SW,proxy4x4");
    // The default mode is VQD5SW, so its fine tuning is offered.
    EXPECT_TRUE(debayer->findChild(R::Elements::vqd5SwParams())->isAvailable());

    SDK::SharedPtr<SDK::Metadata::IMetaElement> p = SDK::Metadata::makeMetaElement(R::Elements::ulvoRawDecoderParameters());
    SDK::Metadata::IMetaElement* mode = p->createSubElement(R::Elements::debayer());
    const char* name = R::Properties::debayerMode();
    ASSERT_TRUE(mode->setProperty(name, std::strlen(name), SDK::Metadata::makePropertyValue("VQD7HW")));
    ASSERT_TRUE(f->setParameters(p));
    EXPECT_TRUE(f->ready());
    EXPECT_FALSE(f->parametersMetaDescriptor()->findChild(R::Elements::debayer())->findChild(R::Elements::vqd5SwParams())->isAvailable());
}

} // namespace
