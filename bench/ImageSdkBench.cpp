// Image SDK throughput (items_per_second: pixels; megapixels: the same in millions) for a
// 4096 x 2160 rgb/float frame: the pixel format converter into rgba/ushort and aycbcr/ushort
// (CPU and software Metal), from aycbcr/ushort into rgb/float (the ProRes road), and the look transform per operator and for CDL + 33³ LUT + display
// transform, on one executor thread and on all cores, and a look with the converter after it as a chain pushes them
// (BM_LookThenRgbaUShort: the process's CPU time per frame, all cores); beside a memcpy of the input bytes and
// OpenColorIO's CPU processor (one thread) applying the same CDL, matrix and LUTs. allocs/frame counts heap allocations per frame in steady state (the output
// block is recycled as the chain's cached output allocator does).
#include "UlvoImageSdk/UlvoImageSdk.h"

#include <OpenColorIO/OpenColorIO.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts calls to the replaced operator new below, from whichever thread they come, so executor
// threads are included. Relaxed order is enough, as pushFrames only takes the difference of two
// readings and no other data is published through the counter.
std::atomic<std::uint64_t> gAllocations{0};

} // namespace

// Replaces the global operator new for the whole program. The standard library's default new[]
// forwards here, so arrays and vectors are counted too; the overloads for over-aligned types are
// not replaced and stay out of the count, as do direct calls to malloc.
void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would read as out of memory here, so a request for zero
    // bytes asks for one.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// The non-throwing form reports failure by returning null, so unlike the form above it has no
// throw after malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// Memory from the operators above comes from malloc, so each delete form has to end in free.
// Replacing new without these would pair malloc with the library's own delete.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace UlvoImageSdk;
namespace OCIO = OCIO_NAMESPACE;
namespace S = Metadata::Structural;

// The frame size behind the source images, the descriptors and the rates. One frame is 4096 * 2160
// = 8,847,360 pixels.
constexpr std::uint32_t kWidth = 4096, kHeight = 2160;

// Turns a failed Result into an exception that names the step. Nothing in the benchmarks catches
// it, so a failed setup or push ends the run instead of being timed.
void check(const Result& r, const char* what)
{
    if (!r) {
        throw std::runtime_error(std::string(what) + ": " + r.msg());
    }
}

// Ties the SDK's lifetime to a scope. Declare it before any SDK object in a function: locals die
// in reverse order, so factories and instances are gone before uninitialize runs. When initialize
// fails the constructor throws, and uninitialize is then not called.
struct Session {
    Session() { check(initialize(nullptr, 0, {}, "bench"), "initialize"); }
    ~Session() { uninitialize(); }
};

// A CPU queue provider over an executor of a chosen size.
class SizedQueue final : public Platform::Cpu::IQueueProvider {
public:
    explicit SizedQueue(std::uint32_t threads) : mExecutor(Threading::makeTaskExecutor(threads)) {}
    // The object deletes itself, so it has to be made with new, as pushFrames does, and not live
    // on the stack.
    void release() override { delete this; }
    Types::UUID interfaceId() const override { return Platform::Cpu::queueProviderInterfaceId(); }
    Types::UUID platformId() const override { return Platform::Cpu::platformId(); }
    // Hands out a plain pointer; the queue keeps ownership, so the executor is valid only while
    // the queue lives.
    Threading::ITaskExecutor* taskExecutor() override { return mExecutor.get(); }

private:
    SharedPtr<Threading::ITaskExecutor> mExecutor;
};

