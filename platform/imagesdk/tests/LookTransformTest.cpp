/*
 * Drives the look transform the way an application does and checks the pixels, the refusals and
 * the waiting. LookBuilder writes a look as a metadata tree, a factory takes the input description
 * and then the look, ready() judges the pair, and the output capability leads to an abstraction,
 * an instance and a push. The expected values come from OpenColorIO, from the colour library's
 * direct conversion or from formulas worked out in the test. The later tests chain a look with a
 * pixel format converter, where the look's output stays pending until somebody waits for it.
 */
#include "SdkSession.h"
#include "colour/Cdl.h"
#include "colour/ColourSpace.h"

#include "Metal/Buffer.h"

#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace OCIO = OCIO_NAMESPACE;
using namespace UlvoImageSdk;
using Metadata::IMetaElement;
using Transform::ITransformFactory;
namespace S = Metadata::Structural;
namespace L = Look;
namespace C = Colour;

// The same constants describe inputs, looks and expected results, so a test compares like with
// like. The two P3 spaces share primaries and curve and differ only in the white point, which
// makes them easy to mix up.
const C::ColourSpace kTonra3{C::Primaries::Gamvo3, C::WhitePoint::D65, C::Curve::Tonra3};
const C::ColourSpace kTonra4{C::Primaries::Gamvo4, C::WhitePoint::D65, C::Curve::Tonra4};
const C::ColourSpace kRec709{C::Primaries::Rec709, C::WhitePoint::D65, C::Curve::Bt1886};
const C::ColourSpace kRec2020Pq{C::Primaries::Rec2020, C::WhitePoint::D65, C::Curve::Pq};
const C::ColourSpace kRec2020Hlg{C::Primaries::Rec2020, C::WhitePoint::D65, C::Curve::Hlg};
const C::ColourSpace kP3Dci{C::Primaries::P3, C::WhitePoint::Dci, C::Curve::Dci};
const C::ColourSpace kP3D65Dci{C::Primaries::P3, C::WhitePoint::D65, C::Curve::Dci};
const C::ColourSpace kAp0{C::Primaries::Ap0, C::WhitePoint::D60, C::Curve::Linear};

void set(IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v)
{
    // ASSERT_TRUE leaves only this helper, not the test that called it. After a failure the caller
    // goes on with the property unset, though the test is already marked as failed.
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), std::move(v))) << name;
}

void setSpace(IMetaElement& e, const C::ColourSpace& space)
{
    set(e, S::Properties::colorPrimaries(), Metadata::makePropertyValue(C::primariesText(space.primaries)));
    set(e, S::Properties::whitePoint(), Metadata::makePropertyValue(C::whitePointText(space.white)));
    set(e, S::Properties::transferCurve(), Metadata::makePropertyValue(C::curveText(space.curve)));
}

// The default picture of 4 by 2 is enough for tests that never push pixels. Tests that do push
// must give the real size, because the instance works from this description.
SharedPtr<IMetaElement> input(const C::ColourSpace& space, std::uint32_t w = 4, std::uint32_t h = 2,
                              const char* format = S::PixelFormat::rgb_float_interleaved())
{
    SharedPtr<IMetaElement> e = SdkTest::makePictureDescriptor(format, w, h, nullptr);
    setSpace(*e->createSubElement(S::Elements::colorSpace()), space);
    return e;
}

// A look element built operator by operator.
struct LookBuilder {
    // The member order matters: list is created inside look, so look has to be initialised first.
    // The pointer does not own anything and is usable only while the look tree lives, whereas
    // copying look out of a temporary builder keeps the tree itself.
    SharedPtr<IMetaElement> look = Metadata::makeMetaElement(L::Elements::lookDescriptor());
    IMetaElement* list = look->createSubElement(L::Elements::operatorList());

    // The operator list already exists when this body runs, because member initialisers come
    // first. A freshly built look therefore has an empty operator list and not a missing one, two
    // cases that the refusal tests tell apart.
    LookBuilder(const C::ColourSpace& source, const C::ColourSpace& target)
    {
        setSpace(*look->createSubElement(L::Elements::sourceColorSpace()), source);
        setSpace(*look->createSubElement(L::Elements::targetColorSpace()), target);
    }

    // The numbers are narrowed from double to float here, as the element stores floats. A
    // comparison with a computation in double has to allow for that rounding.
    LookBuilder& cdl(const C::Cdl& c)
    {
        IMetaElement* e = list->createSubElement(L::Elements::cdl());
        set(*e->createSubElement(L::Elements::satNode()), L::Properties::cdlSaturation(),
            Metadata::makePropertyValue(float(c.saturation)));
        IMetaElement* sop = e->createSubElement(L::Elements::sopNode());
        const auto floats = [](const C::Vec3& v) {
            const float f[3] = {float(v[0]), float(v[1]), float(v[2])};
            return Metadata::makePropertyValue(Types::FloatArray(f, 3));
        };
        set(*sop, L::Properties::cdlSlope(), floats(c.slope));
        set(*sop, L::Properties::cdlOffset(), floats(c.offset));
        set(*sop, L::Properties::cdlPower(), floats(c.power));
        return *this;
    }
    // Serves both the matrix and the 1D table, which hold their numbers under the same property.
    // The length is not checked here, so that tests can build elements of the wrong length and see
    // the factory refuse them.
    LookBuilder& floats(const char* tag, const std::vector<float>& values)
    {
        set(*list->createSubElement(tag), L::Properties::data(),
            Metadata::makePropertyValue(Types::FloatArray(values.data(), values.size())));
        return *this;
    }
    // The mesh size, the scaling and the data are stored as given, even when they contradict each
    // other. The refusal cases depend on this, for example with 130 mesh points and only three
    // values.
    static void fillLut(IMetaElement& e, std::uint32_t n, const std::vector<std::uint16_t>& data, std::uint32_t scaling)
    {
        set(e, L::Properties::meshPoints(), Metadata::makePropertyValue(n));
        set(e, L::Properties::scalingFactor(), Metadata::makePropertyValue(scaling));
        set(e, L::Properties::data(), Metadata::makePropertyValue(Types::UInt16Array(data.data(), data.size())));
    }
    // The scaling is the integer that stands for 1.0 in the data, so it has to be the same number
    // that lutOf used to make the table.
    LookBuilder& lut3d(std::uint32_t n, const std::vector<std::uint16_t>& data, std::uint32_t scaling = 65535)
    {
        fillLut(*list->createSubElement(L::Elements::lut3d()), n, data, scaling);
        return *this;
    }
    // The last LUT names the space it ends in.
    LookBuilder& lutEndsIn(const C::ColourSpace& space)
    {
        // Works on the last operator in the list, so it must be called directly after lut3d. On an
        // empty list the index would be one below zero.
        setSpace(*list->subElementAt(list->subElementCount() - 1)->createSubElement(L::Elements::targetColorSpace()),
                 space);
        return *this;
    }
    LookBuilder& cst(const C::ColourSpace& space)
    {
        setSpace(*list->createSubElement(L::Elements::colorSpaceTransform())->createSubElement(L::Elements::ulvoColorSpace()),
                 space);
        return *this;
    }
    LookBuilder& drtPair(const std::vector<std::uint16_t>& sdr, const C::ColourSpace& sdrTarget,
                         const std::vector<std::uint16_t>& hdr, const C::ColourSpace& hdrTarget, std::uint32_t n)
    {
        // The pair sits two levels down, in a customDrtLuts element inside a colour space
        // transform. As an operator it therefore counts as a colour space transform.
        IMetaElement* pair =
            list->createSubElement(L::Elements::colorSpaceTransform())->createSubElement(L::Elements::customDrtLuts());
        // The tuples hold pointers to the tables and copies of the target spaces. The tables are
        // the caller's and are read only inside this loop.
        for (const auto& [tag, data, target] : {std::tuple{L::Elements::sdrLut3d(), &sdr, sdrTarget},
                                                std::tuple{L::Elements::hdrLut3d(), &hdr, hdrTarget}}) {
            IMetaElement* member = pair->createSubElement(tag);
            fillLut(*member->createSubElement(L::Elements::lut3d()), n, *data, 65535);
            setSpace(*member->createSubElement(L::Elements::targetColorSpace()), target);
        }
        return *this;
    }
};

// N³ rgb u16 values of f on the grid, red fastest.
std::vector<std::uint16_t> lutOf(std::uint32_t n, const std::function<C::Vec3(const C::Vec3&)>& f, double scaling = 65535)
{
    // The position of a grid point is ((b * n + g) * n + r) * 3. With n = 2 the second triple is
    // the point (1, 0, 0) and the third is (0, 1, 0).
    std::vector<std::uint16_t> data;
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                const C::Vec3 v = f({double(r) / (n - 1), double(g) / (n - 1), double(b) / (n - 1)});
                for (double c : v) {
                    // Values are clamped before they are scaled, so a function that leaves 0..1
                    // gets a flat top or bottom and does not wrap around in 16 bits. A value of
                    // 0.5 at full scale is 32767.5 and is stored as 32768.
                    data.push_back(static_cast<std::uint16_t>(std::lround(std::clamp(c, 0.0, 1.0) * scaling)));
                }
            }
        }
    }
    return data;
}

