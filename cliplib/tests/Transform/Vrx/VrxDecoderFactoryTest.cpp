#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderCpu.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"

#include "VrxTestFrames.h"

#include <UlvoImageSdk/Names.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace DalvLib::Sdk::VrxDecoder {
namespace {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Transform::ITransformAbstraction;
using UlvoImageSdk::Transform::ITransformAbstractionSequence;
using UlvoImageSdk::Transform::ITransformInstance;
namespace P = UlvoImageSdk::Platform;
namespace Names = UlvoImageSdk::Metadata::Structural;

std::string text(const IMetaElement& e, const char* name)
{
    return UlvoImageSdk::Metadata::getPropertyValue<std::string>(e, name, std::strlen(name));
}

SharedPtr<const IMetaElement> capabilityOf(UlvoImageSdk::Transform::ITransformFactory& factory)
{
    SharedPtr<const IMetaElement> capability;
    EXPECT_TRUE(factory.outputCapability(0, capability));
    return capability;
}

TEST(VrxDecoderFactory, OutputIsTheInputWithSixteenBitUncompressedSamples)
{
    const auto factory = makeFactory();
    const SharedPtr<const IMetaElement> input = VrxTest::descriptor("ulvoraw_compressed_13bit_vrx", 64, 32);
    ASSERT_TRUE(factory->setInput(input));
    EXPECT_EQ(factory->input(), input.get());
    const SharedPtr<const IMetaElement> out = capabilityOf(*factory);
    ASSERT_TRUE(out);
    EXPECT_NE(out.get(), input.get());
    EXPECT_STREQ(out->tag(), input->tag());
    EXPECT_EQ(text(*out, Names::Properties::pictureEssenceCoding()), "ulvoraw_uncompressed_13bit");
    EXPECT_EQ(text(*out, Names::Properties::bitPackingType()), "unpacked_LSB_16bit");
    // Every other property as in the input, which itself stays as it was.
    ASSERT_EQ(out->propertyCount(), input->propertyCount());
    EXPECT_EQ(text(*input, Names::Properties::bitPackingType()), "packed");
    for (std::size_t i = 0; i < input->propertyCount(); ++i) {
        const std::string name = input->propertyNameAt(i);
        if (name == Names::Properties::pictureEssenceCoding() || name == Names::Properties::bitPackingType())
            continue;
        EXPECT_EQ(UlvoImageSdk::Metadata::to_string(*out->property(name.c_str(), name.size()), false).data(),
                  std::string(UlvoImageSdk::Metadata::to_string(*input->propertyValueAt(i), false).data()))
            << name;
    }
}

TEST(VrxDecoderFactory, CodingsMapToTheirUncompressedLayout)
{
    EXPECT_EQ(toUncompressedEssenceCoding("ulvoraw_compressed_12bit_vrx"), "ulvoraw_uncompressed_12bit");
    EXPECT_EQ(toUncompressedEssenceCoding("ulvoraw_compressed_12bit_reverse_vrx"), "ulvoraw_uncompressed_12bit_reverse");
    EXPECT_EQ(toUncompressedEssenceCoding("ulvoraw_compressed_13bit_vrx"), "ulvoraw_uncompressed_13bit");
}

TEST(VrxDecoderFactory, UncompressedInputIsRefusedAndTheFactoryKeepsItsState)
{
    const auto factory = makeFactory();
    const SharedPtr<const IMetaElement> first = VrxTest::descriptor("ulvoraw_compressed_12bit_vrx", 64, 32);
    ASSERT_TRUE(factory->setInput(first));
    const SharedPtr<const IMetaElement> out = capabilityOf(*factory);
    try {
        factory->setInput(VrxTest::descriptor("ulvoraw_uncompressed_12bit", 64, 32));
        FAIL() << "an uncompressed coding was accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
        EXPECT_STREQ(e.message(), "Invalid essence coding for VRX transform: ulvoraw_uncompressed_12bit");
        EXPECT_NE(std::string(e.sourceFile()).find("Transform/VrxDecoder/VrxDecoderFactory"), std::string::npos);
    }
    EXPECT_EQ(factory->input(), first.get());
    EXPECT_EQ(capabilityOf(*factory).get(), out.get());
}

TEST(VrxDecoderFactory, AnswersBeforeAndAfterTheInput)
{
    const auto factory = makeFactory();
    EXPECT_EQ(factory->interfaceId(), UUID("fffa5b46-3f06-4411-b4de-73e24992917a"));
    EXPECT_EQ(factory->input(), nullptr);
    EXPECT_EQ(factory->outputCapabilityCount(), 0u);
    const Result notReady = factory->ready();
    EXPECT_EQ(notReady.code(), ErrorCode::MissingData);
    EXPECT_STREQ(notReady.msg(), "Missing Metadata");
    SharedPtr<const IMetaElement> capability;
    EXPECT_EQ(factory->outputCapability(0, capability).code(), ErrorCode::Index);
    EXPECT_STREQ(factory->outputCapability(0, capability).msg(), "VrxDecoderFactory: No Metadata set");
    EXPECT_EQ(factory->parameters(), nullptr);
    EXPECT_EQ(factory->parametersMetaDescriptor(), nullptr);
    EXPECT_TRUE(factory->setParameters(UlvoImageSdk::Metadata::makeMetaElement("anything")));

    ASSERT_TRUE(factory->setInput(VrxTest::descriptor("ulvoraw_compressed_12bit_vrx", 64, 32)));
    EXPECT_EQ(factory->outputCapabilityCount(), 1u);
    EXPECT_TRUE(factory->ready());
    EXPECT_STREQ(factory->outputCapability(1, capability).msg(), "VrxDecoderFactory: Index out of bounds");
    EXPECT_FALSE(capability);
}

TEST(VrxDecoderFactory, AbstractionNeedsTheVeryCapabilityElement)
{
    const auto factory = makeFactory();
    ASSERT_TRUE(factory->setInput(VrxTest::descriptor("ulvoraw_compressed_12bit_vrx", 64, 32)));
    const SharedPtr<const IMetaElement> out = capabilityOf(*factory);
    const SharedPtr<IMetaElement> copy = out->clone();

    SharedPtr<ITransformAbstraction> abstraction;
    SharedPtr<ITransformAbstractionSequence> sequence;
    for (const Result& r : {factory->createAbstraction(copy.get(), abstraction),
                            factory->createAbstractionSequence(copy.get(), sequence)}) {
        EXPECT_EQ(r.code(), ErrorCode::InvalidArgument);
        EXPECT_STREQ(r.msg(), "Invalid outputCapability");
    }
    EXPECT_FALSE(abstraction);
    EXPECT_FALSE(sequence);

    ASSERT_TRUE(factory->createAbstractionSequence(out.get(), sequence));
    EXPECT_EQ(sequence->transformCount(), 1u);
    SharedPtr<const IMetaElement> produced;
    ASSERT_TRUE(sequence->transform(0, abstraction, produced));
    EXPECT_EQ(produced.get(), out.get());
    EXPECT_EQ(abstraction->transformId(), UUID("49988590-1452-11eb-adc1-0242ac120001"));
    SharedPtr<ITransformAbstraction> untouched;
    const Result past = sequence->transform(1, untouched, produced);
    EXPECT_EQ(past.code(), ErrorCode::Index);
    EXPECT_STREQ(past.msg(), "Transform index is out of bounds.");
    EXPECT_FALSE(untouched);
    EXPECT_EQ(produced.get(), out.get());
}

SharedPtr<ITransformAbstraction> abstractionOf(const std::string& coding)
{
    const auto factory = makeFactory();
    EXPECT_TRUE(factory->setInput(VrxTest::descriptor(coding, 64, 32)));
    SharedPtr<ITransformAbstraction> abstraction;
    EXPECT_TRUE(factory->createAbstraction(capabilityOf(*factory).get(), abstraction));
    return abstraction;
}

TEST(VrxDecoderAbstraction, PlatformsAreThoseWithACreatorInOrder)
{
    const SharedPtr<ITransformAbstraction> abstraction = abstractionOf("ulvoraw_compressed_12bit_vrx");
    const std::vector<UUID> expected = {P::Cpu::platformId(), P::Metal::platformId()};
    ASSERT_EQ(abstraction->supportedPlatformCount(), expected.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(abstraction->supportedPlatform(i), expected[i]);
        EXPECT_TRUE(abstraction->isPlatformSupported(expected[i]));
    }
    EXPECT_FALSE(abstraction->isPlatformSupported(P::Cuda::platformId()));
    try {
        abstraction->supportedPlatform(2);
        FAIL() << "index 2 answered";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
        EXPECT_STREQ(e.message(), "invalid supportedPlatformIndex: 2");
    }
    EXPECT_TRUE(abstraction->acceptsInputFrom(P::Cpu::platformId(), P::Metal::platformId()));
    EXPECT_FALSE(abstraction->acceptsInputFrom(P::Cpu::platformId(), P::Cpu::platformId()));
    EXPECT_FALSE(abstraction->acceptsInputFrom(P::Metal::platformId(), P::Metal::platformId()));
    EXPECT_EQ(abstraction->interfaceRevision(), 5u);
    EXPECT_EQ(abstraction->displayName(), nullptr);
    EXPECT_FALSE(abstraction->isTemporal());
    EXPECT_EQ(abstraction->cpuDecompressor(), nullptr);
    EXPECT_EQ(abstraction->gpuDecompressor(), nullptr);
    EXPECT_THROW(abstraction->createCpuDecompressor(), ErrorValue);
    EXPECT_THROW(abstraction->createGpuDecompressor(), ErrorValue);
}

struct InstanceCase {
    UUID input, processing, output;
    ErrorCode code;
    std::string message;
};

TEST(VrxDecoderAbstraction, CreateInstanceRefusals)
{
    const UUID cpu = P::Cpu::platformId(), metal = P::Metal::platformId(), cuda = P::Cuda::platformId();
    const std::vector<InstanceCase> cases = {
        {cpu, metal, cpu, ErrorCode::InvalidArgument,
         "VrxDecoderAbstraction does not support processing and output platforms being different."},
        {metal, metal, metal, ErrorCode::Unsupported, "VrxDecoder only supports Cpu inputPlatform"},
        {cpu, cuda, cuda, ErrorCode::Unsupported, "Processing Platform not supported yet"},
    };
    const SharedPtr<ITransformAbstraction> abstraction = abstractionOf("ulvoraw_compressed_12bit_vrx");
    for (const InstanceCase& c : cases) {
        SharedPtr<ITransformInstance> instance;
        const Result r = abstraction->createInstance(c.input, c.processing, c.output, 10, instance);
        EXPECT_EQ(r.code(), c.code) << c.message;
        EXPECT_EQ(r.msg(), c.message);
        EXPECT_FALSE(instance);
    }
}

TEST(VrxDecoderAbstraction, CreatorErrorBecomesAResultWithItsMessage)
{
    VrxDecoderAbstraction abstraction(VrxTest::descriptor("ulvoraw_uncompressed_12bit", 64, 32));
    SharedPtr<ITransformInstance> instance;
    const Result r = abstraction.createInstance(P::Cpu::platformId(), P::Cpu::platformId(), P::Cpu::platformId(), 0,
                                                instance);
    EXPECT_FALSE(r);
    EXPECT_STREQ(r.msg(), "Invalid essence coding for VRX transform: ulvoraw_uncompressed_12bit");
    EXPECT_FALSE(instance);
}

TEST(VrxDecoderAbstraction, CpuInstanceGivesTheCommonAnswers)
{
    SharedPtr<ITransformInstance> instance;
    const UUID cpu = P::Cpu::platformId();
    ASSERT_TRUE(abstractionOf("ulvoraw_compressed_12bit_vrx")->createInstance(cpu, cpu, cpu, 0, instance));
    EXPECT_EQ(instance->interfaceId(), UUID("facca5d7-c495-4822-a90a-5be557b6c00d"));
    EXPECT_EQ(instance->inputPlatform(), cpu);
    EXPECT_EQ(instance->processingPlatform(), cpu);
    EXPECT_EQ(instance->outputPlatform(), cpu);
    EXPECT_EQ(instance->outputBufferSize(), 64u * 32u * 2u) << "16 bits a sample in the chain";
    EXPECT_FALSE(instance->hasPrechargeFutures());
    EXPECT_EQ(instance->latencyFrames(), 0u);
    EXPECT_EQ(instance->pendingOutputs(), 0u);
    EXPECT_EQ(instance->droppedInputs(), 0u);

    SharedPtr<UlvoImageSdk::Transform::IReferencedSamplesIterator> iterator;
    ASSERT_TRUE(instance->referencedSamples(3, 1, iterator));
    std::uint64_t frame = 0;
    EXPECT_TRUE(iterator->atEnd());
    EXPECT_FALSE(iterator->next(frame));

    SharedPtr<P::ITaskFuture> futures(new VrxTest::DoneFuture);
    const Result none = instance->takePrechargeFutures(futures);
    EXPECT_EQ(none.code(), ErrorCode::NoData);
    EXPECT_STREQ(none.msg(), "intra transform doesn't hold any precharge futures");
    EXPECT_FALSE(futures);
}

} // namespace
} // namespace DalvLib::Sdk::VrxDecoder
