/*
 * Gives the look tests two independent ways to compute colours: the image SDK's look transform,
 * and OpenColorIO through both its library and its command-line tool. renderLook() describes the
 * picture with picture(), then walks from factory to abstraction to instance and pushes one sample
 * through on the CPU. ocioLut() applies a LUT file in process and compares its first colour with
 * ociochecklut(), which starts the tool through run() and reads its printed text. Problems are
 * recorded as test failures, while the return value tells the caller that no colours came out.
 */
#include "LookTestSupport.h"

#include "DalvLib/Sdk/MetaElementConversion.h"

#include <OpenColorIO/OpenColorIO.h>
#include <UlvoImageSdk/UlvoImageSdk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace LookTest {

namespace {

namespace U = UlvoImageSdk;
namespace S = UlvoImageSdk::Metadata::Structural;

// Passes the name with its length. A refused property is reported under its name, and filling the
// element goes on.
void set(U::Metadata::IMetaElement& e, const char* name, U::SharedPtr<U::Metadata::IPropertyValue> v)
{
    EXPECT_TRUE(e.setProperty(name, std::strlen(name), std::move(v))) << name;
}

// Describes an interleaved float RGB picture to the transform. Only the two camera log spaces are
// supported: another space fails the test and is then described as gamvo4 with tonra4.
U::SharedPtr<U::Metadata::IMetaElement> picture(
    const DalvLib::Sdk::ColorSpace& space, std::uint32_t width, std::uint32_t height)
{
    U::SharedPtr<U::Metadata::IMetaElement> e
        = U::Metadata::makeMetaElement(S::Elements::uncompressedPictureTrackDescriptor());
    set(*e, S::Properties::storedWidth(), U::Metadata::makePropertyValue(width));
    set(*e, S::Properties::storedHeight(), U::Metadata::makePropertyValue(height));
    set(*e, S::Properties::pixelFormat(), U::Metadata::makePropertyValue(S::PixelFormat::rgb_float_interleaved()));
    // The camera log spaces the looks start from.
    const bool tonra3 = space == DalvLib::Sdk::ColorSpace::gamvo3Tonra3();
    EXPECT_TRUE(tonra3 || space == DalvLib::Sdk::ColorSpace::gamvo4Tonra4());
    U::Metadata::IMetaElement* colour = e->createSubElement(S::Elements::colorSpace());
    set(*colour, S::Properties::colorPrimaries(),
        U::Metadata::makePropertyValue(tonra3 ? S::ColorPrimaries::gamvo3() : S::ColorPrimaries::gamvo4()));
    set(*colour, S::Properties::whitePoint(), U::Metadata::makePropertyValue(S::WhitePoint::d65()));
    set(*colour, S::Properties::transferCurve(),
        U::Metadata::makePropertyValue(tonra3 ? S::TransferCurve::tonra3() : S::TransferCurve::tonra4()));
    return e;
}

// Runs a shell command and returns its standard output. status becomes -1 if the pipe can't be
// opened, otherwise the wait status from pclose(), where 0 means a clean exit.
std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char buffer[256];
    // The output is read to its end before pclose(), which waits for the command. Lines longer
    // than 255 characters arrive in pieces and are joined again by the appending.
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        out += buffer;
    }
    *status = pclose(pipe);
    return out;
}

} // namespace