std::vector<float> randomPixels(std::size_t count, float lo, float hi)
{
    // The seed is fixed inside the function, so two calls with the same count and range give the
    // same pixels. A failing pixel number can be found again on the next run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(count * 3);
    for (float& x : v) {
        x = d(rng);
    }
    return v;
}

class LookTransformTest : public SdkTest::SdkSession {
protected:
    // A failed assertion in SetUp keeps the test body from running, so the tests use the device,
    // the allocator and the queue without checking them again.
    void SetUp() override
    {
        SdkSession::SetUp();
        ASSERT_TRUE(deviceManager().createDevice(Platform::Cpu::platformId(), 0, cpu));
        // Memory kind 0 is the ordinary kind, from which a push returns a finished picture. The
        // chained tests ask for render memory instead when they want a pending one.
        ASSERT_TRUE(cpu->createMemoryAllocator(0, memory));
        ASSERT_TRUE(cpu->createCommandQueue(queue));
    }

    // A null look means that no parameters are set at all, which the missing look case and the
    // reflection test need. For any other look setParameters is expected to succeed, even when the
    // content is wrong, because the content is judged later by ready().
    SharedPtr<ITransformFactory> factory(SharedPtr<IMetaElement> in, SharedPtr<IMetaElement> look)
    {
        SharedPtr<ITransformFactory> f = Transform::LookTransform::makeFactory();
        EXPECT_TRUE(f->setInput(std::move(in)));
        if (look) {
            const Result r = f->setParameters(std::move(look));
            EXPECT_TRUE(r) << r.msg();
        }
        return f;
    }

    // A ready factory's instance on the CPU, or on another platform's device.
    SharedPtr<Transform::ITransformInstance> instanceOf(ITransformFactory& f,
                                                       const Types::UUID& platform = Platform::Cpu::platformId())
    {
        SharedPtr<const IMetaElement> capability;
        EXPECT_TRUE(f.outputCapability(0, capability));
        SharedPtr<Transform::ITransformAbstraction> abstraction;
        EXPECT_TRUE(f.createAbstraction(capability.get(), abstraction));
        SharedPtr<Transform::ITransformInstance> instance;
        const Result r = abstraction->createInstance(platform, platform, platform, 1, instance);
        EXPECT_TRUE(r) << r.msg();
        return instance;
    }

    // Pushes pixels through a ready factory's instance; returns the output floats.
    std::vector<float> push(ITransformFactory& f, const std::vector<float>& pixels)
    {
        const Result ready = f.ready();
        EXPECT_TRUE(ready) << ready.msg();
        // An empty vector means that a step failed, and the reason is already recorded by then.
        // Leaving early keeps the later calls from working with missing objects.
        if (!ready) {
            return {};
        }
        SharedPtr<Transform::ITransformInstance> instance = instanceOf(f);
        if (!instance) {
            return {};
        }
        SharedPtr<Platform::IMemoryBlock> block;
        EXPECT_TRUE(memory->alloc(pixels.size() * sizeof(float), block));
        // The pixels are copied into a block from the device's allocator, so the caller's vector
        // is not tied to the life of the sample.
        std::memcpy(block->data(), pixels.data(), pixels.size() * sizeof(float));
        SharedPtr<Transform::IAsyncSample> sample, out;
        EXPECT_TRUE(Transform::makeSample(0, Types::Rational(24, 1), {}, block, sample));
        const Result r = instance->push(sample, queue.get(), memory.get(), memory.get(), out);
        EXPECT_TRUE(r) << r.msg();
        if (!out) {
            return {};
        }
        const auto* p = static_cast<const float*>(out->memory()->data());
        // The number of floats returned comes from the size of the output block and not from the
        // input, so the callers' size checks say something about the transform.
        return std::vector<float>(p, p + out->memory()->size() / sizeof(float));
    }

    // Lays the pixels out as a picture of one row, so the width is a third of the number of
    // floats. Any count of whole pixels works without having to form a rectangle.
    std::vector<float> render(const C::ColourSpace& space, LookBuilder& look, const std::vector<float>& pixels)
    {
        const auto w = static_cast<std::uint32_t>(pixels.size() / 3);
        SharedPtr<ITransformFactory> f = factory(input(space, w, 1), look.look);
        return push(*f, pixels);
    }

    // Members are destroyed in reverse order, so the queue and the allocator go before the device
    // that made them.
    SharedPtr<Platform::IDevice> cpu;
    SharedPtr<Platform::IMemoryAllocator> memory;
    SharedPtr<Platform::ICommandQueue> queue;
};

// One way to spoil a valid setup. The function receives a good input and a good look and replaces
// or damages one of them; the message is the part of the error text that must appear. The name
// becomes part of the test name, so it must be unique and made of letters and digits.
struct Refusal {
    const char* name;
    std::function<void(SharedPtr<IMetaElement>& in, SharedPtr<IMetaElement>& look)> make;
    const char* message;
};

// With n = 2 the table holds only 0 and 65535, which are exact, so interpolation gives the input
// back without any rounding from the grid.
std::vector<std::uint16_t> identityLut(std::uint32_t n)
{
    return lutOf(n, [](const C::Vec3& v) { return v; });
}

SharedPtr<IMetaElement> plainLook(const C::ColourSpace& source, const C::ColourSpace& target)
{
    return LookBuilder(source, target).cst(target).look;
}