// Hands out the same block again once nobody else holds it.
class RecyclingAllocator final : public Platform::IMemoryAllocator {
public:
    explicit RecyclingAllocator(SharedPtr<Platform::IMemoryAllocator> base) : mBase(std::move(base)) {}
    void release() override { delete this; }
    Types::UUID interfaceId() const override { return {}; }
    Types::UUID platformId() const override { return mBase->platformId(); }
    // Plain and aligned requests go straight to the base allocator. Only the pitched calls below
    // recycle a block.
    Result alloc(std::uint64_t size, SharedPtr<Platform::IMemoryBlock>& b) override { return mBase->alloc(size, b); }
    Result allocAligned(std::uint64_t size, std::uint64_t a, SharedPtr<Platform::IMemoryBlock>& b) override
    {
        return mBase->allocAligned(size, a, b);
    }
    Result allocPitched(std::uint64_t w, std::uint64_t h, std::uint64_t& pitch, SharedPtr<Platform::IMemoryBlock>& b) override
    {
        std::uint64_t offset = 0;
        return allocPitchedWithOffset(w, h, pitch, offset, b);
    }
    // Keeps one block together with the size it was made for. The first frame finds the cache
    // empty and takes a block from the base. Once the caller drops its output the cache holds the
    // only reference, and the next request of the same size gets that block back without an
    // allocation. If the earlier block is still held, a new one takes its place in the cache and
    // the old one lives on through its holder. No lock guards the members, so calls must not
    // overlap.
    Result allocPitchedWithOffset(std::uint64_t w, std::uint64_t h, std::uint64_t& pitch, std::uint64_t& offset,
                                  SharedPtr<Platform::IMemoryBlock>& b) override
    {
        // A use count of 1 means that just mBlock refers to the block. Without this test a picture
        // somebody still reads could be handed out for writing.
        if (mBlock && mBlock.useCount() == 1 && mWidth == w && mRows == h) {
            // The pitch and offset were chosen by the base when the block was made, so a recycled
            // block must return the same ones.
            pitch = mPitch;
            offset = mOffset;
            b = mBlock;
            return Result::success();
        }
        Result r = mBase->allocPitchedWithOffset(w, h, mPitch, mOffset, mBlock);
        mWidth = w;
        mRows = h;
        pitch = mPitch;
        offset = mOffset;
        b = mBlock;
        return r;
    }
    // Blocks are held by reference count, so there is nothing to hand back here; the cached one
    // stays ready for the next frame.
    Result free(SharedPtr<Platform::IMemoryBlock>) override { return Result::success(); }
    Result releaseCache() override { return Result::success(); }

private:
    SharedPtr<Platform::IMemoryAllocator> mBase;
    SharedPtr<Platform::IMemoryBlock> mBlock;
    // Describe the block in mBlock: the requested width and rows form the key, and pitch and
    // offset are the base's answer for it.
    std::uint64_t mWidth = 0, mRows = 0, mPitch = 0, mOffset = 0;
};

// Builds the frame as tightly packed rows of three floats: red rises from left to right, green
// from top to bottom, and blue changes from pixel to pixel. That is 26,542,080 floats, or
// 106,168,320 bytes.
std::vector<float> sourceImage()
{
    std::vector<float> rgb(std::size_t(kWidth) * kHeight * 3);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            float* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
            // Dividing by the width rather than the width less one keeps red below 1: the last
            // column is 4095 / 4096, about 0.9998. Green behaves the same way over the rows.
            p[0] = float(x) / kWidth;
            p[1] = float(y) / kHeight;
            // The low eight bits of x ^ y give 0 to 255, mapped to 0.5 to 1.0. At x = 5, y = 3 the
            // XOR is 6 and blue is 0.5 + 0.5 * 6 / 255, about 0.512.
            p[2] = 0.5f + 0.5f * float((x ^ y) & 255) / 255.0f;
        }
    }
    return rgb;
}

// The source image as aycbcr/ushort codes: opaque, BT.709 video range.
std::vector<std::uint16_t> sourceAycbcr()
{
    const std::vector<float> rgb = sourceImage();
    // Three floats a pixel become four codes a pixel.
    std::vector<std::uint16_t> codes(rgb.size() / 3 * 4);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        // The BT.709 luma weights add up to 1, so a grey pixel has y equal to its channels and
        // both colour differences are zero.
        const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        // Codes are in the order A, Y, Cb, Cr. Luma runs from 4096 for black to 4096 + 56064 =
        // 60160 for white, and chroma is centred on 32768 and reaches 28672 to either side. Pure
        // red has y = 0.2126, so Y is about 16015, and (1 - 0.2126) / 1.5748 = 0.5 puts Cr at
        // 32768 + 28672 = 61440.
        const float v[4] = {65535.0f, 4096.0f + 56064.0f * y, 32768.0f + 57344.0f * (b - y) / 1.8556f,
                            32768.0f + 57344.0f * (r - y) / 1.5748f};
        for (int k = 0; k < 4; ++k) {
            // The values are positive, so adding a half before the truncating cast rounds to
            // nearest. Alpha becomes 65535.5 and is cut back to 65535, so it does not wrap.
            codes[4 * i + k] = static_cast<std::uint16_t>(v[k] + 0.5f);
        }
    }
    return codes;
}

// Describes a frame of the benchmark's size without a colour space. lookFactory adds one, while
// the converter's input goes without.
SharedPtr<Metadata::IMetaElement> descriptor(const char* format = S::PixelFormat::rgb_float_interleaved())
{
    SharedPtr<Metadata::IMetaElement> e = Metadata::makeMetaElement(S::Elements::uncompressedPictureTrackDescriptor());
    const auto set = [&](const char* name, SharedPtr<Metadata::IPropertyValue> v) {
        check(e->setProperty(name, std::strlen(name), std::move(v)), name);
    };
    set(S::Properties::storedWidth(), Metadata::makePropertyValue(kWidth));
    set(S::Properties::storedHeight(), Metadata::makePropertyValue(kHeight));
    set(S::Properties::pixelFormat(), Metadata::makePropertyValue(format));
    return e;
}

