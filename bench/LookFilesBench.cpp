// Cube LUTs and look files: our cube parse and write beside OpenColorIO loading the same
// cube, a look's LUT burned and resampled for export, and a Zorv look whose log LUT gets the
// display conversion burnt in at 129 points, written and read beside a copy of its bytes.
#include "UlvoImageSdk/UlvoImageSdk.h"

#include <OpenColorIO/OpenColorIO.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace UlvoImageSdk;
namespace OCIO = OCIO_NAMESPACE;

// Times the SDK's look-file code on data that is synthesised in memory, so no sample files are
// needed. Each benchmark prepares its input before the timed loop: cube65() makes cube text,
// parsed65() turns that text into a look tree, and tonra3LogLook() builds a tree by hand for the
// Zorv benchmarks. Results are declared inside the loops, so freeing them counts towards the
// measured time. The write benchmarks receive their output through Allocator, whose blocks are
// plain heap memory. The Zorv read and copy benchmarks start from the same burnt bytes, which
// makes their throughput figures comparable.
const Look::ColorSpaceRef kTonra4{"Gamvo4", "D65", "Tonra4"};
const Look::ColorSpaceRef kRec709{"Rec.709", "D65", "BT.1886"};

// Red runs fastest and blue slowest, the row order of a cube file. The three curves differ per
// channel, so the table is not an identity. For r=16, g=32, b=64 the inputs are 0.25, 0.5 and 1,
// and the row reads "0.500000 0.250000 0.750000".
std::string cube65()
{
    constexpr int n = 65;
    std::string text = "TITLE \"bench\"\nLUT_3D_SIZE 65\n";
    char row[96];
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                // The divisor is n - 1, so the last index lands exactly on 1.0. It is written out
                // here and the size is repeated in the header text, so changing n means changing
                // all three.
                const double x = r / 64.0, y = g / 64.0, z = b / 64.0;
                // All values stay within 0 to 1, so a row is always 27 characters with its newline
                // and fits the buffer easily. The returned length excludes the terminator, which
                // keeps NUL bytes out of the text.
                const int len = std::snprintf(row, sizeof row, "%.6f %.6f %.6f\n", std::sqrt(x), y * y, 0.5 * (y + z));
                text.append(row, static_cast<std::size_t>(len));
            }
        }
    }
    return text;
}

// The smallest allocator that serves the writers here: alloc() gives zero-filled CPU memory, and
// the aligned and pitched variants report NotImplemented. free() refuses too, because a block goes
// away through its own release(). A writer that starts to need one of the refused calls would make
// its benchmark report a failed write.
class Allocator final : public Platform::IMemoryAllocator {
public:
    // Deletes itself in release(), so it must be created with new and not be touched afterwards.
    // The vector is never resized after construction, so pointers from data() stay valid for the
    // block's whole life.
    class Block final : public Platform::IMemoryBlock {
    public:
        explicit Block(std::uint64_t size) : bytes(size) {}
        void release() override { delete this; }
        Types::UUID interfaceId() const override { return {}; }
        Types::UUID platformId() const override { return Platform::Cpu::platformId(); }
        std::uint64_t size() const override { return bytes.size(); }
        void* data() override { return bytes.data(); }
        const void* data() const override { return bytes.data(); }
        void* nativeHandle(const Types::UUID&) const override { return nullptr; }
        std::vector<std::uint8_t> bytes;
    };
    // Does nothing because the allocator lives on the benchmark's stack; deleting it here would
    // free memory that did not come from the heap.
    void release() override {}
    Types::UUID interfaceId() const override { return {}; }
    Types::UUID platformId() const override { return Platform::Cpu::platformId(); }
    Result alloc(std::uint64_t size, SharedPtr<Platform::IMemoryBlock>& block) override
    {
        block = SharedPtr<Platform::IMemoryBlock>(new Block(size));
        return Result::success();
    }
    Result allocAligned(std::uint64_t, std::uint64_t, SharedPtr<Platform::IMemoryBlock>&) override { return no(); }
    Result allocPitched(std::uint64_t, std::uint64_t, std::uint64_t&, SharedPtr<Platform::IMemoryBlock>&) override { return no(); }
    Result allocPitchedWithOffset(std::uint64_t, std::uint64_t, std::uint64_t&, std::uint64_t&,
                                  SharedPtr<Platform::IMemoryBlock>&) override
    {
        return no();
    }
    Result free(SharedPtr<Platform::IMemoryBlock>) override { return no(); }
    Result releaseCache() override { return Result::success(); }

private:
    static Result no() { return Result(ErrorCode::NotImplemented, "Not implemented"); }
};