// The cases begin with a Tonra4 input and a look from Tonra4 to Rec.709 and change only what they
// name. The expected texts include positions and counts, so a change to the wording or the
// numbering of operators has to be followed here.
const std::vector<Refusal>& refusals()
{
    static const std::vector<Refusal> cases = {
        {"NoLook", [](auto&, auto& look) { look.reset(); }, "LookTransform: no look set"},
        {"EmptyOperatorList", [](auto&, auto& look) { look = LookBuilder(kTonra4, kRec709).look; },
         "the look has no operators"},
        {"NoOperatorList",
         [](auto&, auto& look) {
             // This look has no operator list element, while the case above has one with nothing
             // in it. Both must give the same message.
             look = Metadata::makeMetaElement(L::Elements::lookDescriptor());
         },
         "the look has no operators"},
        {"SourceNotTheInputs", [](auto&, auto& look) { look = plainLook(kTonra3, kRec709); },
         "the look's source colour space Gamvo3/D65/Tonra3 is not the input's Gamvo4/D65/Tonra4"},
        {"DisplayToScene",
         [](auto& in, auto& look) {
             in = input(kRec709);
             // The look's target is a display space on purpose, so that only the operator in the
             // middle goes from display to scene and is the one thing to refuse.
             look = LookBuilder(kRec709, kRec709).cst(kTonra4).look;
         },
         "no colour space transform from display space Rec.709/D65/BT.1886 to scene space Gamvo4/D65/Tonra4"},
        {"ImplicitDisplayToScene",
         [](auto& in, auto& look) {
             in = input(kRec709);
             // The list holds no transform here, so the step from display to scene is the one
             // implied at the end of the list. It must be refused like a written one.
             look = LookBuilder(kRec709, kTonra4).cdl({}).look;
         },
         "no colour space transform from display space Rec.709/D65/BT.1886 to scene space Gamvo4/D65/Tonra4"},
        {"UnsupportedTarget",
         [](auto&, auto& look) {
             // The primaries, the white point and the curve are each known on their own; it is the
             // combination that is refused.
             look = plainLook(kTonra4, {C::Primaries::Rec709, C::WhitePoint::D65, C::Curve::Pq});
         },
         "targetColorSpace: colour space Rec.709/D65/PQ is not supported"},
        {"UnsupportedInput", [](auto& in, auto&) { in = input({C::Primaries::P3, C::WhitePoint::D60, C::Curve::Pq}); },
         "the input's colorSpace: colour space P3/D60/PQ is not supported"},
        {"InputWithoutColourSpace",
         [](auto& in, auto&) { in = SdkTest::makePictureDescriptor(S::PixelFormat::rgb_float_interleaved(), 4, 2, nullptr); },
         "the input's colorSpace is missing"},
        {"InputNotFloat",
         [](auto& in, auto&) { in = input(kTonra4, 4, 2, S::PixelFormat::rgba_ushort_interleaved()); },
         "input pixelFormat 'rgba/ushort/interleaved' is not rgb/float/interleaved or monochrome/float"},
        {"MeshPointsBelowTwo", [](auto&, auto& look) { look = LookBuilder(kTonra4, kTonra4).lut3d(1, {1, 2, 3}).look; },
         "operator 0 (lut3d): meshPoints 1 is outside 2..129"},
        {"MeshPointsAbove129",
         [](auto&, auto& look) { look = LookBuilder(kTonra4, kTonra4).lut3d(130, {1, 2, 3}).look; },
         "operator 0 (lut3d): meshPoints 130 is outside 2..129"},
        {"LutDataShort",
         [](auto&, auto& look) {
             // A cube of size 2 needs 2 x 2 x 2 x 3 = 24 values. Removing one leaves 23, the
             // number that the message has to report.
             std::vector<std::uint16_t> data = identityLut(2);
             data.pop_back();
             look = LookBuilder(kTonra4, kTonra4).lut3d(2, data).look;
         },
         "operator 0 (lut3d): data holds 23 values, 2³ x 3 = 24 expected"},
        {"LutScalingZero", [](auto&, auto& look) { look = LookBuilder(kTonra4, kTonra4).lut3d(2, identityLut(2), 0).look; },
         "operator 0 (lut3d): scalingFactor must be at least 1"},
        {"LutIntensityAboveOne",
         [](auto&, auto& look) {
             // The LUT is valid apart from its intensity, which is set afterwards on the finished
             // element because the builder has no call for it.
             LookBuilder b(kTonra4, kTonra4);
             b.lut3d(2, identityLut(2));
             set(*b.list->subElementAt(0), L::Properties::lutIntensity(), Metadata::makePropertyValue(1.5f));
             look = b.look;
         },
         "operator 0 (lut3d): lutIntensity must be a number in 0..1"},
        {"Lut1dPartEntry",
         [](auto&, auto& look) { look = LookBuilder(kTonra4, kTonra4).floats(L::Elements::lut1d(), {0, 0, 0, 1, 1}).look; },
         "operator 0 (lut1d): data holds 5 values, whole rgb entries (2..65536) expected"},
        {"Lut1dOneEntry",
         [](auto&, auto& look) { look = LookBuilder(kTonra4, kTonra4).floats(L::Elements::lut1d(), {0, 0, 0}).look; },
         "operator 0 (lut1d): data holds 3 values"},
        {"MatrixOfEight",
         [](auto&, auto& look) {
             look = LookBuilder(kTonra4, kTonra4).floats(L::Elements::matrix(), {1, 0, 0, 0, 1, 0, 0, 0}).look;
         },
         "operator 0 (matrix): data holds 8 values, 9 expected"},
        {"CdlSlopeOfTwo",
         [](auto&, auto& look) {
             // Starts from a complete default CDL and then overwrites only the slope, so the other
             // properties cannot be the cause of the refusal.
             LookBuilder b(kTonra4, kTonra4);
             b.cdl({});
             IMetaElement* sop = b.list->subElementAt(0)->findSubElement(L::Elements::sopNode(), 0);
             const float two[2] = {1, 1};
             set(*sop, L::Properties::cdlSlope(), Metadata::makePropertyValue(Types::FloatArray(two, 2)));
             look = b.look;
         },
         "operator 0 (cdl): cdlSlope holds 2 values, 3 expected"},
        {"CdlWithoutSop",
         [](auto&, auto& look) {
             // The CDL is put together by hand because the builder always writes both nodes. The
             // saturation is valid, so the missing node is all there is to report.
             LookBuilder b(kTonra4, kTonra4);
             set(*b.list->createSubElement(L::Elements::cdl())->createSubElement(L::Elements::satNode()),
                 L::Properties::cdlSaturation(), Metadata::makePropertyValue(1.0f));
             look = b.look;
         },
         "operator 0 (cdl): sopNode is missing"},
        {"UnknownOperator",
         [](auto&, auto& look) {
             // Operators are numbered from 0, so the unknown one after the transform is reported
             // at 1.
             LookBuilder b(kTonra4, kRec709);
             b.cst(kRec709);
             b.list->createSubElement("blur");
             look = b.look;
         },
         "unknown operator 'blur' at 1"},
        {"EmptyColourSpaceTransform",
         [](auto&, auto& look) {
             LookBuilder b(kTonra4, kRec709);
             b.list->createSubElement(L::Elements::colorSpaceTransform());
             look = b.look;
         },
         "operator 0 (colorSpaceTransform): holds neither ulvoColorSpace nor customDrtLuts"},
        {"DrtMemberWithoutTarget",
         [](auto&, auto& look) {
             // The pair is built complete and the white point is removed afterwards. The message
             // then shows a question mark in its place and names the member it belongs to.
             LookBuilder b(kTonra4, kRec709);
             b.drtPair(identityLut(2), kRec709, identityLut(2), kRec2020Pq, 2);
             IMetaElement* pair = b.list->subElementAt(0)->findSubElement(L::Elements::customDrtLuts(), 0);
             pair->findSubElement(L::Elements::hdrLut3d(), 0)->findSubElement(L::Elements::targetColorSpace(), 0)->removeProperty(
                 S::Properties::whitePoint(), std::strlen(S::Properties::whitePoint()));
             look = b.look;
         },
         "operator 0 (colorSpaceTransform) hdrLut3d targetColorSpace: colour space Rec.2020/?/PQ is not supported"},
    };
    return cases;
}

class LookRefusal : public LookTransformTest, public testing::WithParamInterface<Refusal> {};

// The factory helper expects setParameters to accept the damaged look, so each case also shows
// that the refusal comes from ready() and no earlier. A refused setup must offer no outputs, which
// keeps a caller from building an instance on it.
TEST_P(LookRefusal, ReadyNamesTheCause)
{
    SharedPtr<IMetaElement> in = input(kTonra4);
    SharedPtr<IMetaElement> look = plainLook(kTonra4, kRec709);
    GetParam().make(in, look);
    SharedPtr<ITransformFactory> f = factory(in, look);
    const Result r = f->ready();
    ASSERT_FALSE(r);
    EXPECT_NE(std::string(r.msg()).find(GetParam().message), std::string::npos) << r.msg();
    EXPECT_EQ(f->outputCapabilityCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookRefusal, testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookTransformTest, SetParametersRefusesOnlyAWrongTag)
{
    SharedPtr<ITransformFactory> f = factory(input(kTonra4), plainLook(kTonra4, kRec709));
    // A CDL element is valid as an operator but not as a whole look, so its tag is refused at
    // once. The factory must still be ready with the look it held before.
    EXPECT_FALSE(f->setParameters(Metadata::makeMetaElement(L::Elements::cdl())));
    EXPECT_TRUE(f->ready()) << "the previous look stays";
}

TEST_F(LookTransformTest, OutputIsTheInputInTheTargetSpace)
{
    LookBuilder b(kTonra4, kRec709);
    b.cst(kRec709);
    set(*b.look, L::Properties::videoRenderingVersion(), Metadata::makePropertyValue("2"));
    SharedPtr<ITransformFactory> f = factory(input(kTonra4, 16, 8), b.look);
    ASSERT_TRUE(f->ready());
    SharedPtr<const IMetaElement> cap;
    ASSERT_TRUE(f->outputCapability(0, cap));
    const IMetaElement* space = cap->findSubElement(S::Elements::colorSpace(), 0);
    const IMetaElement* source = cap->findSubElement(L::Elements::sourceColorSpace(), 0);
    // Both elements are dereferenced below, so their absence has to end the test here.
    ASSERT_TRUE(space && source);
    // A missing property gives an empty string, so the comparison fails with a readable message
    // and no null pointer is followed.
    const auto textOf = [](const IMetaElement& e, const char* name) {
        SharedPtr<Metadata::IPropertyValue> v = e.property(name, std::strlen(name));
        return v ? std::string(to_string(*v, false).data()) : std::string();
    };
    EXPECT_EQ(textOf(*space, S::Properties::colorPrimaries()), "Rec.709");
    EXPECT_EQ(textOf(*space, S::Properties::transferCurve()), "BT.1886");
    EXPECT_EQ(textOf(*source, S::Properties::transferCurve()), "Tonra4");
    // The version was set on the look and not on the input, so finding it in the output shows that
    // the look's setting is passed on.
    EXPECT_EQ(textOf(*cap, S::Properties::videoRenderingVersion()), "2");
    EXPECT_EQ(textOf(*cap, S::Properties::pixelFormat()), S::PixelFormat::rgb_float_interleaved());
}

// Collects the values of an enumeration as text. Numeric and length constraints are visited too
// but leave nothing behind, so a property without an enumeration gives an empty list.
struct Choices final : Metadata::Reflect::ISimpleTypeConstraintVisitor {
    std::vector<std::string> entries;
    void visit(const Metadata::Reflect::INumericRangeConstraint&) override {}
    void visit(const Metadata::Reflect::IEnumConstraint& c) override
    {
        for (std::uint64_t i = 0; i < c.count(); ++i) {
            entries.emplace_back(to_string(*c.valueAt(i), false).data());
        }
    }
    void visit(const Metadata::Reflect::ILengthConstraint&) override {}
};

std::vector<std::string> choicesOf(const Metadata::Reflect::IMetaDescriptor& space, const char* property)
{
    Choices c;
    // The child is used without a check, so the property must exist in the descriptor that is
    // passed in.
    space.findChild(property)->visitConstraints(c);
    return c.entries;
}

TEST_F(LookTransformTest, ReflectionOffersTheInputAsSourceAndTheThirteenTargets)
{
    // No look is set here, because the descriptor has to describe the choices before the user has
    // made any. The source offers one value per property, taken from the input.
    SharedPtr<ITransformFactory> f = factory(input(kTonra3), {});
    const Metadata::Reflect::IMetaDescriptor* root = f->parametersMetaDescriptor();
    ASSERT_TRUE(root);
    const auto* source = root->findChild(L::Elements::sourceColorSpace());
    EXPECT_EQ(choicesOf(*source, S::Properties::colorPrimaries()), std::vector<std::string>{"Gamvo3"});
    EXPECT_EQ(choicesOf(*source, S::Properties::whitePoint()), std::vector<std::string>{"D65"});
    EXPECT_EQ(choicesOf(*source, S::Properties::transferCurve()), std::vector<std::string>{"Tonra3"});
    const auto* target = root->findChild(L::Elements::targetColorSpace());
    std::size_t supported = 0;
    // The three lists are offered separately, so together they also allow combinations that do not
    // exist. The loops try each combination and count those the colour library supports, which
    // have to come to 13.
    for (const auto& p : choicesOf(*target, S::Properties::colorPrimaries())) {
        for (const auto& w : choicesOf(*target, S::Properties::whitePoint())) {
            for (const auto& c : choicesOf(*target, S::Properties::transferCurve())) {
                supported += C::isSupported({*C::primariesFromText(p), *C::whitePointFromText(w), *C::curveFromText(c)});
            }
        }
    }
    EXPECT_EQ(supported, 13u);
}

TEST_F(LookTransformTest, CdlEqualsTheAscCdlTransform)
{
    C::Cdl cdl;
    cdl.slope = {1.1, 0.9, 1.3};
    cdl.offset = {0.02, -0.01, 0.0};
    cdl.power = {0.8, 1.0, 1.25};
    cdl.saturation = 1.3;
    LookBuilder b(kTonra4, kTonra4);
    b.cdl(cdl);
    // The range runs past both ends of 0..1 so that the clamping of the ASC form is compared as
    // well. A red of 0.5 becomes 0.5 x 1.1 + 0.02 = 0.57, and the power of 0.8 turns that into
    // about 0.638 before the saturation mixes the channels.
    const std::vector<float> in = randomPixels(300, -0.1f, 1.1f);
    const std::vector<float> out = render(kTonra4, b, in);
    auto t = OCIO::CDLTransform::Create();
    t->setStyle(OCIO::CDL_ASC);
    t->setSlope(cdl.slope.data());
    t->setOffset(cdl.offset.data());
    t->setPower(cdl.power.data());
    t->setSat(cdl.saturation);
    // A raw configuration brings no colour management of its own, so the processor applies the CDL
    // and nothing else.
    const auto cpuProcessor = OCIO::Config::CreateRaw()->getProcessor(t)->getDefaultCPUProcessor();
    // The loop reads the output at the input's indices, so a short result from a failed push has
    // to be caught first.
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); i += 3) {
        float p[3] = {in[i], in[i + 1], in[i + 2]};
        cpuProcessor->applyRGB(p);
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(out[i + c], p[c], 1e-4) << "pixel " << i / 3;
        }
    }
}