// Chooses the platform pushFrames creates its device for. The input block lies in host memory in
// both cases.
enum class Where { Cpu, Metal };

// Pushes the source frame (rgb/float, or aycbcr/ushort) through a ready factory's instance;
// threads 0: all cores.
void pushFrames(benchmark::State& state, Transform::ITransformFactory& factory, std::uint32_t threads, Where where,
                bool aycbcrSource = false)
{
    // The factory must already have its input and parameters. It is made ready first, then asked
    // for an output capability, and the abstraction and instance follow from that capability.
    check(factory.ready(), "ready");
    SharedPtr<const Metadata::IMetaElement> capability;
    // Index 0 takes the first output the factory offers.
    check(factory.outputCapability(0, capability), "outputCapability");
    SharedPtr<Transform::ITransformAbstraction> abstraction;
    check(factory.createAbstraction(capability.get(), abstraction), "createAbstraction");

    const Types::UUID platform = where == Where::Cpu ? Platform::Cpu::platformId() : Platform::Metal::platformId();
    SharedPtr<Platform::IDevice> device;
    check(deviceManager().createDevice(platform, 0, device), "createDevice");
    SharedPtr<Platform::ICommandQueue> queue;
    // Only the CPU takes a fixed thread count, through a queue with its own executor. With threads
    // 0, or on Metal, the device creates its usual queue.
    if (where == Where::Cpu && threads != 0) {
        queue = SharedPtr<Platform::ICommandQueue>(new SizedQueue(threads));
    } else {
        check(device->createCommandQueue(queue), "createCommandQueue");
    }
    SharedPtr<Platform::IMemoryAllocator> deviceMemory, hostMemory;
    check(device->createMemoryAllocator(Platform::kRenderMemory, deviceMemory), "allocator");
    check(device->createHostMemoryAllocator(Platform::kHostMemory, hostMemory), "host allocator");
    // Wraps the render memory so that the timed frames reuse one output block. Otherwise
    // allocating a frame-sized picture would be measured along with the transform.
    SharedPtr<Platform::IMemoryAllocator> output(new RecyclingAllocator(deviceMemory));
    SharedPtr<Transform::ITransformInstance> instance;
    check(abstraction->createInstance(Platform::Cpu::platformId(), platform, platform, 1, instance), "createInstance");

    SharedPtr<Platform::IMemoryBlock> input;
    // The frame is built in a vector and copied into an SDK block. The vector goes out of scope
    // here, before timing starts, and the block is then pushed again for each frame.
    if (aycbcrSource) {
        const std::vector<std::uint16_t> codes = sourceAycbcr();
        check(hostMemory->alloc(codes.size() * sizeof(std::uint16_t), input), "input");
        std::memcpy(input->data(), codes.data(), codes.size() * sizeof(std::uint16_t));
    } else {
        const std::vector<float> rgb = sourceImage();
        check(hostMemory->alloc(rgb.size() * sizeof(float), input), "input");
        std::memcpy(input->data(), rgb.data(), rgb.size() * sizeof(float));
    }
    SharedPtr<Transform::IAsyncSample> sample;
    check(Transform::makeSample(0, Types::Rational(24, 1), {}, input, sample), "makeSample");

    SharedPtr<Transform::IAsyncSample> out;
    // Pushed outside the timed loop, so that one-time work and the first output allocation count
    // neither as time nor as allocations.
    check(instance->push(sample, queue.get(), output.get(), deviceMemory.get(), out), "push"); // the first frame
    // Gives up the output so that the recycler holds the last reference to its block and can
    // return it to the first timed push.
    out.reset();
    // Read after the warm-up, so allocations made by the setup are left out of allocs/frame.
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) {
        check(instance->push(sample, queue.get(), output.get(), deviceMemory.get(), out), "push");
        benchmark::DoNotOptimize(out.get());
        // Needed on each pass: an output still held while the next push asks for memory would
        // defeat the recycler, and each frame would get a new block.
        out.reset();
    }
    const double frames = double(state.iterations());
    // Since C++17 the right side of an assignment is evaluated first, so the counter is read
    // before the map makes room for this entry.
    state.counters["allocs/frame"] = double(gAllocations.load() - before) / frames;
    // kIsRate divides the total by the elapsed time. One frame is 8.84736 megapixels, so 100
    // frames in a second show as about 885.
    state.counters["megapixels"] = benchmark::Counter(frames * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    // For threads 0 this reports the hardware's concurrency, not a size asked of the executor.
    // hardware_concurrency may return 0 when it is unknown, hence the floor of 1.
    state.counters["threads"] = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    // Items are pixels. The product is formed in 64 bits, since a few hundred frames already
    // exceed 32.
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}