void ParseCube65(benchmark::State& state)
{
    const std::string text = cube65();
    for (auto _ : state) {
        // Declared inside the loop so that every iteration parses into an empty pointer and also
        // pays for tearing down the tree it built.
        SharedPtr<Metadata::IMetaElement> look;
        if (!Look::IO::parseAdobeCube(text.data(), text.size(), kTonra4, kRec709, look)) {
            state.SkipWithError("parse failed");
        }
        benchmark::DoNotOptimize(look.get());
    }
    // Total input bytes over all iterations, from which the library reports bytes per second;
    // OcioLoadCube65 counts the same text, so the two rates can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseCube65)->Unit(benchmark::kMillisecond);

// FileTransform takes a path rather than a buffer, so the cube is first put in the temporary
// directory, and the measured time includes opening and reading that file.
void OcioLoadCube65(benchmark::State& state)
{
    const std::string text = cube65();
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "dalv_bench_65.cube";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the first load. Binary mode keeps the newlines unchanged, so the file has exactly
    // text.size() bytes.
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    OCIO::ConstConfigRcPtr config = OCIO::Config::CreateRaw();
    for (auto _ : state) {
        // Without this, iterations after the first could be answered from OpenColorIO's caches and
        // would no longer measure a load.
        OCIO::ClearAllCaches();
        OCIO::FileTransformRcPtr file = OCIO::FileTransform::Create();
        file->setSrc(path.c_str());
        file->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
        OCIO::ConstProcessorRcPtr processor = config->getProcessor(file);
        benchmark::DoNotOptimize(processor.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    std::filesystem::remove(path);
}
BENCHMARK(OcioLoadCube65)->Unit(benchmark::kMillisecond);

// Source and target are both Tonra4, unlike in ParseCube65, so the look's output is still in log
// and BurnAndResampleFor709 has a real conversion to Rec.709 left to burn in.
SharedPtr<Metadata::IMetaElement> parsed65()
{
    const std::string text = cube65();
    SharedPtr<Metadata::IMetaElement> look;
    Look::IO::parseAdobeCube(text.data(), text.size(), kTonra4, kTonra4, look);
    return look;
}

void WriteCube65(benchmark::State& state)
{
    SharedPtr<Metadata::IMetaElement> look = parsed65();
    for (auto _ : state) {
        // Declared before the block, so the block is destroyed first and never outlives the
        // allocator it came from.
        Allocator allocator;
        SharedPtr<Platform::IMemoryBlock> block;
        if (!Look::IO::createAdobeCube(*look, allocator, block)) {
            state.SkipWithError("write failed");
        }
        benchmark::DoNotOptimize(block.get());
    }
}
BENCHMARK(WriteCube65)->Unit(benchmark::kMillisecond);

// A Tonra4 look [CDL, 65-point LUT] burned into one LUT for Rec.709 and resampled to 33.
void BurnAndResampleFor709(benchmark::State& state)
{
    SharedPtr<Metadata::IMetaElement> look = parsed65();
    // A raw pointer into the tree that look owns, so look has to stay alive while it is used. The
    // parsed cube's LUT is the first entry of this list.
    Metadata::IMetaElement* list = look->findSubElement(Look::Elements::operatorList(), 0);
    SharedPtr<Metadata::IMetaElement> lut = list->subElementAt(0)->clone();
    SharedPtr<Metadata::IMetaElement> withCdl = Metadata::makeMetaElement(look->tag());
    Metadata::IMetaElement* ops = withCdl->createSubElement(Look::Elements::operatorList());
    Metadata::IMetaElement* cdl = ops->createSubElement(Look::Elements::cdl());
    // Only slope and saturation alter the picture; offset 0 and power 1 are neutral. An input of
    // 0.5 on all channels becomes 0.55, 0.5 and 0.45 before saturation is applied.
    const float slope[3] = {1.1f, 1.0f, 0.9f}, zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    const auto set = [](Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v) {
        e.setProperty(name, std::strlen(name), std::move(v));
    };
    set(*cdl->createSubElement(Look::Elements::satNode()), Look::Properties::cdlSaturation(), Metadata::makePropertyValue(0.9f));
    Metadata::IMetaElement* sop = cdl->createSubElement(Look::Elements::sopNode());
    set(*sop, Look::Properties::cdlSlope(), Metadata::makePropertyValue(Types::FloatArray(slope, 3)));
    set(*sop, Look::Properties::cdlOffset(), Metadata::makePropertyValue(Types::FloatArray(zero, 3)));
    set(*sop, Look::Properties::cdlPower(), Metadata::makePropertyValue(Types::FloatArray(one, 3)));
    // Appended after the CDL was created, which gives the list the order CDL, then LUT. It is a
    // clone, so the parsed look keeps its own LUT.
    ops->appendSubElement(lut);
    withCdl->appendSubElement(look->findSubElement(Look::Elements::sourceColorSpace(), 0)->clone());
    withCdl->appendSubElement(look->findSubElement(Look::Elements::targetColorSpace(), 0)->clone());
    for (auto _ : state) {
        SharedPtr<Metadata::IMetaElement> burned, converted, resampled;
        // Each step feeds the next, and the || stops at the first failure, so a result that was
        // not produced is never dereferenced. The last step takes a bare LUT element rather than a
        // look, and relies on the converted look having its LUT first in the operator list. Going
        // from 65 to 33 points halves the grid: new point i sits at i/32, which is old point 2i.
        if (!Look::Manipulator::burnCdlInto3dLut(*withCdl, burned) ||
            !Look::Manipulator::burnColorSpaceConversionInto3dLut(*burned, kRec709, converted) ||
            !Look::Manipulator::resampleLut3d(*converted->findSubElement(Look::Elements::operatorList(), 0)->subElementAt(0),
                                              33, resampled)) {
            state.SkipWithError("burning failed");
        }
        benchmark::DoNotOptimize(resampled.get());
    }
}
BENCHMARK(BurnAndResampleFor709)->Unit(benchmark::kMillisecond);

const Look::ColorSpaceRef kTonra3{"Gamvo3", "D65", "Tonra3"};

void setProperty(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v)
{
    e.setProperty(name, std::strlen(name), std::move(v));
}

// Serves both the source and target elements of a look and the space inside a colour space
// transform, since all of them use the same three structural properties.
void setSpace(Metadata::IMetaElement& e, const Look::ColorSpaceRef& space)
{
    namespace S = Metadata::Structural;
    setProperty(e, S::Properties::colorPrimaries(), Metadata::makePropertyValue(space.primaries));
    setProperty(e, S::Properties::whitePoint(), Metadata::makePropertyValue(space.whitePoint));
    setProperty(e, S::Properties::transferCurve(), Metadata::makePropertyValue(space.transferCurve));
}

// A Tonra3 look for Rec.709: a CDL, a 17-point creative LUT that ends in the log codes and the
// conversion to the display after it, as the colour panel exports it.
SharedPtr<Metadata::IMetaElement> tonra3LogLook()
{
    SharedPtr<Metadata::IMetaElement> look = Metadata::makeMetaElement(Look::Elements::lookDescriptor());
    Metadata::IMetaElement* ops = look->createSubElement(Look::Elements::operatorList());
    Metadata::IMetaElement* cdl = ops->createSubElement(Look::Elements::cdl());
    const float slope[3] = {1.02f, 1.0f, 0.98f}, zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    setProperty(*cdl->createSubElement(Look::Elements::satNode()), Look::Properties::cdlSaturation(),
                Metadata::makePropertyValue(1.0f));
    Metadata::IMetaElement* sop = cdl->createSubElement(Look::Elements::sopNode());
    setProperty(*sop, Look::Properties::cdlSlope(), Metadata::makePropertyValue(Types::FloatArray(slope, 3)));
    setProperty(*sop, Look::Properties::cdlOffset(), Metadata::makePropertyValue(Types::FloatArray(zero, 3)));
    setProperty(*sop, Look::Properties::cdlPower(), Metadata::makePropertyValue(Types::FloatArray(one, 3)));
    // Unsigned 32-bit on purpose: the same constant is passed to makePropertyValue for the mesh
    // points, where its type selects the kind of property value. The scaling factor below is
    // spelled with its type for the same reason.
    constexpr std::uint32_t n = 17;
    const double gain[3] = {0.97, 1.0, 0.95}, lift[3] = {0.03, 0.0, 0.0};
    std::vector<std::uint16_t> data;
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                const double x[3] = {double(r) / (n - 1), double(g) / (n - 1), double(b) / (n - 1)};
                for (int c = 0; c < 3; ++c) {
                    // Stored as interleaved RGB triples, 17 x 17 x 17 x 3 = 14739 values. The
                    // clamp keeps the product within 16 bits, and 65535 must match the scaling
                    // factor set below. Red at r=8 gives 0.97 x 0.5 + 0.03 = 0.515, stored as
                    // 33751; blue tops out at 0.95, stored as 62258.
                    data.push_back(static_cast<std::uint16_t>(std::lround(std::clamp(gain[c] * x[c] + lift[c], 0.0, 1.0) * 65535)));
                }
            }
        }
    }
    Metadata::IMetaElement* lut = ops->createSubElement(Look::Elements::lut3d());
    setProperty(*lut, Look::Properties::meshPoints(), Metadata::makePropertyValue(n));
    setProperty(*lut, Look::Properties::scalingFactor(), Metadata::makePropertyValue(std::uint32_t{65535}));
    setProperty(*lut, Look::Properties::data(), Metadata::makePropertyValue(Types::UInt16Array(data.data(), data.size())));
    setProperty(*lut, Look::Properties::lutFileName(), Metadata::makePropertyValue("T3Log.cube"));
    // Created last, so it follows the CDL and the LUT in the operator list. Its space is the same
    // Rec.709 that the look names as its target, which keeps the two consistent.
    setSpace(*ops->createSubElement(Look::Elements::colorSpaceTransform())->createSubElement(Look::Elements::ulvoColorSpace()),
             kRec709);
    setSpace(*look->createSubElement(Look::Elements::sourceColorSpace()), kTonra3);
    setSpace(*look->createSubElement(Look::Elements::targetColorSpace()), kRec709);
    return look;
}