TEST_F(LookTransformTest, TetrahedralLutEqualsOcioOnTheCubeIndexOrder)
{
    const std::uint32_t n = 9;
    // The three outputs differ in shape and depend on different inputs, so a mix-up of axes or
    // channels cannot cancel out. All values stay within 0..1, so lutOf does not clamp them.
    const auto f = [](const C::Vec3& v) {
        return C::Vec3{0.5 + 0.5 * std::sin(3 * v[0] + v[2]), v[1] * v[1], 0.2 + 0.6 * v[2] * v[0]};
    };
    const std::vector<std::uint16_t> data = lutOf(n, f);
    LookBuilder b(kTonra4, kTonra4);
    b.lut3d(n, data);
    const std::vector<float> in = randomPixels(300, -0.05f, 1.05f);
    const std::vector<float> out = render(kTonra4, b, in);
    auto lut = OCIO::Lut3DTransform::Create(n);
    lut->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
    for (std::uint32_t bi = 0; bi < n; ++bi) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                // Repeats the layout of lutOf. For red 1, green 2 and blue 3 with n = 9 this is
                // ((3 x 9 + 2) x 9 + 1) x 3 = 786.
                const std::size_t at = ((std::size_t(bi) * n + g) * n + r) * 3;
                lut->setValue(r, g, bi, data[at] / 65535.0f, data[at + 1] / 65535.0f, data[at + 2] / 65535.0f);
            }
        }
    }
    // The range step clamps to 0..1 before the table, as the look does on its side. The random
    // input goes 0.05 beyond both ends, so the comparison covers this.
    auto range = OCIO::RangeTransform::Create();
    range->setMinInValue(0.0);
    range->setMaxInValue(1.0);
    range->setMinOutValue(0.0);
    range->setMaxOutValue(1.0);
    auto group = OCIO::GroupTransform::Create();
    group->appendTransform(range);
    group->appendTransform(lut);
    const auto cpuProcessor = OCIO::Config::CreateRaw()->getProcessor(group)->getDefaultCPUProcessor();
    for (std::size_t i = 0; i < in.size(); i += 3) {
        float p[3] = {in[i], in[i + 1], in[i + 2]};
        cpuProcessor->applyRGB(p);
        for (int c = 0; c < 3; ++c) {
            // Within the 16-bit rounding of the grid values (ours keep exact grid coordinates).
            ASSERT_NEAR(out[i + c], p[c], 1e-5) << "pixel " << i / 3;
        }
    }
}

TEST_F(LookTransformTest, FiveCubedLutOfAnAffineMapIsExact)
{
    // The coefficients are chosen so that no grid value is rounded. The grid step is 1/4, and the
    // smallest contribution per step, 0.125 x 0.25, is exactly 32 at a scaling of 1024. The
    // largest result is 0.875, so nothing is clamped either. Interpolating an affine function is
    // exact, which leaves only float rounding for the tolerance.
    const auto affine = [](const C::Vec3& v) {
        return C::Vec3{0.5 * v[0] + 0.25 * v[1] + 0.125, 0.25 * v[0] + 0.5 * v[2] + 0.0625, 0.75 * v[2] + 0.125 * v[1]};
    };
    LookBuilder b(kTonra4, kTonra4);
    b.lut3d(5, lutOf(5, affine, 1024), 1024);
    const std::vector<float> in = randomPixels(500, 0.0f, 1.0f);
    const std::vector<float> out = render(kTonra4, b, in);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const C::Vec3 e = affine({in[i], in[i + 1], in[i + 2]});
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(out[i + c], e[c], 1e-6);
        }
    }
}

TEST_F(LookTransformTest, MatrixAndLut1dFollowTheirDefinitions)
{
    LookBuilder b(kTonra4, kTonra4);
    // The nine numbers are read as three rows, one per output channel. The first pixel (0.4, 0.8,
    // 0.2) becomes (0.4, 0.8, 0.22).
    b.floats(L::Elements::matrix(), {0.5f, 0.25f, 0.0f, 0.0f, 1.0f, 0.0f, 0.1f, 0.0f, 0.9f});
    // Three rgb entries, so red runs 0, 0.5, 1, green runs 0, 1, 0.5 and blue runs 1, 0.5, 0. A
    // falling and a bent curve show at once when channels are swapped.
    b.floats(L::Elements::lut1d(), {0.0f, 0.0f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f, 0.5f, 0.0f});
    const std::vector<float> in = {0.4f, 0.8f, 0.2f, 2.0f, -1.0f, 0.5f};
    const std::vector<float> out = render(kTonra4, b, in);
    // Linear interpolation over three points after clamping. A green of 0.8 becomes position 1.6,
    // which lies in the second half and gives 1 + 0.6 x (0.5 - 1) = 0.7. The second pixel has a
    // green of -1, which is clamped to the first entry and gives 0.
    const auto lerp1d = [](float x, float a, float m, float z) {
        x = std::clamp(x, 0.0f, 1.0f) * 2;
        return x < 1 ? a + x * (m - a) : m + (x - 1) * (z - m);
    };
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const float r = 0.5f * in[i] + 0.25f * in[i + 1], g = in[i + 1], bl = 0.1f * in[i] + 0.9f * in[i + 2];
        EXPECT_NEAR(out[i], lerp1d(r, 0.0f, 0.5f, 1.0f), 1e-6);
        EXPECT_NEAR(out[i + 1], lerp1d(g, 0.0f, 1.0f, 0.5f), 1e-6);
        EXPECT_NEAR(out[i + 2], lerp1d(bl, 1.0f, 0.5f, 0.0f), 1e-6);
    }
}

// The range lo to hi is in units of the source space: codes of 0..1 for the encoded spaces, and
// linear values up to 8 for Ap0.
struct ConversionCase {
    const char* name;
    C::ColourSpace from;
    C::ColourSpace to;
    float lo, hi;
    double tolerance;
};

class LookConversion : public LookTransformTest, public testing::WithParamInterface<ConversionCase> {};