// Sets up a pixel format converter from source to target and leaves ready, the instance and the
// timing to pushFrames.
void convert(benchmark::State& state, const char* source, const char* target, std::uint32_t threads, Where where)
{
    // Comes before the factory so that the SDK is shut down after the factory is released.
    Session session;
    SharedPtr<Transform::ITransformFactory> factory = Transform::PixelFormatConverter::makeFactory();
    check(factory->setInput(descriptor(source)), "setInput");
    SharedPtr<Metadata::IMetaElement> parameters =
        Metadata::makeMetaElement(Transform::PixelFormatConverter::Elements::pixelFormatConverterParameters());
    const char* name = Transform::PixelFormatConverter::Properties::targetPixelFormat();
    check(parameters->setProperty(name, std::strlen(name), Metadata::makePropertyValue(target)), "parameters");
    check(factory->setParameters(parameters), "setParameters");
    // The pushed bytes must match the format declared in the descriptor. Only aycbcr/ushort
    // switches the source; any other source format would be fed rgb/float data, so a new one needs
    // its own image.
    pushFrames(state, *factory, threads, where, std::strcmp(source, S::PixelFormat::aycbcr_ushort_interleaved()) == 0);
}

// The look operators measured, each with the same values for the stand-in and for OpenColorIO.
constexpr double kCdlSlope[3] = {1.1, 0.95, 1.05};
// The CDL numbers are kept in double, the type OpenColorIO's setters take. addOperator narrows
// them to float for the SDK's properties.
constexpr double kCdlOffset[3] = {0.01, -0.02, 0.0};
constexpr double kCdlPower[3] = {0.9, 1.1, 1.2};
constexpr double kCdlSaturation = 1.2;
// Row by row, red first. Each row adds up to 1, for example 0.9 + 0.08 + 0.02, so greys stay grey.
constexpr float kMatrix[9] = {0.9f, 0.08f, 0.02f, 0.05f, 0.9f, 0.05f, 0.01f, 0.1f, 0.89f};

// A smooth non-trivial map on the grid, red fastest.
std::vector<std::uint16_t> lutData(std::uint32_t n)
{
    std::vector<std::uint16_t> data;
    // Three values for each grid node: 107,811 for 33 points and 823,875 for 65.
    data.reserve(std::size_t(n) * n * n * 3);
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                // Maps grid indices to 0 to 1, with the last index landing on exactly 1. The grid
                // needs at least two points, or n - 1 is zero.
                const double x = double(r) / (n - 1), y = double(g) / (n - 1), z = double(b) / (n - 1);
                // Red, green and blue outputs in turn. The weights add up to at most 1, so no
                // value leaves 0 to 1 and no clamp is needed before the cast. With n = 33, the
                // node r = 16, g = 0, b = 0 has x = 0.5 and a red output of 0.4, stored as 26214.
                for (double v : {0.8 * x + 0.2 * y * y, y * (0.9 + 0.1 * z), 0.5 * z + 0.5 * z * x}) {
                    data.push_back(static_cast<std::uint16_t>(v * 65535.0 + 0.5));
                }
            }
        }
    }
    return data;
}

// Names of a colour space as the SDK's properties take them. The pointers refer to string literals
// and own nothing, so copies are cheap and stay valid.
struct Space {
    const char* primaries;
    const char* white;
    const char* curve;
};
const Space kTonra4{"Gamvo4", "D65", "Tonra4"};
const Space kRec709{"Rec.709", "D65", "BT.1886"};
const Space kP3D65Dci{"P3", "D65", "DCI"};

// Writes the three names onto an element that stands for a colour space. The input descriptor, the
// look's source and target, and the colour space transform operators are all filled through here,
// so they spell a space the same way.
void setSpace(Metadata::IMetaElement& e, const Space& space)
{
    for (const auto& [name, text] : {std::pair{S::Properties::colorPrimaries(), space.primaries},
                                     std::pair{S::Properties::whitePoint(), space.white},
                                     std::pair{S::Properties::transferCurve(), space.curve}}) {
        check(e.setProperty(name, std::strlen(name), Metadata::makePropertyValue(text)), name);
    }
}

void setValue(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v)
{
    check(e.setProperty(name, std::strlen(name), std::move(v)), name);
}

// One value for each operator addOperator can append. The two LUT sizes share a branch, and each
// colour space transform has its destination built into its name.
enum class LookOp { Cdl, Matrix, Lut1d, Lut33, Lut65, CstTonra4ToRec709, CstRec709ToP3D65Dci };