// Copies the bytes so that they outlive the block. The braces pick the vector's iterator-range
// constructor, because pointers cannot be list elements of a byte vector; a block of size 0 gives
// an empty vector.
std::vector<std::uint8_t> bytesOf(const Platform::IMemoryBlock& block)
{
    const auto* p = static_cast<const std::uint8_t*>(block.data());
    return {p, p + block.size()};
}

// The export of that look: the LUT resampled to 129 points with the display conversion burnt in.
void WriteBurntZorv129(benchmark::State& state)
{
    SharedPtr<Metadata::IMetaElement> look = tonra3LogLook();
    std::size_t size = 0;
    for (auto _ : state) {
        Allocator allocator;
        SharedPtr<Platform::IMemoryBlock> block;
        // The grid size is not an argument here; the writer settles it from the look, so the
        // look's contents decide how much work is measured.
        if (!Look::IO::createQvk2Look(*look, allocator, block)) {
            state.SkipWithError("write failed");
            break;
        }
        size = block->size();
        benchmark::DoNotOptimize(block.get());
    }
    // In units of a million bytes, taken from the last successful write; it stays 0 if the first
    // write fails.
    state.counters["file_MB"] = double(size) / 1e6;
}
BENCHMARK(WriteBurntZorv129)->Unit(benchmark::kMillisecond);

