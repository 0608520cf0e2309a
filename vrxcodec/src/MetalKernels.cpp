// Both kernels decode whole plane rows with the CPU decoder's group and layout code, so that the
// two paths write identical bytes. They read only inside the frame: its size is bound at index 3,
// row ends come from the chunk word in front of each row start, and parameter entries are checked.
#include "MetalKernels.h"

#include "ImageType.h"
#include "Metal/Library.h"
#include "RowDecoder.h"

#include <mutex>

namespace vrx {

namespace {

constexpr char kBlob[] = "DALVMETALLIB 1\n"
                         "library tarsel_vrx\n"
                         "kernel decode_vrx_row_complete_shuffle_packing\n"
                         "kernel decode_vrx_row_complete_2plane_packing\n"
                         "constant 0 planeW ushort\n"
                         "constant 1 planeH ushort\n"
                         "constant 2 outputType ushort\n"
                         "constant 3 swapPairs bool\n"
                         "constant 4 groupsW ushort\n"
                         "constant 5 sampleSize ushort\n"
                         "constant 6 packingSize ushort\n"
                         "constant 7 lastGroupSizeMinus1 ushort\n";

// What one kernel invocation reads and writes, checked once.
struct KernelFrame {
    const uint8_t* frame = nullptr;
    uint64_t frameSize = 0;
    const uint32_t* params = nullptr;
    uint64_t paramCount = 0;
    uint8_t* out = nullptr;
    uint32_t w = 0, h = 0, depth = 0, type = 0;
    Layout layout = Layout::Words16;
    uint64_t rowLen = 0;

    bool load(const MTL::KernelInvocation& inv)
    {
        const MTL::FunctionConstantValues& c = *inv.constants;
        w = c.value(kConstPlaneW);
        h = c.value(kConstPlaneH);
        type = c.value(kConstOutputType);
        depth = c.value(kConstSampleSize);
        if (w == 0 || h == 0 || type >= kImageTypeCount || (depth != 12 && depth != 13))
            return false;
        if (c.value(kConstGroupsW) != (w + 15) / 16 || c.value(kConstPackingSize) != kImageTypes[type].bitsPerSample)
            return false;
        if (kImageTypes[type].needsWidthMultipleOf8 && w % 4 != 0)
            return false;
        layout = layoutFor(type, c.value(kConstSwapPairs) != 0);
        rowLen = rowBytes(type, w);
        const MTL::BoundBuffer& fs = inv.buffers[kBindFrameSize];
        if (fs.length < 8)
            return false;
        std::memcpy(&frameSize, fs.data, 8);
        const MTL::BoundBuffer& in = inv.buffers[kBindInput];
        frame = in.data;
        frameSize = std::min(frameSize, in.length);
        params = reinterpret_cast<const uint32_t*>(inv.buffers[kBindParameters].data);
        paramCount = inv.buffers[kBindParameters].length / 4;
        out = inv.buffers[kBindOutput].data;
        const uint64_t need = outputSize(type, 2 * w, 2 * h);
        return frame && params && out && paramCount >= uint64_t{4} * h && inv.buffers[kBindOutput].length >= need;
    }

    // Start and end of plane p's row k; (0, 0) for a missing or implausible entry.
    void row(uint32_t p, uint64_t k, uint64_t* start, uint64_t* end) const
    {
        uint32_t s;
        std::memcpy(&s, params + p * uint64_t{h} + k, 4);
        if (s < 8 || s > frameSize) {
            *start = *end = 0;
            return;
        }
        const uint8_t* word = frame + s - 8;
        *start = s;
        *end = s + (uint64_t{word[4]} << 16 | uint64_t{word[5]} << 8 | word[6]);
    }