// Appends one operator element to the list. lookFactory calls it in the order of its vector, so
// that order becomes the order of the elements.
void addOperator(Metadata::IMetaElement& list, LookOp op)
{
    namespace L = Look;
    switch (op) {
    case LookOp::Cdl: {
        Metadata::IMetaElement* cdl = list.createSubElement(L::Elements::cdl());
        setValue(*cdl->createSubElement(L::Elements::satNode()), L::Properties::cdlSaturation(),
                 Metadata::makePropertyValue(float(kCdlSaturation)));
        Metadata::IMetaElement* sop = cdl->createSubElement(L::Elements::sopNode());
        // Takes exactly three doubles by array reference, so an array of another length does not
        // compile, and narrows them to float.
        const auto floats = [](const double (&v)[3]) {
            const float f[3] = {float(v[0]), float(v[1]), float(v[2])};
            return Metadata::makePropertyValue(Types::FloatArray(f, 3));
        };
        setValue(*sop, L::Properties::cdlSlope(), floats(kCdlSlope));
        setValue(*sop, L::Properties::cdlOffset(), floats(kCdlOffset));
        setValue(*sop, L::Properties::cdlPower(), floats(kCdlPower));
        break;
    }
    case LookOp::Matrix:
        setValue(*list.createSubElement(L::Elements::matrix()), L::Properties::data(),
                 Metadata::makePropertyValue(Types::FloatArray(kMatrix, 9)));
        break;
    case LookOp::Lut1d: {
        std::vector<float> entries;
        // 1024 entries with red, green and blue interleaved, and a different curve for each
        // channel: a square, a straight line and an inverted square. At i = 512, x is about 0.5005
        // and the entry is roughly 0.2505, 0.5005, 0.7505.
        for (int i = 0; i < 1024; ++i) {
            const float x = i / 1023.0f;
            entries.insert(entries.end(), {x * x, x, 1.0f - (1.0f - x) * (1.0f - x)});
        }
        setValue(*list.createSubElement(L::Elements::lut1d()), L::Properties::data(),
                 Metadata::makePropertyValue(Types::FloatArray(entries.data(), entries.size())));
        break;
    }
    case LookOp::Lut33:
    case LookOp::Lut65: {
        // The two LUT operators differ only in their grid size.
        const std::uint32_t n = op == LookOp::Lut33 ? 33 : 65;
        Metadata::IMetaElement* lut = list.createSubElement(L::Elements::lut3d());
        const std::vector<std::uint16_t> data = lutData(n);
        setValue(*lut, L::Properties::meshPoints(), Metadata::makePropertyValue(n));
        // The code that stands for 1.0. lutData scales by the same 65535, so the two have to
        // change together.
        setValue(*lut, L::Properties::scalingFactor(), Metadata::makePropertyValue(std::uint32_t(65535)));
        setValue(*lut, L::Properties::data(), Metadata::makePropertyValue(Types::UInt16Array(data.data(), data.size())));
        break;
    }
    // Only the destination is written here; the space the picture comes from is the look's source.
    // Callers therefore have to pass a source and target that fit the operator, Tonra4 and Rec.709
    // in this case.
    case LookOp::CstTonra4ToRec709:
        setSpace(*list.createSubElement(L::Elements::colorSpaceTransform())->createSubElement(L::Elements::ulvoColorSpace()),
                 kRec709);
        break;
    case LookOp::CstRec709ToP3D65Dci:
        setSpace(*list.createSubElement(L::Elements::colorSpaceTransform())->createSubElement(L::Elements::ulvoColorSpace()),
                 kP3D65Dci);
        break;
    }
}

// A look's factory of the operators from source to target; its input the source frame in that space.
SharedPtr<Transform::ITransformFactory> lookFactory(const std::vector<LookOp>& ops, Space source, Space target)
{
    // The input descriptor and the look's source colour space are filled from the same value, so
    // the frame is declared to be in the space the look starts from.
    SharedPtr<Metadata::IMetaElement> in = descriptor();
    setSpace(*in->createSubElement(S::Elements::colorSpace()), source);
    SharedPtr<Metadata::IMetaElement> element = Metadata::makeMetaElement(Look::Elements::lookDescriptor());
    Metadata::IMetaElement* list = element->createSubElement(Look::Elements::operatorList());
    for (LookOp op : ops) {
        addOperator(*list, op);
    }
    setSpace(*element->createSubElement(Look::Elements::sourceColorSpace()), source);
    setSpace(*element->createSubElement(Look::Elements::targetColorSpace()), target);
    SharedPtr<Transform::ITransformFactory> factory = Transform::LookTransform::makeFactory();
    check(factory->setInput(in), "setInput");
    check(factory->setParameters(element), "setParameters");
    // The factory is returned configured but not yet ready; pushFrames and lookThenRgbaUShort call
    // ready themselves.
    return factory;
}