TEST_P(LookConversion, CompiledTransformFollowsTheExactOne)
{
    const ConversionCase& c = GetParam();
    LookBuilder b(c.from, c.to);
    b.cst(c.to);
    const std::vector<float> in = randomPixels(400, c.lo, c.hi);
    const std::vector<float> out = render(c.from, b, in);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // The direct conversion is used without a check, so a pair in the list below must be one
        // that the colour library can convert.
        const C::Vec3 e = *C::convert(c.from, c.to, {in[i], in[i + 1], in[i + 2]});
        for (int k = 0; k < 3; ++k) {
            // The tolerance is absolute for results up to 1 and relative above that. With 2e-4 an
            // expected value of 5 may be off by 0.001.
            ASSERT_NEAR(out[i + k], e[k], c.tolerance * std::max(1.0, std::abs(e[k]))) << "pixel " << i / 3;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, LookConversion,
    testing::Values(ConversionCase{"Tonra4ToRec709", kTonra4, kRec709, 0.0f, 1.0f, 2e-4},
                    ConversionCase{"Tonra3ToRec2020Pq", kTonra3, kRec2020Pq, 0.0f, 1.0f, 2e-4},
                    ConversionCase{"Tonra4ToRec2020Hlg", kTonra4, kRec2020Hlg, 0.0f, 1.0f, 2e-4},
                    ConversionCase{"Tonra4ToP3Dci", kTonra4, kP3Dci, 0.0f, 1.0f, 2e-4},
                    ConversionCase{"Tonra3ToTonra4", kTonra3, kTonra4, 0.0f, 1.0f, 2e-4},
                    ConversionCase{"Ap0ToTonra4", kAp0, kTonra4, 0.0f, 8.0f, 2e-4},
                    ConversionCase{"Rec709ToP3D65Dci", kRec709, kP3D65Dci, 0.0f, 1.0f, 2e-4},
                    ConversionCase{"Rec709ToRec2020Hlg", kRec709, kRec2020Hlg, 0.0f, 1.0f, 2e-4},
                    ConversionCase{"Rec2020HlgToRec709", kRec2020Hlg, kRec709, 0.0f, 1.0f, 2e-4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookTransformTest, Tonra4GreyThroughTheFallbackLookIsRec709Code0383)
{
    LookBuilder b(kTonra4, kRec709);
    b.cst(kRec709);
    // Encodes scene grey of 0.18 with the colour library, so the test pins only the way from that
    // log code to the display code.
    const float grey = static_cast<float>(C::logEncode(C::kTonra4, 0.18));
    const std::vector<float> out = render(kTonra4, b, {grey, grey, grey});
    for (float v : out) {
        // A deviation of 0.002 is about half a step of an 8-bit code.
        EXPECT_NEAR(v, 0.383, 0.002);
    }
}

TEST_F(LookTransformTest, ALutWithoutLaterTransformMapsToTheTarget)
{
    // A display LUT: no implicit transform follows, so the identity passes the input on.
    LookBuilder display(kTonra4, kRec709);
    // A LUT that closes the list is taken to end in the look's target, so no conversion may
    // follow. A second one would move these values far beyond the tolerance.
    display.lut3d(2, identityLut(2));
    const std::vector<float> in = {0.2f, 0.4f, 0.6f};
    const std::vector<float> out = render(kTonra4, display, in);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(out[c], in[c], 1e-6);
    }
    // A creative LUT before a transform keeps the log space; with no transform at all the
    // implicit one closes the list.
    LookBuilder creative(kTonra4, kRec709);
    // The same LUT followed by a transform must be read as staying in the source space, so the
    // result equals the plain conversion.
    creative.lut3d(2, identityLut(2)).cst(kRec709);
    LookBuilder implicit(kTonra4, kRec709);
    // A CDL says nothing about a change of space. With neither a LUT nor a transform in the list,
    // the conversion to the target has to be added at the end.
    implicit.cdl({});
    const std::vector<float> viaCst = render(kTonra4, creative, in);
    const std::vector<float> viaImplicit = render(kTonra4, implicit, in);
    const C::Vec3 e = *C::convert(kTonra4, kRec709, {in[0], in[1], in[2]});
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(viaCst[c], e[c], 2e-4);
        EXPECT_NEAR(viaImplicit[c], e[c], 2e-4);
    }
}

// A LUT that names the display space it ends in is converted from that display by the transform after
// it (and by the closing one), not read as log codes and rendered a second time.
TEST_F(LookTransformTest, ALutNamingItsDisplayEndIsConvertedFromThatDisplay)
{
    const std::vector<float> in = {0.2f, 0.4f, 0.6f, 0.9f, 0.1f, 0.5f};
    // The first output is the space that the LUT already ends in, so the conversion should change
    // nothing there. The other two need a real step from Rec.709 to another display.
    for (const C::ColourSpace& output : {kRec709, kP3D65Dci, kRec2020Pq}) {
        SCOPED_TRACE(C::text(output));
        LookBuilder followed(kTonra4, output);
        // Two ways to the same result: here the transform is written out after the LUT, and below
        // the list simply ends and the closing conversion has to do it.
        followed.lut3d(2, identityLut(2)).lutEndsIn(kRec709).cst(output);
        LookBuilder closing(kTonra4, output);
        closing.lut3d(2, identityLut(2)).lutEndsIn(kRec709);
        const std::vector<float> viaCst = render(kTonra4, followed, in);
        const std::vector<float> viaClosing = render(kTonra4, closing, in);
        ASSERT_EQ(viaCst.size(), in.size());
        ASSERT_EQ(viaClosing.size(), in.size());
        for (std::size_t p = 0; p < in.size(); p += 3) {
            const C::Vec3 e = *C::convert(kRec709, output, {in[p], in[p + 1], in[p + 2]});
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(viaCst[p + c], e[c], 2e-4);
                EXPECT_NEAR(viaClosing[p + c], e[c], 2e-4);
            }
        }
    }
}

TEST_F(LookTransformTest, CustomRenderingPairUsesTheMemberForTheTarget)
{
    // A table with one constant value ignores the picture, so the output tells which member was
    // used: 0.25 for the SDR one and 0.75 for the HDR one.
    const auto constant = [](double v) { return lutOf(2, [v](const C::Vec3&) { return C::Vec3{v, v, v}; }); };
    struct Case {
        C::ColourSpace target;
        double expected;
    };
    const std::vector<Case> cases = {
        {kRec709, 0.25},     // the SDR member's own target
        {kRec2020Pq, 0.75},  // the HDR member's own target
        {kP3D65Dci, *C::convert(kRec709, kP3D65Dci, {0.25, 0.25, 0.25}).value().begin()},  // SDR, then to P3
        {kRec2020Hlg, *C::convert(kRec2020Pq, kRec2020Hlg, {0.75, 0.75, 0.75}).value().begin()},  // HDR, then HLG
    };
    for (const Case& c : cases) {
        LookBuilder b(kTonra4, c.target);
        b.drtPair(constant(0.25), kRec709, constant(0.75), kRec2020Pq, 2);
        const std::vector<float> out = render(kTonra4, b, {0.3f, 0.4f, 0.5f});
        ASSERT_EQ(out.size(), 3u);
        // The check is on the green channel, which for a neutral result stands for the other two.
        EXPECT_NEAR(out[1], c.expected, 2e-4) << C::text(c.target);
    }
}

TEST_F(LookTransformTest, MonochromeInputGivesTheLumaOfTheGreyResult)
{
    LookBuilder b(kTonra4, kTonra4);
    // Grey v becomes (2v, v, 0), a colour that is far from neutral, so the weights of the channels
    // show in the result.
    b.floats(L::Elements::matrix(), {2, 0, 0, 0, 1, 0, 0, 0, 0});
    SharedPtr<ITransformFactory> f =
        factory(input(kTonra4, 2, 1, S::PixelFormat::monochrome_float()), b.look);
    ASSERT_TRUE(f->ready()) << f->ready().msg();
    const std::vector<float> out = push(*f, {0.25f, 0.5f});
    ASSERT_EQ(out.size(), 2u);
    // The expected luma uses the Rec.709 weights. The factor is 2 x 0.2126 + 0.7152 = 1.1404, so
    // 0.25 gives about 0.2851; blue is zero and adds nothing.
    EXPECT_NEAR(out[0], 0.25f * (2 * 0.2126f + 0.7152f), 1e-6);
    EXPECT_NEAR(out[1], 0.5f * (2 * 0.2126f + 0.7152f), 1e-6);
}