// The bytes of the burnt Zorv; empty, with the benchmark skipped, when it cannot be written.
std::vector<std::uint8_t> burntZorvBytes(benchmark::State& state)
{
    Allocator allocator;
    SharedPtr<Platform::IMemoryBlock> block;
    // The look is a temporary that lives until this call has returned, which is long enough
    // because only the block is used afterwards.
    if (!Look::IO::createQvk2Look(*tonra3LogLook(), allocator, block)) {
        state.SkipWithError("write failed");
        return {};
    }
    return bytesOf(*block);
}

void ReadBurntZorv129(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = burntZorvBytes(state);
    // An empty vector means burntZorvBytes() has already marked the benchmark as skipped, so
    // returning without entering the loop is enough.
    if (file.empty())
        return;
    for (auto _ : state) {
        SharedPtr<Metadata::IMetaElement> back;
        if (!Look::IO::parseQvk2Look(file.data(), file.size(), back)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(back.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(ReadBurntZorv129)->Unit(benchmark::kMillisecond);

// The reference: a fresh copy of the file's bytes, as the reader's caller makes from disk.
void CopyBurntZorv129(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = burntZorvBytes(state);
    if (file.empty())
        return;
    for (auto _ : state) {
        // Allocation, copy and release all fall inside the iteration, giving a memory-speed
        // yardstick for ReadBurntZorv129 over the same number of bytes.
        std::vector<std::uint8_t> copy(file.begin(), file.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(CopyBurntZorv129)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main(), so it has to stand outside the unnamed namespace. The BENCHMARK lines above
// register themselves during static initialisation, before main() runs them.
BENCHMARK_MAIN();