// A look of the operators from source to target; the input is the source frame in that space.
void look(benchmark::State& state, std::vector<LookOp> ops, Space source, Space target, std::uint32_t threads)
{
    // Declared first so that it outlives the factory, as in convert.
    Session session;
    SharedPtr<Transform::ITransformFactory> factory = lookFactory(ops, source, target);
    pushFrames(state, *factory, threads, Where::Cpu);
}

// The single-operator looks name the same space as source and target, so the operator is the only
// change the look asks for.
void BM_LookCdl(benchmark::State& s, std::uint32_t t) { look(s, {LookOp::Cdl}, kTonra4, kTonra4, t); }
void BM_LookMatrix(benchmark::State& s, std::uint32_t t) { look(s, {LookOp::Matrix}, kTonra4, kTonra4, t); }
void BM_LookLut1d(benchmark::State& s, std::uint32_t t) { look(s, {LookOp::Lut1d}, kTonra4, kTonra4, t); }
void BM_LookLut3d33(benchmark::State& s, std::uint32_t t) { look(s, {LookOp::Lut33}, kTonra4, kTonra4, t); }
void BM_LookLut3d65(benchmark::State& s, std::uint32_t t) { look(s, {LookOp::Lut65}, kTonra4, kTonra4, t); }
void BM_LookCstTonra4ToRec709(benchmark::State& s, std::uint32_t t)
{
    // The target changes with the operator, because the picture leaves in the space the transform
    // converts to.
    look(s, {LookOp::CstTonra4ToRec709}, kTonra4, kRec709, t);
}
void BM_LookCstRec709ToP3D65Dci(benchmark::State& s, std::uint32_t t)
{
    look(s, {LookOp::CstRec709ToP3D65Dci}, kRec709, kP3D65Dci, t);
}
void BM_LookCdlLut33Cst(benchmark::State& s, std::uint32_t t)
{
    // The CDL and the LUT come before the transform, so both are listed while the picture is still
    // in the source space.
    look(s, {LookOp::Cdl, LookOp::Lut33, LookOp::CstTonra4ToRec709}, kTonra4, kRec709, t);
}