TEST_F(LookTransformTest, IdentityCdlAndLutBeforeTheTransformChangeNoCode)
{
    const std::uint32_t w = 64, h = 4;
    // Exposure ramps from 5 stops under to 5 over grey: neutral, then warm, green and blue tints.
    const C::Vec3 tints[h] = {{1, 1, 1}, {1.4, 1, 0.7}, {0.8, 1.2, 0.8}, {0.7, 0.9, 1.5}};
    std::vector<float> picture;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The exponent runs from -5 to 5 over the 64 columns, so the linear value goes from
            // 0.18 / 32 = 0.005625 at the left to 0.18 x 32 = 5.76 at the right.
            const double linear = 0.18 * std::exp2(-5.0 + 10.0 * x / (w - 1));
            for (double t : tints[y]) {
                picture.push_back(static_cast<float>(C::logEncode(C::kTonra4, linear * t)));
            }
        }
    }
    // Renders a look to floats and then converts those to 16-bit codes. The converter's input is
    // the look's own output capability, so the colour space and the size are passed on and not
    // written down twice.
    const auto toUShort = [&](LookBuilder& look) {
        SharedPtr<ITransformFactory> f = factory(input(kTonra4, w, h), look.look);
        std::vector<float> rendered = push(*f, picture);
        SharedPtr<const IMetaElement> cap;
        EXPECT_TRUE(f->outputCapability(0, cap));
        SharedPtr<ITransformFactory> converter = Transform::PixelFormatConverter::makeFactory();
        // The capability is shared and const, so the converter gets a copy of its own to take as
        // input.
        EXPECT_TRUE(converter->setInput(cap->clone()));
        EXPECT_TRUE(converter->setParameters(SdkTest::makeConverterParameters(S::PixelFormat::rgba_ushort_interleaved())));
        EXPECT_TRUE(converter->ready()) << converter->ready().msg();
        SharedPtr<const IMetaElement> out;
        EXPECT_TRUE(converter->outputCapability(0, out));
        SharedPtr<Transform::ITransformAbstraction> abstraction;
        EXPECT_TRUE(converter->createAbstraction(out.get(), abstraction));
        SharedPtr<Transform::ITransformInstance> instance;
        EXPECT_TRUE(abstraction->createInstance(Platform::Cpu::platformId(), Platform::Cpu::platformId(),
                                                Platform::Cpu::platformId(), 1, instance));
        SharedPtr<Platform::IMemoryBlock> block;
        EXPECT_TRUE(memory->alloc(rendered.size() * sizeof(float), block));
        std::memcpy(block->data(), rendered.data(), rendered.size() * sizeof(float));
        SharedPtr<Transform::IAsyncSample> sample, result;
        EXPECT_TRUE(Transform::makeSample(0, Types::Rational(24, 1), {}, block, sample));
        EXPECT_TRUE(instance->push(sample, queue.get(), memory.get(), memory.get(), result));
        const auto* p = static_cast<const std::uint16_t*>(result->memory()->data());
        // The result has four channels although the look gives three, which makes 64 x 4 x 4 =
        // 1024 values.
        return std::vector<std::uint16_t>(p, p + std::size_t(w) * h * 4);
    };
    LookBuilder full(kTonra4, kRec709);
    full.cdl({}).lut3d(33, identityLut(33)).cst(kRec709);
    LookBuilder plain(kTonra4, kRec709);
    plain.cst(kRec709);
    const std::vector<std::uint16_t> a = toUShort(full), b = toUShort(plain);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // One code of difference is allowed. The identity grid is itself rounded to 16 bits, and
        // the display conversion after it can push a tiny difference across a rounding edge.
        ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1) << "value " << i;
    }
}

// A look and a converter after it in a chain: the look's picture in render memory is left
// pending, and the converter makes its rows in pieces beside its own. Sizes that split the
// rows into uneven bands and pieces, both channel layouts, each output format on a Metal queue.
struct ChainedCase {
    // The name is also the test's name, so it must be unique and contain only letters and digits.
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    bool mono;
    bool metal = false;
    // When a format is named, outPixel has to be set with it, since the comparison uses it to
    // split rows into pixels. When the format is null both are derived from mono.
    const char* to = nullptr; // the converter's output; null: rgba or mono ushort
    std::uint32_t outPixel = 0; // its bytes per pixel
};

// GoogleTest finds this function by its argument type and prints the name on a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ChainedCase& c, std::ostream* os) { *os << c.name; }

// A future that ends when the test opens it: a Metal decoder's picture still in the making.
class GateFuture final : public Platform::ITaskFuture {
public:
    // The object deletes itself when its shared pointer lets go. The tests keep a raw pointer to
    // open it, which is good only while a sample or a transform still holds the future.
    void release() override { delete this; }
    Types::UUID interfaceId() const override { return {}; }
    std::uint32_t status() const override
    {
        // The status is 0 while the work is pending, 2 when it succeeded and 4 when it failed. The
        // lock lets a thread ask while the test opens the gate.
        const std::lock_guard lock(mMutex);
        return mStatus;
    }
    Result result() const override
    {
        return status() == 4 ? Result(ErrorCode::Generic, "decoder lost the frame") : Result::success();
    }
    std::uint32_t wait() override
    {
        std::unique_lock lock(mMutex);
        // The condition is checked before sleeping and again after each wake-up. A wait that
        // starts after the gate was opened therefore returns at once, and a spurious wake-up does
        // not end it early.
        mOpened.wait(lock, [this] { return mStatus != 0; });
        return mStatus;
    }
    void open(std::uint32_t status)
    {
        {
            // The status changes under the lock, so a waiter cannot check it, find 0 and then miss
            // the notification. The inner block ends before notify_all, so woken threads do not
            // run straight into a held lock.
            const std::lock_guard lock(mMutex);
            mStatus = status;
        }
        mOpened.notify_all();
    }

private:
    // Mutable because status() and result() are const but still have to lock.
    mutable std::mutex mMutex;
    std::condition_variable mOpened;
    std::uint32_t mStatus = 0;
};

// Instances pushed as a chain pushes them, on the CPU queue.
class ChainedLook : public LookTransformTest {
protected:
    // Hides the push of the base class, which takes a factory and floats. This one takes a ready
    // instance and a sample and lets the test choose the memory for the output, and that choice
    // decides whether the result may stay pending.
    SharedPtr<Transform::IAsyncSample> push(Transform::ITransformInstance& instance,
                                            SharedPtr<Transform::IAsyncSample> in, Platform::IMemoryAllocator& to,
                                            Platform::IMemoryAllocator& renderMemory)
    {
        SharedPtr<Transform::IAsyncSample> out;
        const Result r = instance.push(std::move(in), queue.get(), &to, &renderMemory, out);
        EXPECT_TRUE(r) << r.msg();
        return out;
    }
    // The software Metal device as a chain uses it: a queue, render memory and the box's memory.
    struct MetalSetup {
        // The device comes first and is therefore released last, after the queue and the
        // allocators made from it.
        SharedPtr<Platform::IDevice> device;
        SharedPtr<Platform::ICommandQueue> queue;
        SharedPtr<Platform::IMemoryAllocator> render, box;
    };
    // The assertions leave only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE. Without that a test would go on with missing objects.
    static void makeMetal(MetalSetup& m)
    {
        ASSERT_TRUE(deviceManager().createDevice(Platform::Metal::platformId(), 0, m.device));
        ASSERT_TRUE(m.device->createCommandQueue(m.queue));
        ASSERT_TRUE(m.device->createMemoryAllocator(Platform::kRenderMemory, m.render));
        ASSERT_TRUE(m.device->createMemoryAllocator(0, m.box));
    }
    // A decoder's picture of size bytes in the Metal render memory, its sample's future gate.
    static void decoderPicture(MetalSetup& m, std::size_t size, SharedPtr<Platform::IMemoryBlock>& block,
                               GateFuture*& gate, SharedPtr<Transform::IAsyncSample>& sample)
    {
        ASSERT_TRUE(m.render->alloc(size, block));
        // The sample's future takes over the ownership and the raw pointer is only for opening it.
        // Each test has to open the gate before it waits for anything that depends on this
        // picture.
        gate = new GateFuture;
        ASSERT_TRUE(Transform::makeAsyncSample(0, Types::Rational(24, 1), {}, block,
                                               SharedPtr<Platform::ITaskFuture>(gate), sample));
    }
};

class LookThenConverter : public ChainedLook, public testing::WithParamInterface<ChainedCase> {};

// The bytes a sample's memory holds for the host: a CPU block's, or a Metal buffer's contents.
const std::uint8_t* hostBytes(Transform::IAsyncSample& sample)
{
    // The pointer that is returned outlives this local reference, so it is valid only as long as
    // the sample keeps its memory.
    SharedPtr<Platform::IMemoryBlock> block = sample.memory();
    if (block->platformId() == Platform::Metal::platformId()) {
        // On Metal data() gives the buffer object and not the bytes, so the address has to be
        // asked from the buffer.
        return static_cast<const std::uint8_t*>(static_cast<MTL::Buffer*>(block->data())->contents());
    }
    return static_cast<const std::uint8_t*>(block->data());
}