std::vector<Rgb> renderLook(
    const DalvLib::Sdk::LookDescriptor& look, const std::vector<Rgb>& pixels, std::uint32_t width, std::uint32_t height)
{
    // The buffer is described by width and height but filled from pixels, so the two must agree: a
    // 4 x 2 picture needs 8 pixels.
    EXPECT_EQ(pixels.size(), std::size_t(width) * height);
    U::SharedPtr<U::Transform::ITransformFactory> factory = U::Transform::LookTransform::makeFactory();
    EXPECT_TRUE(factory->setInput(picture(look.sourceColorSpace, width, height)));
    EXPECT_TRUE(factory->setParameters(DalvLib::Sdk::toMetaElement(look)));
    // The factory can judge readiness only once it has both input and parameters, and the steps
    // below need a ready factory.
    const U::Result ready = factory->ready();
    EXPECT_TRUE(ready) << ready.msg();
    if (!ready) {
        return {};
    }
    U::SharedPtr<const U::Metadata::IMetaElement> capability;
    EXPECT_TRUE(factory->outputCapability(0, capability));
    U::SharedPtr<U::Transform::ITransformAbstraction> abstraction;
    EXPECT_TRUE(factory->createAbstraction(capability.get(), abstraction));
    U::SharedPtr<U::Transform::ITransformInstance> instance;
    // The same platform id serves for all three platform arguments, so the whole transform stays
    // on the CPU.
    const U::Types::UUID cpu = U::Platform::Cpu::platformId();
    EXPECT_TRUE(abstraction->createInstance(cpu, cpu, cpu, 1, instance));
    U::SharedPtr<U::Platform::IDevice> device;
    EXPECT_TRUE(U::deviceManager().createDevice(cpu, 0, device));
    U::SharedPtr<U::Platform::IMemoryAllocator> memory;
    EXPECT_TRUE(device->createMemoryAllocator(0, memory));
    U::SharedPtr<U::Platform::ICommandQueue> queue;
    EXPECT_TRUE(device->createCommandQueue(queue));
    U::SharedPtr<U::Platform::IMemoryBlock> block;
    EXPECT_TRUE(memory->alloc(pixels.size() * sizeof(Rgb), block));
    std::memcpy(block->data(), pixels.data(), pixels.size() * sizeof(Rgb));
    U::SharedPtr<U::Transform::IAsyncSample> in, out;
    EXPECT_TRUE(U::Transform::makeSample(0, U::Types::Rational(24, 1), {}, block, in));
    const U::Result pushed = instance->push(in, queue.get(), memory.get(), memory.get(), out);
    EXPECT_TRUE(pushed) << pushed.msg();
    // Without an output sample the result is empty. Otherwise it has as many pixels as the input,
    // since the look changes colours and not the size.
    std::vector<Rgb> result(out ? pixels.size() : 0);
    if (out) {
        std::memcpy(result.data(), out->memory()->data(), result.size() * sizeof(Rgb));
    }
    return result;
}

bool haveOciochecklut()
{
    return std::system("command -v ociochecklut >/dev/null 2>&1") == 0;
}

Rgb ociochecklut(const std::string& lutPath, const Rgb& in)
{
    char args[96];
    // Nine significant digits are enough to bring a float back exactly. Even the longest numbers
    // need about 54 characters, well within the buffer. 2>&1 mixes error output into the text that
    // is searched.
    std::snprintf(args, sizeof args, " %.9g %.9g %.9g 2>&1", in[0], in[1], in[2]);
    int status = 0;
    std::istringstream out(run("ociochecklut '" + lutPath + "'" + args, &status));
    EXPECT_EQ(status, 0);
    std::string line;
    Rgb rgb{NAN, NAN, NAN};
    // Lines that don't begin with three numbers, such as messages, are passed over; the first one
    // that does is the answer.
    while (std::getline(out, line)) {
        if (std::sscanf(line.c_str(), "%f %f %f", &rgb[0], &rgb[1], &rgb[2]) == 3) {
            break;
        }
    }
    return rgb;
}

// Needs ociochecklut installed whenever in isn't empty, so callers should ask haveOciochecklut()
// first. An empty input still opens the file but skips the comparison with the tool.
std::vector<Rgb> ocioLut(const std::string& lutPath, const std::vector<Rgb>& in)
{
    namespace O = OCIO_NAMESPACE;
    // Starting from NaN means that an exception before the loop leaves no entry that could pass
    // for a colour.
    std::vector<Rgb> out(in.size(), Rgb{NAN, NAN, NAN});
    try {
        const O::FileTransformRcPtr file = O::FileTransform::Create();
        file->setSrc(lutPath.c_str());
        file->setInterpolation(O::INTERP_BEST);
        // The processor is built once and reused for all codes. A raw config suffices because the
        // file transform names no colour spaces.
        const O::ConstCPUProcessorRcPtr cpu = O::Config::CreateRaw()->getProcessor(file)->getDefaultCPUProcessor();
        for (std::size_t i = 0; i < in.size(); ++i) {
            out[i] = in[i];
            // applyRGB works in place, so the input is copied into out first.
            cpu->applyRGB(out[i].data());
        }
    } catch (const O::Exception& e) {
        ADD_FAILURE() << "OpenColorIO refused " << lutPath << ": " << e.what();
        return out;
    }
    // The tool prints seven digits.
    if (!in.empty()) {
        const Rgb tool = ociochecklut(lutPath, in.front());
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(tool[c], out.front()[c], 2e-6) << "ociochecklut and the library differ, component " << c;
    }
    return out;
}

} // namespace LookTest