// The look from source to target and the converter to rgba/ushort after it, pushed as a chain
// on the CPU does: the look's picture in render memory, the converter's in the output's.
// cpu_ms_per_frame is the process's CPU time per frame.
void lookThenRgbaUShort(benchmark::State& state, std::vector<LookOp> ops, Space source, Space target)
{
    Session session;
    // The local variable hides the function of the same name from its own initializer on, so the
    // call needs the leading colons.
    SharedPtr<Transform::ITransformFactory> lookFactory = ::lookFactory(ops, source, target);
    // The converter's input is taken from the look's output capability, so the look must be ready
    // before the converter can be set up.
    check(lookFactory->ready(), "ready");
    SharedPtr<const Metadata::IMetaElement> lookOutput;
    check(lookFactory->outputCapability(0, lookOutput), "outputCapability");
    SharedPtr<Transform::ITransformFactory> converter = Transform::PixelFormatConverter::makeFactory();
    // The capability comes back as const; the clone gives the converter an element of its own.
    check(converter->setInput(lookOutput->clone()), "setInput");
    SharedPtr<Metadata::IMetaElement> parameters =
        Metadata::makeMetaElement(Transform::PixelFormatConverter::Elements::pixelFormatConverterParameters());
    const char* name = Transform::PixelFormatConverter::Properties::targetPixelFormat();
    check(parameters->setProperty(name, std::strlen(name),
                                  Metadata::makePropertyValue(S::PixelFormat::rgba_ushort_interleaved())),
          "parameters");
    check(converter->setParameters(parameters), "setParameters");
    check(converter->ready(), "ready");
    // Takes a factory that is already ready through capability and abstraction to an instance, as
    // pushFrames does but with the CPU for each platform. The capability and the abstraction are
    // released when the lambda returns.
    const auto instanceOf = [](Transform::ITransformFactory& f) {
        SharedPtr<const Metadata::IMetaElement> capability;
        check(f.outputCapability(0, capability), "outputCapability");
        SharedPtr<Transform::ITransformAbstraction> abstraction;
        check(f.createAbstraction(capability.get(), abstraction), "createAbstraction");
        SharedPtr<Transform::ITransformInstance> instance;
        const Types::UUID cpu = Platform::Cpu::platformId();
        check(abstraction->createInstance(cpu, cpu, cpu, 1, instance), "createInstance");
        return instance;
    };
    SharedPtr<Transform::ITransformInstance> lookInstance = instanceOf(*lookFactory);
    SharedPtr<Transform::ITransformInstance> converterInstance = instanceOf(*converter);

    SharedPtr<Platform::IDevice> device;
    check(deviceManager().createDevice(Platform::Cpu::platformId(), 0, device), "createDevice");
    SharedPtr<Platform::ICommandQueue> queue;
    check(device->createCommandQueue(queue), "createCommandQueue");
    SharedPtr<Platform::IMemoryAllocator> renderMemory, hostMemory;
    check(device->createMemoryAllocator(Platform::kRenderMemory, renderMemory), "allocator");
    check(device->createHostMemoryAllocator(Platform::kHostMemory, hostMemory), "host allocator");
    // Each stage needs its own recycler, because one keeps just a single block. With a shared one
    // the look's picture would still be held when the converter asks for its output, so the cached
    // block could not be reused.
    SharedPtr<Platform::IMemoryAllocator> render(new RecyclingAllocator(renderMemory));
    SharedPtr<Platform::IMemoryAllocator> output(new RecyclingAllocator(hostMemory));
    const std::vector<float> rgb = sourceImage();
    SharedPtr<Platform::IMemoryBlock> input;
    check(hostMemory->alloc(rgb.size() * sizeof(float), input), "input");
    std::memcpy(input->data(), rgb.data(), rgb.size() * sizeof(float));
    SharedPtr<Transform::IAsyncSample> sample;
    check(Transform::makeSample(0, Types::Rational(24, 1), {}, input, sample), "makeSample");

    // Passes the look's output sample straight to the converter on the same queue. Both samples
    // are locals, so they are released at the end of the frame and each recycler has its block
    // free for the next one.
    const auto frame = [&] {
        SharedPtr<Transform::IAsyncSample> picture, out;
        check(lookInstance->push(sample, queue.get(), render.get(), render.get(), picture), "push");
        check(converterInstance->push(picture, queue.get(), output.get(), render.get(), out), "push");
        benchmark::DoNotOptimize(out.get());
    };
    frame(); // the first frame
    const auto cpuNow = [] {
        // This clock adds up the time of all threads in the process, so it can run faster than the
        // wall clock: eight threads busy for 5 ms count as 40 ms.
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    // Taken after the warm-up frame, whose one-time work would otherwise be spread over the timed
    // frames.
    const double cpuStart = cpuNow();
    for (auto _ : state) {
        frame();
    }
    const double frames = double(state.iterations());
    // Seconds to milliseconds, then per frame: 2 s of CPU time over 100 frames gives 20.
    state.counters["cpu_ms_per_frame"] = (cpuNow() - cpuStart) * 1e3 / frames;
    state.counters["megapixels"] = benchmark::Counter(frames * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}

void BM_LookThenRgbaUShort(benchmark::State& s, std::vector<LookOp> ops)
{
    // Source and target are fixed here, so the operators passed in must end with the transform
    // from Tonra4 to Rec.709, as both registered lists do.
    lookThenRgbaUShort(s, std::move(ops), kTonra4, kRec709);
}

// OpenColorIO's CPU processor on one thread over the same frame, into a second buffer.
void ocio(benchmark::State& state, const OCIO::ConstTransformRcPtr& transform)
{
    // The raw config is enough because the transform brings all its values with it and names no
    // colour space. Building and optimising the processor for float in and float out happens
    // before the timed loop.
    const OCIO::ConstCPUProcessorRcPtr cpu = OCIO::Config::CreateRaw()->getProcessor(transform)->getOptimizedCPUProcessor(
        OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_DEFAULT);
    std::vector<float> src = sourceImage();
    std::vector<float> dst(src.size());
    // The image descriptions refer to the vectors' memory without owning it, so src and dst must
    // stay alive and keep their size while apply runs.
    OCIO::PackedImageDesc in(src.data(), kWidth, kHeight, 3);
    OCIO::PackedImageDesc out(dst.data(), kWidth, kHeight, 3);
    for (auto _ : state) {
        cpu->apply(in, out);
        // Makes the compiler treat memory as observed, so the writes to dst cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.counters["megapixels"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}

void BM_OcioCdl(benchmark::State& state)
{
    auto t = OCIO::CDLTransform::Create();
    // Selects the ASC formula with clamping instead of OpenColorIO's variant without it.
    t->setStyle(OCIO::CDL_ASC);
    t->setSlope(kCdlSlope);
    t->setOffset(kCdlOffset);
    t->setPower(kCdlPower);
    t->setSat(kCdlSaturation);
    ocio(state, t);
}

void BM_OcioMatrix(benchmark::State& state)
{
    double m[16] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Places the 3 x 3 matrix in the upper left of a 4 x 4 one, both stored by rows: i =
            // 1, j = 2 copies kMatrix[5] to m[6].
            m[4 * i + j] = kMatrix[3 * i + j];
        }
    }
    // Passes alpha through unchanged; left at zero, it would be multiplied away.
    m[15] = 1;
    auto t = OCIO::MatrixTransform::Create();
    t->setMatrix(m);
    ocio(state, t);
}

void BM_OcioLut3d(benchmark::State& state, std::uint32_t n)
{
    const std::vector<std::uint16_t> data = lutData(n);
    auto lut = OCIO::Lut3DTransform::Create(n);
    // Set explicitly, as the transform's default interpolation is another one.
    lut->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                // Index into lutData's order, where red runs fastest and each node has three
                // values. With n = 33, the node r = 1, g = 2, b = 3 is at ((3 * 33 + 2) * 33 + 1)
                // * 3 = 10002.
                const std::size_t at = ((std::size_t(b) * n + g) * n + r) * 3;
                lut->setValue(r, g, b, data[at] / 65535.0f, data[at + 1] / 65535.0f, data[at + 2] / 65535.0f);
            }
        }
    }
    ocio(state, lut);
}