TEST_P(LookThenConverter, GivesThePictureOfTheWholeLookConverted)
{
    const ChainedCase& c = GetParam();
    const std::uint32_t channels = c.mono ? 1 : 3;
    const char* to = c.to ? c.to : c.mono ? S::PixelFormat::monochrome_ushort() : S::PixelFormat::rgba_ushort_interleaved();
    // Without a named format the output is 2 bytes per pixel for mono and 4 x 2 = 8 for rgba.
    const std::uint32_t outPixel = c.to ? c.outPixel : c.mono ? 2 : 8;
    LookBuilder look(kTonra4, kRec709);
    look.cdl({{1.2, 1.0, 0.8}, {0.02, 0.0, -0.01}, {1.1, 1.0, 0.9}, 0.9}).cst(kRec709);
    SharedPtr<ITransformFactory> lookFactory = factory(
        input(kTonra4, c.width, c.height,
              c.mono ? S::PixelFormat::monochrome_float() : S::PixelFormat::rgb_float_interleaved()),
        look.look);
    ASSERT_TRUE(lookFactory->ready()) << lookFactory->ready().msg();
    SharedPtr<const IMetaElement> lookOutput;
    ASSERT_TRUE(lookFactory->outputCapability(0, lookOutput));
    SharedPtr<ITransformFactory> converter = Transform::PixelFormatConverter::makeFactory();
    ASSERT_TRUE(converter->setInput(lookOutput->clone()));
    ASSERT_TRUE(converter->setParameters(SdkTest::makeConverterParameters(to)));
    ASSERT_TRUE(converter->ready()) << converter->ready().msg();
    SharedPtr<Transform::ITransformInstance> lookInstance = instanceOf(*lookFactory);
    SharedPtr<Transform::ITransformInstance> converterInstance = instanceOf(*converter);
    ASSERT_TRUE(lookInstance && converterInstance);

    // Log codes from below black to above white, so the look clamps at both ends.
    std::mt19937 random(c.width * 131 + c.height);
    std::uniform_real_distribution<float> code(-0.05f, 1.1f);
    const std::size_t values = std::size_t(c.width) * c.height * channels;
    SharedPtr<Platform::IMemoryBlock> pictureBlock;
    ASSERT_TRUE(memory->alloc(values * sizeof(float), pictureBlock));
    auto* picture = static_cast<float*>(pictureBlock->data());
    for (std::size_t i = 0; i < values; ++i) {
        picture[i] = code(random);
    }
    SharedPtr<Transform::IAsyncSample> sample;
    ASSERT_TRUE(Transform::makeSample(0, Types::Rational(24, 1), {}, pictureBlock, sample));

    // Each transform's whole picture, as a caller outside a chain has it.
    SharedPtr<Transform::IAsyncSample> wholeLook = push(*lookInstance, sample, *memory, *memory);
    ASSERT_TRUE(wholeLook);
    // Output in ordinary memory must come back finished and without a future. This is the
    // reference that the pending path has to match byte for byte.
    ASSERT_FALSE(wholeLook->future());
    SharedPtr<Transform::IAsyncSample> wholeCodes = push(*converterInstance, wholeLook, *memory, *memory);
    ASSERT_TRUE(wholeCodes);

    SharedPtr<Transform::IAsyncSample> pendingLook, codes;
    if (!c.metal) {
        SharedPtr<Platform::IMemoryAllocator> render;
        ASSERT_TRUE(cpu->createMemoryAllocator(Platform::kRenderMemory, render));
        // The same instance and the same input as above; only the memory differs. Render memory is
        // what allows the look to put its work off.
        pendingLook = push(*lookInstance, sample, *render, *render);
        ASSERT_TRUE(pendingLook);
        ASSERT_TRUE(pendingLook->future());
        // This has to be checked before the converter runs. If the look had already been made
        // here, the rest of the test would not exercise the pending path.
        ASSERT_EQ(pendingLook->future()->status(), 0u) << "the look's picture is made at once";
        codes = push(*converterInstance, pendingLook, *memory, *render);
        ASSERT_TRUE(codes);
    } else {
        // As a chain pushes on the Metal device: the input a decoder's picture in render memory
        // whose future has not ended, the converter's output in other device memory.
        MetalSetup m;
        // These objects end with this block, while the samples are still read after it. The
        // samples therefore have to hold on to the memory and whatever their futures need.
        ASSERT_NO_FATAL_FAILURE(makeMetal(m));
        SharedPtr<Platform::IMemoryBlock> decoded;
        GateFuture* gate = nullptr;
        SharedPtr<Transform::IAsyncSample> decoderOutput;
        ASSERT_NO_FATAL_FAILURE(decoderPicture(m, values * sizeof(float), decoded, gate, decoderOutput));
        // The two factories used for the reference make these instances as well, so the settings
        // are the same and only the platform differs.
        SharedPtr<Transform::ITransformInstance> metalLook = instanceOf(*lookFactory, Platform::Metal::platformId());
        SharedPtr<Transform::ITransformInstance> metalConverter = instanceOf(*converter, Platform::Metal::platformId());
        ASSERT_TRUE(metalLook && metalConverter);
        const auto pushOnMetal = [&](Transform::ITransformInstance& instance, SharedPtr<Transform::IAsyncSample> in,
                                     Platform::IMemoryAllocator& out) {
            SharedPtr<Transform::IAsyncSample> made;
            const Result r = instance.push(std::move(in), m.queue.get(), &out, m.render.get(), made);
            EXPECT_TRUE(r) << r.msg();
            return made;
        };
        // The input's future is still closed at this point, so both pushes have to return without
        // waiting for the decoder. A push that blocked here would hang the test.
        pendingLook = pushOnMetal(*metalLook, decoderOutput, *m.render);
        ASSERT_TRUE(pendingLook && pendingLook->future());
        codes = pushOnMetal(*metalConverter, pendingLook, *m.box);
        ASSERT_TRUE(codes && codes->future());
        EXPECT_EQ(codes->memory()->platformId(), Platform::Metal::platformId());
        // The decoder's picture is written after both pushes, as on a GPU queue.
        std::memcpy(static_cast<MTL::Buffer*>(decoded->data())->contents(), picture, values * sizeof(float));
        // Opening comes after the pixels are written, because the transforms may start reading as
        // soon as the status says success.
        gate->open(2);
        ASSERT_EQ(codes->future()->wait(), 2u) << codes->future()->result().msg();
    }
    // This must come before the wait further down, which makes the look's picture and ends the
    // pending state.
    EXPECT_EQ(pendingLook->future()->status(), 0u) << "the converter waited for the look's picture";

    const std::size_t rowBytes = std::size_t(c.width) * outPixel;
    const std::size_t bytes = rowBytes * c.height;
    // The block may be larger than the picture, so only the bytes of the picture are required and
    // compared.
    ASSERT_GE(codes->memory()->size(), bytes);
    ASSERT_GE(wholeCodes->memory()->size(), bytes);
    const std::uint8_t* expected = hostBytes(*wholeCodes);
    const std::uint8_t* got = hostBytes(*codes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // The message turns the byte offset into a place in the picture. With 7 pixels of 8 bytes
        // a row has 56 bytes, and offset 70 is row 1, pixel 1, byte 6.
        ASSERT_EQ(got[i], expected[i]) << "row " << i / rowBytes << ", pixel " << i % rowBytes / outPixel << ", byte "
                                       << i % outPixel;
    }

    // Waiting for the pending look makes its whole picture, the same floats.
    ASSERT_EQ(pendingLook->future()->wait(), 2u);
    const auto* want = reinterpret_cast<const float*>(hostBytes(*wholeLook));
    const auto* made = reinterpret_cast<const float*>(hostBytes(*pendingLook));
    for (std::size_t i = 0; i < values; ++i) {
        // Compares the bits of the floats, so not even a rounding difference between the two ways
        // of making the picture passes.
        ASSERT_EQ(std::memcmp(&made[i], &want[i], sizeof(float)), 0) << "value " << i;
    }
}