    uint8_t* imageRow(uint64_t y) const { return out + rowOffset(type, w, y); }
};

// Four lanes a plane row, one plane each; after every group, lanes 0 and 2 take the samples of
// lanes 1 and 3 (the shuffle) and write the pairs of the even and the odd image row.
template <Layout L, class Groups>
void shuffleRow(const KernelFrame& f, uint64_t k)
{
    PlaneReader lane[4];
    for (uint32_t p = 0; p < 4; ++p) {
        uint64_t start, end;
        f.row(p, k, &start, &end);
        lane[p].begin(f.frame, f.frameSize, start, end);
    }
    uint8_t* even = f.imageRow(2 * k);
    uint8_t* odd = f.imageRow(2 * k + 1);
    const uint32_t groups = (f.w + 15) / 16;
    for (uint32_t g = 0; g < groups; ++g) {
        const unsigned n = std::min<uint32_t>(kGroupSamples, f.w - g * kGroupSamples);
        Groups::template decodePairs<L>(lane[0], lane[1], f.depth, even, f.rowLen, uint64_t{g} * kGroupSamples, n);
        Groups::template decodePairs<L>(lane[2], lane[3], f.depth, odd, f.rowLen, uint64_t{g} * kGroupSamples, n);
    }
}

template <class Groups>
void shuffleRowWith(const KernelFrame& f, uint64_t k)
{
    switch (f.layout) {
    case Layout::Packed12Msb:
        return shuffleRow<Layout::Packed12Msb, Groups>(f, k);
    case Layout::Packed12MsbTql0:
        return shuffleRow<Layout::Packed12MsbTql0, Groups>(f, k);
    case Layout::Packed12Lsb:
        return shuffleRow<Layout::Packed12Lsb, Groups>(f, k);
    case Layout::Packed13:
        return shuffleRow<Layout::Packed13, Groups>(f, k);
    case Layout::Words16:
        return shuffleRow<Layout::Words16, Groups>(f, k);
    case Layout::Words15:
        return shuffleRow<Layout::Words15, Groups>(f, k);
    case Layout::Words15Tql0:
        return shuffleRow<Layout::Words15Tql0, Groups>(f, k);
    }
}

void shuffleRowAs(const KernelFrame& f, uint64_t k)
{
    if (avx2GroupsAvailable())
        shuffleRowWith<Avx2Groups>(f, k);
    else
        shuffleRowWith<ScalarGroups>(f, k);
}

void shuffleKernel(const MTL::KernelInvocation& inv)
{
    KernelFrame f;
    if (!f.load(inv) || inv.threadsPerThreadgroup.width < 4)
        return;
    for (uint64_t j = 0; j < inv.threadsPerThreadgroup.height; ++j) {
        const uint64_t k = inv.threadgroupPosition.height * inv.threadsPerThreadgroupFull.height + j;
        if (k < f.h)
            shuffleRowAs(f, k);
    }
}

// Two lanes a plane row: lane t decodes planes 2t and 2t + 1 into image row 2k + t.
void twoPlaneKernel(const MTL::KernelInvocation& inv)
{
    KernelFrame f;
    if (!f.load(inv))
        return;
    const uint64_t lanes = std::min<uint64_t>(inv.threadsPerThreadgroup.width, 2);
    for (uint64_t j = 0; j < inv.threadsPerThreadgroup.height; ++j) {
        const uint64_t k = inv.threadgroupPosition.height * inv.threadsPerThreadgroupFull.height + j;
        if (k >= f.h)
            continue;
        for (uint32_t t = 0; t < lanes; ++t) {
            RowSource src;
            f.row(2 * t, k, &src.startA, &src.endA);
            f.row(2 * t + 1, k, &src.startB, &src.endB);
            decodeRowAs(f.layout, f.frame, f.frameSize, f.w, f.depth, src, f.imageRow(2 * k + t), f.rowLen);
        }
    }
}

} // namespace

const char* const kEmbeddedMetalLibrary = kBlob;
const uint64_t kEmbeddedMetalLibrarySize = sizeof kBlob - 1;

void registerMetalKernels()
{
    static std::once_flag once;
    std::call_once(once, [] {
        MTL::registerKernel(kMetalLibraryName, kShuffleKernel, shuffleKernel);
        MTL::registerKernel(kMetalLibraryName, kTwoPlaneKernel, twoPlaneKernel);
    });
}

} // namespace vrx