void BM_MemcpyOfTheInput(benchmark::State& state)
{
    // Twelve bytes a pixel, three floats, so the copy covers exactly the bytes of the rgb/float
    // input.
    const std::size_t bytes = std::size_t(kWidth) * kHeight * 12;
    // Filling both buffers touches their pages before the loop, so first-access page faults are
    // not timed.
    std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["megapixels"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    // Reports bytes per second here, where the other benchmarks report pixels as items.
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

void BM_RgbFloatToRgbaUShort(benchmark::State& s, std::uint32_t threads, Where where)
{
    convert(s, S::PixelFormat::rgb_float_interleaved(), S::PixelFormat::rgba_ushort_interleaved(), threads, where);
}
void BM_RgbFloatToAycbcr(benchmark::State& s, std::uint32_t threads, Where where)
{
    convert(s, S::PixelFormat::rgb_float_interleaved(), S::PixelFormat::aycbcr_ushort_interleaved(), threads, where);
}
void BM_AycbcrToRgbFloat(benchmark::State& s, std::uint32_t threads, Where where)
{
    convert(s, S::PixelFormat::aycbcr_ushort_interleaved(), S::PixelFormat::rgb_float_interleaved(), threads, where);
}

} // namespace

// UseRealTime bases the rates on the wall clock. The work may run on executor threads or the GPU,
// where the CPU time of the benchmark's own thread would miss it.
BENCHMARK(BM_MemcpyOfTheInput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToRgbaUShort, cpu_1_thread, 1, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToRgbaUShort, cpu_all_cores, 0, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
// Thread count 0 leaves the choice to the queue the Metal device creates.
BENCHMARK_CAPTURE(BM_RgbFloatToRgbaUShort, metal_all_cores, 0, Where::Metal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToAycbcr, cpu_1_thread, 1, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToAycbcr, cpu_all_cores, 0, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToAycbcr, metal_all_cores, 0, Where::Metal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AycbcrToRgbFloat, cpu_1_thread, 1, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AycbcrToRgbFloat, cpu_all_cores, 0, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();

// Registers a look benchmark twice, with one executor thread and with 0 for all cores. The last
// statement has no semicolon, so the line that uses the macro supplies it.
#define LOOK_BENCHMARK(name)                                                                          \
    BENCHMARK_CAPTURE(name, cpu_1_thread, 1)->Unit(benchmark::kMillisecond)->UseRealTime();            \
    BENCHMARK_CAPTURE(name, cpu_all_cores, 0)->Unit(benchmark::kMillisecond)->UseRealTime()
LOOK_BENCHMARK(BM_LookCdl);
LOOK_BENCHMARK(BM_LookMatrix);
LOOK_BENCHMARK(BM_LookLut1d);
LOOK_BENCHMARK(BM_LookLut3d33);
LOOK_BENCHMARK(BM_LookLut3d65);
LOOK_BENCHMARK(BM_LookCstTonra4ToRec709);
LOOK_BENCHMARK(BM_LookCstRec709ToP3D65Dci);
LOOK_BENCHMARK(BM_LookCdlLut33Cst);
BENCHMARK_CAPTURE(BM_LookThenRgbaUShort, cst_tonra4_to_rec709, std::vector<LookOp>{LookOp::CstTonra4ToRec709})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The preprocessor splits the braced list at its commas, but BENCHMARK_CAPTURE takes variable
// arguments and puts the pieces together again.
BENCHMARK_CAPTURE(BM_LookThenRgbaUShort, cdl_lut33_cst, std::vector<LookOp>{LookOp::Cdl, LookOp::Lut33, LookOp::CstTonra4ToRec709})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OcioCdl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OcioMatrix)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same grid sizes and lutData values as BM_LookLut3d33 and BM_LookLut3d65, so the results can
// be set side by side.
BENCHMARK_CAPTURE(BM_OcioLut3d, n33, 33)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OcioLut3d, n65, 65)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