std::vector<ChainedCase> chainedCases()
{
    // The sizes run from a single pixel to rows that do not divide evenly: 1031 leaves 7 when
    // split by 8, and 1029 leaves 5. The heights are odd as well.
    std::vector<ChainedCase> cases{{"OnePixel", 1, 1, false},
                                   {"OddRows", 7, 3, false},
                                   {"PieceAndBandEdges", 1031, 37, false},
                                   {"MonoPieceAndBandEdges", 1029, 19, true},
                                   {"MetalOnePixel", 1, 1, false, true},
                                   {"MetalOddRows", 7, 3, false, true}};
    // Each format the converter takes from the look's layout (colour to colour, mono to mono, either to ycbcr).
    const std::tuple<const char*, const char*, std::uint32_t, bool> formats[] = {
        {"RgbaUShort", S::PixelFormat::rgba_ushort_interleaved(), 8, false},
        {"RgbaFloat", S::PixelFormat::rgba_float_interleaved(), 16, false},
        {"RgbUShort", S::PixelFormat::rgb_ushort_interleaved(), 6, false},
        {"RgbFloat", S::PixelFormat::rgb_float_interleaved(), 12, false},
        {"AycbcrUShort", S::PixelFormat::aycbcr_ushort_interleaved(), 8, false},
        {"MonoAycbcrUShort", S::PixelFormat::aycbcr_ushort_interleaved(), 8, true},
        {"MonoUShort", S::PixelFormat::monochrome_ushort(), 2, true},
        {"MonoFloat", S::PixelFormat::monochrome_float(), 4, true}};
    // Adds one Metal case for each format above. Mono formats use 1029 by 19 and colour formats
    // 1031 by 37, so the uneven sizes apply to these as well.
    for (const auto& [name, format, bytes, mono] : formats) {
        cases.push_back({std::string("MetalTo") + name, mono ? 1029u : 1031u, mono ? 19u : 37u, mono, true, format, bytes});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LookThenConverter, testing::ValuesIn(chainedCases()),
                         [](const testing::TestParamInfo<ChainedCase>& i) { return i.param.name; });

// On a Metal queue a decoder's picture that failed fails the converter after the pending look
// with the text of the transforms pushed one after the other, and the pending look too.
TEST_F(ChainedLook, OnMetalAFailedInputFailsTheConverterAndThePendingLook)
{
    // Only the failure path matters here, so one pixel and a plain transform will do.
    LookBuilder look(kTonra4, kRec709);
    look.cst(kRec709);
    SharedPtr<ITransformFactory> lookFactory = factory(input(kTonra4, 1, 1), look.look);
    ASSERT_TRUE(lookFactory->ready()) << lookFactory->ready().msg();
    SharedPtr<const IMetaElement> lookOutput;
    ASSERT_TRUE(lookFactory->outputCapability(0, lookOutput));
    SharedPtr<ITransformFactory> converter = Transform::PixelFormatConverter::makeFactory();
    ASSERT_TRUE(converter->setInput(lookOutput->clone()));
    ASSERT_TRUE(converter->setParameters(SdkTest::makeConverterParameters(S::PixelFormat::rgba_ushort_interleaved())));
    ASSERT_TRUE(converter->ready()) << converter->ready().msg();
    MetalSetup m;
    ASSERT_NO_FATAL_FAILURE(makeMetal(m));
    SharedPtr<Platform::IMemoryBlock> decoded;
    GateFuture* gate = nullptr;
    SharedPtr<Transform::IAsyncSample> decoderOutput, pendingLook, codes;
    // One rgb pixel is 12 bytes. Nothing is ever written to it, since the picture it stands for
    // fails.
    ASSERT_NO_FATAL_FAILURE(decoderPicture(m, 3 * sizeof(float), decoded, gate, decoderOutput));
    SharedPtr<Transform::ITransformInstance> metalLook = instanceOf(*lookFactory, Platform::Metal::platformId());
    SharedPtr<Transform::ITransformInstance> metalConverter = instanceOf(*converter, Platform::Metal::platformId());
    ASSERT_TRUE(metalLook && metalConverter);
    ASSERT_TRUE(metalLook->push(decoderOutput, m.queue.get(), m.render.get(), m.render.get(), pendingLook));
    ASSERT_TRUE(metalConverter->push(pendingLook, m.queue.get(), m.box.get(), m.render.get(), codes));
    ASSERT_TRUE(codes && codes->future());
    // The gate opens after both pushes have succeeded, so the failure can reach the caller only
    // through the futures.
    gate->open(4);
    EXPECT_EQ(codes->future()->wait(), 4u);
    // Each transform puts its own name in front of the message it received, so the text reads from
    // the last transform back to the decoder.
    EXPECT_STREQ(codes->future()->result().msg(),
                 "PixelFormatConverter: the input sample failed: LookTransform: the input sample failed: decoder lost "
                 "the frame");
    // The pending look was never made, yet its future has to end with the failure too. Its text
    // carries one prefix less, because the converter comes after it.
    EXPECT_EQ(pendingLook->future()->wait(), 4u);
    EXPECT_STREQ(pendingLook->future()->result().msg(), "LookTransform: the input sample failed: decoder lost the frame");
}

// Waits for a pending look's picture while every thread of the CPU queue's pool waits for it
// too: the first wait comes from a thread outside the pool, or from one of its threads.
struct WaitCase {
    const char* name;
    // When true, the first pool task begins the wait and the outside thread follows. When false,
    // it is the other way round.
    bool firstFromPool;
};

class PendingLookWaits : public ChainedLook, public testing::WithParamInterface<WaitCase> {};

TEST_P(PendingLookWaits, EveryWaitEndsWithThePictureMade)
{
    using Clock = std::chrono::steady_clock;
    // The test blocks all threads of the pool in waits for one picture. If making that picture
    // needed a free pool thread, none would be left and the waits would never end, so the waiting
    // threads have to get it made themselves.
    const std::uint32_t w = 67, h = 45;
    LookBuilder look(kTonra4, kRec709);
    look.cst(kRec709);
    SharedPtr<ITransformFactory> lookFactory = factory(input(kTonra4, w, h), look.look);
    ASSERT_TRUE(lookFactory->ready()) << lookFactory->ready().msg();
    SharedPtr<Transform::ITransformInstance> lookInstance = instanceOf(*lookFactory);
    ASSERT_TRUE(lookInstance);
    const std::size_t values = std::size_t(w) * h * 3;
    SharedPtr<Platform::IMemoryBlock> pictureBlock;
    ASSERT_TRUE(memory->alloc(values * sizeof(float), pictureBlock));
    auto* picture = static_cast<float*>(pictureBlock->data());
    for (std::size_t i = 0; i < values; ++i) {
        // The values run from 0 to 996 / 900, about 1.107, so some codes lie above 1. No random
        // generator is needed.
        picture[i] = float(i % 997) / 900.0f;
    }
    SharedPtr<Transform::IAsyncSample> sample;
    ASSERT_TRUE(Transform::makeSample(0, Types::Rational(24, 1), {}, pictureBlock, sample));
    // The reference is made before the pool's threads are held, while the queue can still work
    // normally.
    SharedPtr<Transform::IAsyncSample> wholeLook = push(*lookInstance, sample, *memory, *memory);
    ASSERT_TRUE(wholeLook);
    SharedPtr<Platform::IMemoryAllocator> render;
    ASSERT_TRUE(cpu->createMemoryAllocator(Platform::kRenderMemory, render));
    SharedPtr<Transform::IAsyncSample> pendingLook = push(*lookInstance, sample, *render, *render);
    ASSERT_TRUE(pendingLook);
    // Keeps the future itself, which the tasks below capture by reference and ask from several
    // threads at once.
    const SharedPtr<Platform::ITaskFuture> pending = pendingLook->future();
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->status(), 0u);

    SharedPtr<Threading::ITaskExecutor> pool = Threading::makeTaskExecutor(0); // the CPU queue's
    ASSERT_TRUE(pool);
    const std::uint32_t threads = pool->threadCount();
    const bool firstFromPool = GetParam().firstFromPool;
    // One deadline is shared by all the waiting in this test, so the phases together cannot take
    // more than about 30 seconds.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    std::atomic<std::uint32_t> started{0};
    // Returns when the condition holds and also when the time is up, so the callers check the
    // condition again afterwards.
    const auto waitUntil = [&](const auto& ready) {
        while (!ready() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // Every pool thread held in a task until the first wait has begun, then waiting as well.
    std::vector<SharedPtr<Platform::ITaskFuture>> tasks(threads);
    for (std::uint32_t i = 0; i < threads; ++i) {
        const bool first = firstFromPool && i == 0;
        // The task captures the locals of this test by reference, so they must stay alive until
        // the tasks have ended. Only first is copied, as it belongs to a single round of the loop.
        ASSERT_TRUE(pool->enqueue(SdkTest::makeTask([&, first] {
                                      ++started;
                                      if (first) {
                                          // The first waiter holds back until all the threads are
                                          // in their tasks, so that no thread is free when its
                                          // wait begins.
                                          waitUntil([&] { return started.load() == threads; });
                                      } else {
                                          // A status other than 0 means that the first wait has
                                          // set the work going or that it is already done. Only
                                          // then do these threads join in.
                                          waitUntil([&] { return pending->status() != 0; });
                                      }
                                      return pending->wait() == 2 ? Result::success()
                                                                  : Result(ErrorCode::Generic, "the look failed");
                                  }),
                                  0, tasks[i]));
    }
    // A task does not end before the picture is made, so a thread cannot take a second one. When
    // the count reaches the number of threads, each of them is therefore occupied.
    waitUntil([&] { return started.load() == threads; });
    ASSERT_EQ(started.load(), threads) << "the pool's threads did not all start";
    std::atomic<std::uint32_t> outsideStatus{0};
    std::thread outside([&] {
        if (firstFromPool) {
            waitUntil([&] { return pending->status() != 0; });
        }
        // The variable stays 0 until the wait returns, which is how the check below knows whether
        // this thread has ended.
        outsideStatus = pending->wait();
    });
    const auto allEnded = [&] {
        return outsideStatus.load() != 0 && std::all_of(tasks.begin(), tasks.end(), [](const auto& t) {
                   // Both success and failure count as ended here, so a failed task is reported
                   // further down with its message and not as a hang.
                   return t->status() == 2 || t->status() == 4;
               });
    };
    waitUntil(allEnded);
    if (!allEnded()) {
        // The threads are stuck in the waits: the program cannot end them.
        std::fprintf(stderr, "waits for the pending look did not end within 30 s (%s)\n", GetParam().name);
        // Joining the stuck threads would hang forever, and returning would destroy a std::thread
        // that is still joinable, which terminates the program anyway. _Exit ends the process at
        // once without running destructors, so the message is printed to stderr first.
        std::_Exit(1);
    }
    // All the waits are known to have ended, so the join returns promptly. It also has to happen
    // before the locals used by the thread go away.
    outside.join();
    EXPECT_EQ(outsideStatus.load(), 2u);
    for (const auto& t : tasks) {
        EXPECT_EQ(t->status(), 2u) << t->result().msg();
    }
    const auto* want = static_cast<const float*>(wholeLook->memory()->data());
    const auto* made = static_cast<const float*>(pendingLook->memory()->data());
    for (std::size_t i = 0; i < values; ++i) {
        // The picture made by the waiting threads must equal the one made in a single push, down
        // to the bits, so no band was left out or written with other values.
        ASSERT_EQ(std::memcmp(&made[i], &want[i], sizeof(float)), 0) << "value " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Waiters, PendingLookWaits,
                         testing::Values(WaitCase{"FirstFromOutside", false}, WaitCase{"FirstFromThePool", true}),
                         [](const testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

} // namespace
