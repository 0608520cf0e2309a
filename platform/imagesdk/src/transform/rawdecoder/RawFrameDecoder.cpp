/*
 * Decodes packed raw sensor frames into log-encoded float pictures and marks which pixels hold
 * clipped samples. For the demosaic methods, rows run through a per-band window of five mosaic
 * rows, then the demosaic (colour only), the camera matrix and the log curve; the 4 x 4 proxy sums
 * blocks and skips the window. Rows go out directly, through the texture stage, or into a whole
 * decoded picture that is resampled when the output size differs. The clip plane grows from a bit
 * grid of mosaic cells, which decode can fill as it goes if markClippedWhileDecoding was called
 * before it. Scratch bands, the decoded picture and the grid are members shared by these calls, so
 * calls on one decoder must not overlap, and a clip plane that uses decode's marks must be asked
 * for the same frame.
 */
#include "transform/rawdecoder/RawFrameDecoder.h"

#include "UlvoImageSdk/ClipPlane.h"
#include "core/PixelLoopClones.h"
#include "transform/decoder/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <DalvCpus/InstructionSets.h>
#include <immintrin.h>
#endif

namespace UlvoImageSdk::Transform::detail {

namespace {

// Tiles of rows: enough for every thread to take several (a loaded machine evens out), few
// enough that priming each tile's five-row window stays a small share of the work.
constexpr std::uint32_t kMinTileRows = 16;
// decode divides the rows by four tiles a thread and clamps the result to these limits: 2160 rows
// on 16 threads give tiles of 33 rows, on 4 threads 135 is cut to 64.
constexpr std::uint32_t kMaxTileRows = 64;
constexpr std::uint32_t kTilesPerThread = 4;

// Every value but Tonra3 selects the Tonra4 curve, so a new enum value needs its own branch here.
Colour::LogCurve logCurveOf(Colour::Curve curve)
{
    return curve == Colour::Curve::Tonra3 ? Colour::kTonra3 : Colour::kTonra4;
}

// Two bands a thread but no more bands than rows: 1080 rows on 8 threads give 16. The result is at
// least 1 even for no rows or no threads, so callers can divide by it.
std::uint32_t bandsFor(const Threading::detail::TaskExecutor& executor, std::uint32_t rows)
{
    return std::max<std::uint32_t>(1, std::min<std::uint32_t>(rows, 2 * std::max<std::uint32_t>(1, executor.threadCount())));
}

// The clip grids' rows: one bit a cell, 64 cells a word.
std::uint32_t cellWords(std::uint32_t cells)
{
    // Rounds up, so 100 cells take 2 words and 0 cells take none. Each grid row starts on a word
    // of its own, which lets threads write different rows without sharing a word.
    return (cells + 63) / 64;
}

// The low n bits of a word (n 1 .. 64).
std::uint64_t lowBits(std::uint32_t n)
{
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for a full word. For n =
    // 3 the result is binary 111.
    return n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
}

#if defined(__x86_64__)
// markCells' whole words, 32 samples a step; white at most 0xFFFF. Returns the words done.
[[gnu::target("avx2")]] std::uint32_t markCellsAvx2(
    const std::uint16_t* __restrict src, std::uint32_t n, std::uint32_t white, std::uint64_t* __restrict words)
{
    // The cast keeps the 16 bits as they are, and the unsigned subtraction below reads them as
    // unsigned, so a white above 0x7FFF still compares correctly.
    const __m256i level = _mm256_set1_epi16(static_cast<short>(white));
    const __m256i zero = _mm256_setzero_si256();
    std::uint32_t w = 0;
    // Full words of 64 samples only; the caller's scalar loop takes the n % 64 samples left over.
    for (; w < n / 64; ++w) {
        std::uint64_t bits = 0;
        for (std::uint32_t k = 0; k < 64; k += 32) {
            const std::uint16_t* at = src + std::size_t(64) * w + k;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
            const __m256i ca = _mm256_cmpeq_epi16(_mm256_subs_epu16(level, a), zero);
            const __m256i cb = _mm256_cmpeq_epi16(_mm256_subs_epu16(level, b), zero);
            // The pack works within 128-bit halves (samples 0-7, 16-23, 8-15, 24-31): the quarters put in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(ca, cb), 0xD8);
            // The mask comes back as a signed int with sample 31 in its top bit. Going through
            // uint32 first keeps that bit from being sign-extended over bits 32 to 63.
            bits |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(packed))) << k;
        }
        words[w] = bits;
    }
    return w;
}
#endif

// A bit for each of src[0, n) at or above white, into cellWords(n) words (bits past n clear).
void markCells(const std::uint16_t* __restrict src, std::uint32_t n, std::uint32_t white, std::uint64_t* __restrict words)
{
    // The word index runs on through all the loops, each starting where the one before stopped.
    // With n = 200 the vector code makes 3 words (192 samples) and the scalar loop makes the last
    // word from 8 samples.
    std::uint32_t w = 0;
#if defined(__x86_64__)
    // A white above 0xFFFF does not fit a 16-bit lane and would be cut to a lower level. Such a
    // white goes to the scalar loop, which compares in 32 bits and finds no sample that reaches
    // it.
    if (white <= 0xFFFF && DalvCpus::hasAvx2()) {
        w = markCellsAvx2(src, n, white, words);
    }
#endif
#if defined(__SSE2__)
    if (white <= 0xFFFF) {
        const __m128i level = _mm_set1_epi16(static_cast<short>(white));
        const __m128i zero = _mm_setzero_si128();
        for (; w < n / 64; ++w) {
            std::uint64_t bits = 0;
            for (std::uint32_t k = 0; k < 64; k += 16) {
                const std::uint16_t* at = src + std::size_t(64) * w + k;
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
                // white - v saturates to 0 exactly where v >= white.
                const __m128i ca = _mm_cmpeq_epi16(_mm_subs_epu16(level, a), zero);
                const __m128i cb = _mm_cmpeq_epi16(_mm_subs_epu16(level, b), zero);
                // The compare gives 0xFFFF or 0, which the signed pack turns into 0xFF or 0, so
                // the byte mask holds one bit a sample in sample order.
                bits |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_packs_epi16(ca, cb)))) << k;
            }
            words[w] = bits;
        }
    }
#endif
    for (; w < cellWords(n); ++w) {
        // The last word may be short; bits from count up stay 0, which cellsAcross relies on.
        const std::uint32_t count = std::min<std::uint32_t>(64, n - 64 * w);
        std::uint64_t bits = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            bits |= std::uint64_t(src[std::size_t(64) * w + k] >= white) << k;
        }
        words[w] = bits;
    }
}

bool cellAt(const std::uint64_t* row, std::uint32_t x)
{
    return ((row[x / 64] >> (x % 64)) & 1) != 0;
}

// Whether a cell of [first, end) is set.
bool anyCell(const std::uint64_t* row, std::uint32_t first, std::uint32_t end)
{
    while (first < end) {
        const std::uint32_t w = first / 64, bit = first % 64;
        // The step ends at the word's end or at the range's end, whichever comes first, so each
        // test stays inside one word. The range [60, 70) is tested as bits 60 to 63 of word 0,
        // then bits 0 to 5 of word 1.
        const std::uint32_t count = std::min(64 - bit, end - first);
        if (((row[w] >> bit) & lowBits(count)) != 0) {
            return true;
        }
        first += count;
    }
    return false;
}

// The OR of the grid rows [first, end) (rowWords apart) over their first n cells, into cellWords(n) words.
void cellsDown(const std::uint64_t* grid, std::uint32_t rowWords, std::uint32_t first, std::uint32_t end,
               std::uint32_t n, std::uint64_t* __restrict out)
{
    const std::uint32_t words = cellWords(n);
    // An empty row range leaves the output clear.
    std::fill(out, out + words, std::uint64_t(0));
    for (std::uint32_t y = first; y < end; ++y) {
        const std::uint64_t* __restrict row = grid + std::size_t(y) * rowWords;
        for (std::uint32_t w = 0; w < words; ++w) {
            out[w] |= row[w];
        }
    }
    if (words != 0) {
        // Grid rows may have set cells past n. They are cleared here because cellsAcross would
        // otherwise shift cell n into cell n - 1.
        out[words - 1] &= lowBits(n - 64 * (words - 1));
    }
}

// Each of n cells ORed with the two beside it, cut at the row's ends (in: bits past n clear).
void cellsAcross(const std::uint64_t* __restrict in, std::uint32_t n, std::uint64_t* __restrict out)
{
    const std::uint32_t words = cellWords(n);
    for (std::uint32_t w = 0; w < words; ++w) {
        // The carries over the word borders: cell 64 sees cell 63 through before, and cell 63 sees
        // cell 64 through after. At the row's ends there is no word to read and the carry is 0.
        const std::uint64_t before = w > 0 ? in[w - 1] >> 63 : 0;
        const std::uint64_t after = w + 1 < words ? in[w + 1] << 63 : 0;
        out[w] = in[w] | (in[w] << 1) | before | (in[w] >> 1) | after;
    }
    if (words != 0) {
        // The left shift can set the bit just past the row: with n = 70, cell 69 also sets bit 70,
        // which is dropped here.
        out[words - 1] &= lowBits(n - 64 * (words - 1));
    }
}

// n cells as one byte each (0 or 1).
void cellBytes(const std::uint64_t* row, std::uint32_t n, std::uint8_t* __restrict out)
{
    for (std::uint32_t x = 0; x < n; ++x) {
        out[x] = std::uint8_t((row[x / 64] >> (x % 64)) & 1);
    }
}

// Row-pair interleaving of a demosaiced row's planes into RGB, columns mirrored when reverse.
// On x86-64 four pairs at a time: even and odd zipped per colour, then three colours woven.
void interleavePlanes(const float* const* planes, std::uint32_t pairs, float* __restrict dst, bool reverse)
{
    // The planes come as even and odd columns of red, then green, then blue, the order in which
    // colourPlanes lays them out.
    const float* __restrict re = planes[0];
    const float* __restrict ro = planes[1];
    const float* __restrict ge = planes[2];
    const float* __restrict go = planes[3];
    const float* __restrict be = planes[4];
    const float* __restrict bo = planes[5];
    std::uint32_t i = 0;
    if (!reverse) {
#if defined(__SSE2__)
        // Takes four pixels, r0 to r3 with their greens and blues, and writes twelve floats. The
        // three stores hold r0 g0 b0 r1, then g1 b1 r2 g2, then b2 r3 g3 b3.
        const auto weave = [](__m128 r, __m128 g, __m128 b, float* o) {
            const __m128 rg = _mm_unpacklo_ps(r, g), rgHigh = _mm_unpackhi_ps(r, g);
            const __m128 br = _mm_unpacklo_ps(b, r), brHigh = _mm_unpackhi_ps(b, r);
            const __m128 gb = _mm_unpacklo_ps(g, b), gbHigh = _mm_unpackhi_ps(g, b);
            _mm_storeu_ps(o, _mm_shuffle_ps(rg, br, _MM_SHUFFLE(3, 0, 1, 0)));
            _mm_storeu_ps(o + 4, _mm_shuffle_ps(gb, rgHigh, _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_storeu_ps(o + 8, _mm_shuffle_ps(brHigh, gbHigh, _MM_SHUFFLE(3, 2, 3, 0)));
        };
        for (; i + 4 <= pairs; i += 4) {
            const __m128 r0 = _mm_loadu_ps(re + i), r1 = _mm_loadu_ps(ro + i);
            const __m128 g0 = _mm_loadu_ps(ge + i), g1 = _mm_loadu_ps(go + i);
            const __m128 b0 = _mm_loadu_ps(be + i), b1 = _mm_loadu_ps(bo + i);
            float* o = dst + 6 * std::size_t(i);
            // Zipping the low halves of even and odd gives columns 0 to 3 of the group, the high
            // halves columns 4 to 7. One step therefore writes 24 floats, and the second weave
            // starts 12 floats on.
            weave(_mm_unpacklo_ps(r0, r1), _mm_unpacklo_ps(g0, g1), _mm_unpacklo_ps(b0, b1), o);
            weave(_mm_unpackhi_ps(r0, r1), _mm_unpackhi_ps(g0, g1), _mm_unpackhi_ps(b0, b1), o + 12);
        }
#endif
        for (; i < pairs; ++i) {
            float* o = dst + 6 * std::size_t(i);
            o[0] = re[i];
            o[1] = ge[i];
            o[2] = be[i];
            o[3] = ro[i];
            o[4] = go[i];
            o[5] = bo[i];
        }
        return;
    }
    for (; i < pairs; ++i) {
        // Pair 0 lands at the row's end with its odd column first. With 4 pairs it fills floats 18
        // to 23, the odd pixel at 18 and the even one at 21.
        float* o = dst + 6 * std::size_t(pairs - 1 - i);
        o[0] = ro[i];
        o[1] = go[i];
        o[2] = bo[i];
        o[3] = re[i];
        o[4] = ge[i];
        o[5] = be[i];
    }
}

// The camera matrix over both parities' planes, in place.
ULVO_PIXEL_LOOP_CLONES
void applyMatrix(float* __restrict r, float* __restrict g, float* __restrict b, std::uint32_t n, const float* matrix)
{
    const float m0 = matrix[0], m1 = matrix[1], m2 = matrix[2], m3 = matrix[3], m4 = matrix[4], m5 = matrix[5],
                m6 = matrix[6], m7 = matrix[7], m8 = matrix[8];
    for (std::uint32_t i = 0; i < n; ++i) {
        // All three inputs are read before the first store, because the results overwrite them and
        // each output needs all three.
        const float x = r[i], y = g[i], z = b[i];
        r[i] = m0 * x + m1 * y + m2 * z;
        g[i] = m3 * x + m4 * y + m5 * z;
        b[i] = m6 * x + m7 * y + m8 * z;
    }
}

// A stored row's samples times their column's gain, split by column parity; on x86-64 four
// pairs at a time (the low and high halves of each pair's 32 bits).
void scaleSplit(const std::uint16_t* __restrict src, std::uint32_t pairs, float evenScale, float oddScale,
                float* __restrict even, float* __restrict odd)
{
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Each 32-bit lane holds one pair on this little-endian platform: the even column in the low
    // 16 bits, the odd column in the high 16.
    const __m128i low = _mm_set1_epi32(0xFFFF);
    const __m128 es = _mm_set1_ps(evenScale), os = _mm_set1_ps(oddScale);
    for (; i + 4 <= pairs; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * std::size_t(i)));
        _mm_storeu_ps(even + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(v, low)), es));
        // A logical shift brings in zeros, so an odd sample of 0x8000 or more stays positive in
        // the signed conversion to float.
        _mm_storeu_ps(odd + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(v, 16)), os));
    }
#endif
    for (; i < pairs; ++i) {
        even[i] = float(src[2 * i]) * evenScale;
        odd[i] = float(src[2 * i + 1]) * oddScale;
    }
}

} // namespace

// Puts the exposure in one place only. A mono frame carries it in scale and keeps the gains and
// matrix at their initial values; a colour frame carries it in the matrix. An exposure index of
// twice the reference doubles the linear values.
RawFrameColour rawFrameColour(const RawDecodeSetup& s, double kelvin, double tint, double exposureIndex)
{
    RawFrameColour c;
    const double exposure = Colour::kRawSceneScale * exposureIndex / Colour::kReferenceExposureIndex;
    c.scale = static_cast<float>(exposure);
    if (s.mono) {
        return c;
    }
    const Colour::WhiteBalance wb = Colour::whiteBalance(s.generation, kelvin, tint, s.gamut);
    for (int i = 0; i < 3; ++i) {
        c.gains[i] = static_cast<float>(wb.gains[i]);
    }
    for (int i = 0; i < 9; ++i) {
        // The exposure is a common factor of all nine coefficients, so the matrix pass applies it
        // at no extra cost.
        c.matrix[i] = static_cast<float>(wb.toGamut.m[i] * exposure);
    }
    // The matrix already holds the exposure; leaving it here as well would let it be applied
    // twice.
    c.scale = 1.0f;
    return c;
}

// Fixes the sizes used by all later calls; prepare allocates scratch from them the first time it
// is needed.
RawFrameDecoder::RawFrameDecoder(RawDecodeSetup setup) : mSetup(std::move(setup))
{
    const Colour::LogCurve curve = logCurveOf(mSetup.curve);
    mEncoder = Colour::LogEncoder(curve);
    // Proxy rows are summed straight from stored samples, so the binning does not shrink the
    // mosaic size for them.
    const std::uint32_t b = mSetup.method == DemosaicMethod::Proxy4x4 ? 1 : mSetup.binning;
    // Rounded down to an even size so that the mosaic holds whole 2 x 2 colour groups and every
    // row splits into pairs. A crop width of 4099 at binning 2 gives 2049, then 2048.
    mMosaicWidth = (mSetup.crop.width / b) & ~1u;
    mMosaicHeight = (mSetup.crop.height / b) & ~1u;
    if (mSetup.texture.active()) {
        mTexture.emplace(mSetup.texture, mSetup.decodedWidth, mSetup.decodedHeight, channels());
    }
}

// Takes a free scratch slot for one tile and gives it back at the end.
class RawFrameDecoder::SlotLease {
public:
    explicit SlotLease(RawFrameDecoder& decoder) : mDecoder(decoder)
    {
        std::lock_guard lock(decoder.mSlotMutex);
        // decode prepares as many slots as tiles can run at once, so an empty list means that this
        // bound no longer holds. Throwing keeps two tiles from writing into one band.
        if (decoder.mFreeSlots.empty()) {
            throw std::logic_error("more tiles running than scratch slots");
        }
        mIndex = decoder.mFreeSlots.back();
        decoder.mFreeSlots.pop_back();
    }
    ~SlotLease()
    {
        std::lock_guard lock(mDecoder.mSlotMutex);
        mDecoder.mFreeSlots.push_back(mIndex); // within the reserved capacity
    }
    SlotLease(const SlotLease&) = delete;
    SlotLease& operator=(const SlotLease&) = delete;
    Band& band() const { return mDecoder.mBands[mIndex]; }

private:
    RawFrameDecoder& mDecoder;
    std::uint32_t mIndex = 0;
};

// Must run before any worker starts, since growing mBands moves the bands that workers hold
// references to. Bands are only added, so later decodes reuse the buffers of earlier ones.
void RawFrameDecoder::prepare(std::uint32_t slots)
{
    if (mBands.size() < slots) {
        const std::size_t pairs = mMosaicWidth / 2;
        mBands.resize(slots);
        for (Band& band : mBands) {
            band.unpacked.resize(mSetup.storedWidth + 8);
            // Five rows, each with an even and an odd half of pairs samples plus one sample of
            // margin on either side.
            band.window.resize(5 * 2 * (pairs + 2));
            // Six planes for colour: even and odd columns of three colours. A mono row uses the
            // first two.
            band.planes.resize(6 * pairs);
            band.rgb.resize(std::size_t(mSetup.decodedWidth) * 3 + 3);
            band.linear.resize(std::size_t(mSetup.decodedWidth) * 3);
        }
        // Room for every slot at once, so SlotLease's destructor can give one back without
        // allocating, which could throw.
        mFreeSlots.reserve(mBands.size());
    }
    // The list is rebuilt with every band, including those left from a decode that needed more
    // slots.
    mFreeSlots.clear();
    for (std::uint32_t i = 0; i < mBands.size(); ++i) {
        mFreeSlots.push_back(i);
    }
    const std::uint32_t channels = this->channels();
    const bool resample =
        mSetup.outputWidth != mSetup.decodedWidth || mSetup.outputHeight != mSetup.decodedHeight;
    const std::size_t decodedFloats = std::size_t(mSetup.decodedWidth) * mSetup.decodedHeight * channels;
    // The size follows from the setup alone, so a buffer that exists already has the right size.
    if (resample && mDecoded.empty()) {
        mDecoded.resize(decodedFloats);
    }
}

void RawFrameDecoder::unpackStored(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                   std::uint32_t storedRow) const
{
    unpackInto(band.unpacked.data(), frame, pitch, storedRow);
}

// Writes to nothing but the row it is given, so threads can call it at the same time with rows of
// their own.
void RawFrameDecoder::unpackInto(std::uint16_t* row, const std::uint8_t* frame, std::uint64_t pitch,
                                 std::uint32_t storedRow) const
{
    unpackRow(mSetup.packing, frame + storedRow * pitch, mSetup.storedWidth, row);
    // Masked pixels take the mean of their same-colour neighbours in the row.
    const auto& mask = mSetup.maskedPixels;
    // The mask must be sorted by stored row. The comparison looks at the row alone, so the search
    // lands on the row's first entry and the loop walks on until the row changes.
    auto it = std::lower_bound(mask.begin(), mask.end(), std::make_pair(storedRow, std::uint32_t(0)),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::uint32_t w = mSetup.storedWidth;
    for (; it != mask.end() && it->first == storedRow; ++it) {
        const std::uint32_t x = it->second;
        // Neighbours of the same colour are two columns away. At a row's end the one that exists
        // stands in for both: x = 0 uses column 2 twice, and the last column w - 1 uses w - 3
        // twice.
        const std::uint32_t left = x >= 2 ? x - 2 : x + 2;
        const std::uint32_t right = x + 2 < w ? x + 2 : left;
        // In a row too narrow to have such a neighbour the pixel keeps its stored value. The mean
        // rounds halves up: 100 and 103 give 102.
        if (left < w && right < w) {
            row[x] = static_cast<std::uint16_t>((std::uint32_t(row[left]) + row[right] + 1) / 2);
        }
    }
}

// Makes mosaic row r as floats with 1.0 at white before the gain, split into even and odd columns.
// The white balance goes in here, ahead of the demosaic; the matrix comes after it.
void RawFrameDecoder::mosaicRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                const RawFrameColour& colour, std::uint32_t r, float* even, float* odd) const
{
    const std::uint32_t b = mSetup.binning;
    const std::uint32_t py = r & 1;
    const std::uint32_t pairs = mMosaicWidth / 2;
    // A binned sample is the sum of b x b stored samples. At b = 2 four samples at white add up to
    // 4 * white, which this factor brings back to 1.
    const float norm = 1.0f / (mSetup.white * float(b * b));
    float scale[2];
    for (std::uint32_t px = 0; px < 2; ++px) {
        // The row's parity and the column's parity pick the colour and so its gain; mono has a
        // single channel and takes no gain.
        scale[px] = (mSetup.mono ? 1.0f : colour.gains[mSetup.phase.colour[py][px]]) * norm;
    }
    const std::uint16_t* row = band.unpacked.data();
    float* __restrict e = even;
    float* __restrict o = odd;
    if (b == 1) {
        unpackStored(band, frame, pitch, mSetup.crop.y + r);
        // Neighbouring tiles both unpack the rows near their common border. The exchange lets the
        // first of them make the row's marks and the others skip it, so no two threads write the
        // same words. Relaxed order is enough because the flag only chooses the writer.
        if (const ClipMarks* marks = mMarks.get(); marks && marks->cells && r < marks->rows
            && marks->rowDone[r].exchange(1, std::memory_order_relaxed) == 0) {
            // The clip plane's cells of the row while it is in the cache (as mosaicClip makes them).
            markCells(row + mSetup.crop.x, mMosaicWidth, marks->white,
                      marks->cells + std::size_t(r) * cellWords(mMosaicWidth));
        }
        scaleSplit(row + mSetup.crop.x, pairs, scale[0], scale[1], e, o);
    } else {
        std::fill(e, e + pairs, 0.0f);
        std::fill(o, o + pairs, 0.0f);
        for (std::uint32_t a = 0; a < b; ++a) {
            // Same-colour rows lie two apart, and a pair of mosaic rows covers 2 * b stored rows.
            // At b = 2, mosaic row 2 reads rows 4 and 6 of the crop, and row 3 reads rows 5 and 7.
            unpackStored(band, frame, pitch, mSetup.crop.y + b * (r - py) + py + 2 * a);
            const std::uint16_t* src = row + mSetup.crop.x;
            for (std::uint32_t i = 0; i < pairs; ++i) {
                // Columns follow the same pattern as the rows: at b = 2, pair 1 starts at column
                // 4, its even sample summing columns 4 and 6 and its odd one 5 and 7.
                const std::uint16_t* s = src + std::size_t(2) * b * i;
                std::uint32_t sum0 = 0, sum1 = 0;
                for (std::uint32_t k = 0; k < b; ++k) {
                    sum0 += s[2 * k];
                    sum1 += s[2 * k + 1];
                }
                e[i] += float(sum0);
                o[i] += float(sum1);
            }
        }
        for (std::uint32_t i = 0; i < pairs; ++i) {
            e[i] *= scale[0];
            o[i] *= scale[1];
        }
    }
    mirrorSplitMargins(even, odd, pairs);
}

// Turns one row of linear pixels into encoded output. linear is scratch of a full row; it must not
// overlap dst when reverse is set, since pixels are then copied out of it in the opposite order.
void RawFrameDecoder::encodeRow(const float* rgb, const RawFrameColour& c, float* linear, float* dst, bool reverse) const
{
    const std::uint32_t w = mSetup.decodedWidth;
    const std::uint32_t channels = this->channels();
    if (mSetup.mono) {
        for (std::uint32_t x = 0; x < w; ++x) {
            linear[x] = rgb[x] * c.scale;
        }
    } else {
        // The exposure is already in the matrix, so scale is not used for colour.
        const float* m = c.matrix.data();
        for (std::uint32_t x = 0; x < w; ++x) {
            const float r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
            linear[3 * x] = m[0] * r + m[1] * g + m[2] * b;
            linear[3 * x + 1] = m[3] * r + m[4] * g + m[5] * b;
            linear[3 * x + 2] = m[6] * r + m[7] * g + m[8] * b;
        }
    }
    if (!reverse) {
        mEncoder.encode(linear, dst, std::size_t(w) * channels);
        return;
    }
    mEncoder.encode(linear, linear, std::size_t(w) * channels);
    for (std::uint32_t x = 0; x < w; ++x) {
        // Whole pixels are moved, which mirrors the columns but keeps the channel order: in a row
        // of 4, pixel 0 goes to place 3.
        std::memcpy(dst + std::size_t(w - 1 - x) * channels, linear + std::size_t(x) * channels, channels * sizeof(float));
    }
}

void RawFrameDecoder::decodeRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                const RawFrameColour& colour, std::uint32_t y, float* dst, bool reverse) const
{
    const std::uint32_t pairs = mMosaicWidth / 2;
    if (!mSetup.mono) {
        const float* planes = colourPlanes(band, frame, pitch, colour, y);
        const float* ordered[6];
        for (std::size_t k = 0; k < 6; ++k) {
            ordered[k] = planes + k * pairs;
        }
        interleavePlanes(ordered, pairs, dst, reverse);
        return;
    }
    const SplitRow* rows = windowRows(band, frame, pitch, colour, y);
    // The mono row borrows the first two planes. They lie next to each other, so a single encode
    // over 2 * pairs covers both.
    float* e = band.planes.data();
    float* o = e + pairs;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        // The window holds rows y - 2 to y + 2, so index 2 is row y itself, the only one mono
        // needs.
        e[i] = rows[2].even[i] * colour.scale;
        o[i] = rows[2].odd[i] * colour.scale;
    }
    mEncoder.encode(e, e, 2 * std::size_t(pairs));
    for (std::uint32_t i = 0; i < pairs; ++i) {
        // Mirrored, the pair's odd column comes first. In a row 8 wide, pair 0 goes to columns 6
        // and 7, with the odd sample at 6.
        const std::size_t x = reverse ? mMosaicWidth - 2 - 2 * std::size_t(i) : 2 * std::size_t(i);
        dst[x] = reverse ? o[i] : e[i];
        dst[x + 1] = reverse ? e[i] : o[i];
    }
}

// Keeps the five rows in a ring keyed by row number modulo 5, so walking down the picture makes
// one new row a step. At y = 10 the ring holds rows 8 to 12; y = 11 needs row 13, which takes slot
// 3 from row 8.
const SplitRow* RawFrameDecoder::windowRows(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                            const RawFrameColour& colour, std::uint32_t y) const
{
    const std::uint32_t pairs = mMosaicWidth / 2;
    const std::size_t half = std::size_t(pairs) + 2;
    for (int k = 0; k < 5; ++k) {
        const std::uint32_t r = mirroredRow(std::int64_t(y) + k - 2, mMosaicHeight);
        const std::size_t slot = r % 5;
        // The + 1 skips the margin sample in front of the even half; the odd half starts half
        // floats further on and so has its own margin.
        float* even = band.window.data() + slot * 2 * half + 1;
        float* odd = even + half;
        // decode sets the slots to -1 before a band is used. That matches no row, so rows of an
        // earlier frame are not mistaken for this one's.
        if (band.windowRow[slot] != r) {
            mosaicRow(band, frame, pitch, colour, r, even, odd);
            band.windowRow[slot] = r;
        }
        // Filled on every call, because a slot's place in the window shifts with y and a mirrored
        // row can stand in two places.
        band.rows[k] = {even, odd};
    }
    return band.rows.data();
}

// The result points into the band's scratch and holds only until the band's next row. The texture
// stage and decodeRow both take their colour rows from here.
const float* RawFrameDecoder::colourPlanes(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                           const RawFrameColour& colour, std::uint32_t y) const
{
    const std::uint32_t pairs = mMosaicWidth / 2;
    const SplitRow* rows = windowRows(band, frame, pitch, colour, y);
    float* planes = band.planes.data();
    PlanarRow out{};
    for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < 2; ++p) {
            out.plane[c][p] = planes + std::size_t(2 * c + p) * pairs;
        }
    }
    // The two colours of this mosaic row, even column first.
    const std::uint8_t* colours = mSetup.phase.colour[y & 1];
    if (mSetup.method == DemosaicMethod::Bilinear) {
        demosaicBilinearRow(rows, pairs, colours, out);
    } else {
        demosaicMhcRow(rows, pairs, colours, mSetup.gains, out);
    }
    // Both parities' planes of a colour are adjacent: one pass over 2 * pairs.
    applyMatrix(out.plane[0][0], out.plane[1][0], out.plane[2][0], 2 * pairs, colour.matrix.data());
    // The six planes form one block of 6 * pairs floats, encoded in place.
    mEncoder.encode(planes, planes, 6 * std::size_t(pairs));
    return planes;
}

// Leaves one linear pixel for each 4 x 4 block in band.rgb, with no window and no demosaic.
// encodeRow must follow to apply the matrix or mono scale and the curve.
void RawFrameDecoder::proxyRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                               const RawFrameColour& colour, std::uint32_t y) const
{
    const std::uint32_t w = mSetup.decodedWidth;
    float* rgb = band.rgb.data();
    const std::uint32_t channels = this->channels();
    std::fill(rgb, rgb + std::size_t(w) * channels, 0.0f);
    for (std::uint32_t j = 0; j < 4; ++j) {
        unpackStored(band, frame, pitch, mSetup.crop.y + 4 * y + j);
        const std::uint16_t* src = band.unpacked.data() + mSetup.crop.x;
        if (mSetup.mono) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint16_t* s = src + 4 * x;
                rgb[x] += float(std::uint32_t(s[0]) + s[1] + s[2] + s[3]);
            }
            continue;
        }
        // Blocks start at a multiple of 4 rows from the crop, so the row's parity within the block
        // is also its parity in the mosaic.
        const std::uint8_t* colours = mSetup.phase.colour[j & 1];
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint16_t* s = src + 4 * x;
            float* o = rgb + 3 * x;
            // Columns 0 and 2 share one colour and columns 1 and 3 the other, so each row adds two
            // samples to two of the three channels.
            o[colours[0]] += float(std::uint32_t(s[0]) + s[2]);
            o[colours[1]] += float(std::uint32_t(s[1]) + s[3]);
        }
    }
    if (mSetup.mono) {
        // Sixteen samples at white add up to 16 * white and come out as 1; encodeRow adds the
        // exposure.
        const float k = 1.0f / (16.0f * mSetup.white);
        for (std::uint32_t x = 0; x < w; ++x) {
            rgb[x] *= k;
        }
        return;
    }
    // Four red, eight green and four blue samples per block.
    const float k[3] = {colour.gains[0] / (4.0f * mSetup.white), colour.gains[1] / (8.0f * mSetup.white),
                        colour.gains[2] / (4.0f * mSetup.white)};
    // Proxy rows do not pass through mosaicRow, so the white balance gains are applied here
    // together with the division by the sample counts.
    for (std::uint32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
            rgb[3 * x + c] *= k[c];
        }
    }
}

void RawFrameDecoder::decodeInto(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                 const RawFrameColour& colour, std::uint32_t y, float* dst, bool reverse) const
{
    if (mSetup.method == DemosaicMethod::Proxy4x4) {
        proxyRow(band, frame, pitch, colour, y);
        encodeRow(band.rgb.data(), colour, band.linear.data(), dst, reverse);
    } else {
        decodeRow(band, frame, pitch, colour, y, dst, reverse);
    }
}

// Gives false as soon as one stage reports failure, and the stages after it do not run. frame and
// pitch describe the stored rows; outPitch is in bytes.
bool RawFrameDecoder::decode(const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                             Threading::detail::TaskExecutor& executor, std::uint8_t* out, std::uint64_t outPitch)
{
    const std::uint32_t rows = mSetup.decodedHeight;
    // The same test as in prepare, which allocates mDecoded by it; the two have to agree.
    const bool resample = mSetup.outputWidth != mSetup.decodedWidth || mSetup.outputHeight != mSetup.decodedHeight;
    const std::uint32_t ch = channels();
    if (mMarks) {
        // Marks of this decode only when it was asked for.
        mMarks->cells = nullptr;
        // Reading the request also clears it, so one call of markClippedWhileDecoding serves one
        // decode. Without a request the null cells pointer set above keeps older marks from being
        // taken for this frame's.
        if (std::exchange(mMarks->armed, false)) {
            // Sized before any worker starts, because the workers write through the raw pointer
            // taken below.
            mMosaicClip.resize(std::size_t(cellWords(mMosaicWidth)) * mMosaicHeight);
            for (std::uint32_t r = 0; r < mMarks->rows; ++r) {
                mMarks->rowDone[r].store(0, std::memory_order_relaxed);
            }
            mMarks->cells = mMosaicClip.data();
        }
    }
    if (mTexture) {
        // Each texture band decodes the rows it reads (and a few its neighbours read too) into a
        // row of its own, with the scratch slot of its index: no whole decoded picture.
        const std::uint32_t bands = mTexture->bandCount(executor);
        prepare(bands);
        for (Band& band : mBands) {
            // Here the slot is the texture band's index rather than a lease, so all windows are
            // emptied up front.
            band.windowRow.fill(-1);
        }
        auto decoded = [&](std::uint32_t band, std::uint32_t y, float* row) {
            // Not reversed: the texture stage is handed flip and flop and places the rows itself.
            decodeInto(mBands[band], frame, pitch, colour, y, row, false);
            return row;
        };
        // A demosaiced colour row goes to the texture stage as its planes, never interleaved.
        auto planes = [&](std::uint32_t band, std::uint32_t y, float*) {
            return colourPlanes(mBands[band], frame, pitch, colour, y);
        };
        const bool byPlanes = !mSetup.mono && mSetup.method != DemosaicMethod::Proxy4x4;
        // Read after prepare, which may have just allocated the buffer.
        float* target = resample ? mDecoded.data() : reinterpret_cast<float*>(out);
        // The stage counts its stride in floats, so outPitch has to be a multiple of
        // sizeof(float).
        const std::size_t targetStride = resample ? std::size_t(mSetup.decodedWidth) * ch : outPitch / sizeof(float);
        // When the picture is resampled, mirroring waits for that step; doing it here too would
        // undo it.
        const bool flip = !resample && mSetup.flip, flop = !resample && mSetup.flop;
        const bool ok = byPlanes ? mTexture->applyPlaneRows(planes, executor, target, targetStride, flip, flop)
                                 : mTexture->applyRows(decoded, executor, target, targetStride, flip, flop);
        if (!ok || !resample) {
            return ok;
        }
    } else {
        const std::uint32_t threads = std::max<std::uint32_t>(1, executor.threadCount());
        const std::uint32_t tileRows = std::clamp(rows / (kTilesPerThread * threads), kMinTileRows, kMaxTileRows);
        const std::uint32_t tiles = (rows + tileRows - 1) / tileRows;
        // At most one tile per thread runs at a time (all of them on the caller when it is a worker).
        prepare(std::min(tiles, threads));
        const bool ok = executor.parallelFor(tiles, [&](std::uint32_t tile) {
            const SlotLease lease(*this);
            Band& scratch = lease.band();
            // The slot may still hold rows of an earlier frame under the same row numbers.
            scratch.windowRow.fill(-1);
            const std::uint32_t y0 = tile * tileRows;
            const std::uint32_t y1 = std::min(rows, y0 + tileRows);
            for (std::uint32_t y = y0; y < y1; ++y) {
                // The picture is kept whole for resampling.
                float* dst = resample ? mDecoded.data() + std::size_t(y) * mSetup.decodedWidth * ch
                                      : reinterpret_cast<float*>(out + std::uint64_t(mSetup.flip ? rows - 1 - y : y) *
                                                                           outPitch);
                decodeInto(scratch, frame, pitch, colour, y, dst, !resample && mSetup.flop);
            }
        });
        if (!ok || !resample) {
            return ok;
        }
    }
    const float* picture = mDecoded.data();
    const std::uint32_t outRows = mSetup.outputHeight;
    const std::uint32_t outBands = bandsFor(executor, outRows);
    return executor.parallelFor(outBands, [&](std::uint32_t band) {
        // Neighbouring bands share their bounds, so the rows are covered without gap or overlap:
        // 1080 rows in 16 bands put rows 67 to 134 in band 1. The product is taken in 64 bits so
        // that it cannot overflow.
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(outRows) * band / outBands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t(outRows) * (band + 1) / outBands);
        resampleRows(picture, mSetup.decodedWidth, mSetup.decodedHeight, channels(), out, outPitch,
                     mSetup.outputWidth, mSetup.outputHeight, mSetup.flip, mSetup.flop, y0, y1);
    });
}

// Call it before each decode whose clip plane will be wanted. decode then marks rows while they
// are unpacked, and mosaicClip later skips the rows already done.
void RawFrameDecoder::markClippedWhileDecoding()
{
    const RawDecodeSetup& s = mSetup;
    // One stored sample a mosaic cell only: binned and proxy cells are made by mosaicClip.
    if (s.method == DemosaicMethod::Proxy4x4 || s.binning != 1 || mMosaicWidth == 0 || mMosaicHeight == 0) {
        mMarks.reset();
        return;
    }
    // The flags are kept from decode to decode while the row count stays the same; decode clears
    // them when it takes the request.
    if (!mMarks || mMarks->rows != mMosaicHeight) {
        mMarks = std::make_unique<ClipMarks>();
        mMarks->rowDone = std::make_unique<std::atomic<std::uint8_t>[]>(mMosaicHeight);
        mMarks->rows = mMosaicHeight;
    }
    mMarks->armed = true;
    // Samples are whole numbers, so reaching white is the same as reaching its ceiling: with white
    // at 4094.5 a sample of 4095 is marked and 4094 is not. mosaicClip rounds the same way, so
    // both make equal marks.
    mMarks->white = static_cast<std::uint32_t>(std::ceil(s.white));
}

// Fills the grid with one bit a cell. A null needed means every row; otherwise rows not asked for
// keep whatever they held before, so a caller must read only the rows it named.
bool RawFrameDecoder::mosaicClip(const std::uint8_t* frame, std::uint64_t pitch,
                                 Threading::detail::TaskExecutor& executor, const std::uint8_t* needed)
{
    const RawDecodeSetup& s = mSetup;
    const bool proxy = s.method == DemosaicMethod::Proxy4x4;
    const std::uint32_t b = proxy ? 4 : s.binning;
    // Grid cells: mosaic samples (b x b same-colour stored samples each), or proxy blocks (4 x 4 samples).
    const std::uint32_t gw = proxy ? s.decodedWidth : mMosaicWidth, gh = proxy ? s.decodedHeight : mMosaicHeight;
    const std::uint32_t rowWords = cellWords(gw);
    // With the size unchanged the contents stay, which is what lets the marks made by decode
    // survive this call.
    mMosaicClip.resize(std::size_t(rowWords) * gh);
    // Rows the last decode marked are kept; its marks serve this plane only.
    const ClipMarks* marks = mMarks.get();
    // The pointer matches only while the grid is still the very buffer decode wrote to, with the
    // same number of rows.
    const bool marked = marks && marks->cells == mMosaicClip.data() && marks->rows == gh;
    // Every row wanted already marked (a full-size decode marks them all): no pass to wait for.
    if (marked) {
        bool left = false;
        for (std::uint32_t gy = 0; gy < gh && !left; ++gy) {
            left = (!needed || needed[gy]) && marks->rowDone[gy].load(std::memory_order_relaxed) == 0;
        }
        if (!left) {
            // The marks are used up: a later call, perhaps for another frame, makes its rows
            // afresh.
            mMarks->cells = nullptr;
            return true;
        }
    }
    const std::uint32_t white = static_cast<std::uint32_t>(std::ceil(s.white));
    const std::uint32_t bands = bandsFor(executor, gh);
    const bool ok = executor.parallelFor(bands, [&](std::uint32_t band) {
        // A row for each band rather than decode's scratch slots, which are sized for decode and
        // handed out by it.
        std::vector<std::uint16_t> row(std::size_t(s.storedWidth) + 8);
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(gh) * band / bands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t(gh) * (band + 1) / bands);
        for (std::uint32_t gy = y0; gy < y1; ++gy) {
            if ((needed && !needed[gy]) || (marked && marks->rowDone[gy].load(std::memory_order_relaxed) != 0)) {
                continue;
            }
            std::uint64_t* cells = mMosaicClip.data() + std::size_t(gy) * rowWords;
            if (b == 1) {
                unpackInto(row.data(), frame, pitch, s.crop.y + gy);
                markCells(row.data() + s.crop.x, gw, white, cells);
                continue;
            }
            // The loop below ORs into the words once for each stored row, so they must start
            // clear.
            std::fill(cells, cells + rowWords, std::uint64_t(0));
            for (std::uint32_t a = 0; a < b; ++a) {
                // Proxy blocks take four consecutive rows; a binned sample every other row of its colour.
                const std::uint32_t py = gy & 1;
                const std::uint32_t storedRow = proxy ? s.crop.y + 4 * gy + a : s.crop.y + b * (gy - py) + py + 2 * a;
                unpackInto(row.data(), frame, pitch, storedRow);
                const std::uint16_t* src = row.data() + s.crop.x;
                for (std::uint32_t gx = 0; gx < gw; ++gx) {
                    const std::uint32_t px = gx & 1;
                    bool clipped = false;
                    for (std::uint32_t k = 0; k < b; ++k) {
                        // A cell takes the same stored columns that the decode sums. At binning 2,
                        // cell 3 reads columns 5 and 7; as a proxy block it reads columns 12 to
                        // 15.
                        const std::uint32_t column = proxy ? 4 * gx + k : 2 * b * (gx >> 1) + px + 2 * k;
                        clipped = clipped || src[column] >= white;
                    }
                    // One clipped sample among the cell's b x b is enough to set it, even where
                    // the mean would fall below white.
                    cells[gx / 64] |= std::uint64_t(clipped ? 1 : 0) << (gx % 64);
                }
            }
        }
    });
    if (mMarks) {
        mMarks->cells = nullptr;
    }
    return ok;
}

namespace {

// The decoded pixels [first, end) along a side of n that output index i reads (box or the two bilinear taps).
void resampledSpan(std::uint32_t i, double f, std::uint32_t n, std::uint32_t& first, std::uint32_t& end)
{
    // Here f is decoded size over output size. From 2 up, a box is read: at f = 2.5, index 1 reads
    // pixels 2 to 4. The max keeps at least one pixel in the span.
    if (f >= 2.0) {
        first = static_cast<std::uint32_t>(i * f);
        end = std::max(first + 1, std::min(n, static_cast<std::uint32_t>((i + 1) * f)));
    } else {
        // Pixel centres are aligned and clamped to the side: at f = 1.5, index 1 maps to 1.75 and
        // reads pixels 1 and 2. On the last pixel both taps fall together and the span is one
        // pixel.
        const double at = std::clamp((i + 0.5) * f - 0.5, 0.0, double(n - 1));
        first = static_cast<std::uint32_t>(at);
        end = std::min(first + 1, n - 1) + 1;
    }
}

} // namespace

// Writes one byte, 0 or 1, for each output pixel in three stages: the mosaic grid, the decoded
// pixels, then the output pixels. With a step above 1 it hands over to steppedClipPlane, whose
// plane is smaller.
bool RawFrameDecoder::clipPlane(const std::uint8_t* frame, std::uint64_t pitch,
                                Threading::detail::TaskExecutor& executor, std::uint8_t* plane, std::uint32_t step)
{
    const RawDecodeSetup& s = mSetup;
    const std::uint32_t dw = s.decodedWidth, dh = s.decodedHeight;
    const std::uint32_t ow = s.outputWidth, oh = s.outputHeight;
    // Nothing to mark: the call succeeds and leaves the plane as it was.
    if (dw == 0 || dh == 0 || ow == 0 || oh == 0) {
        return true;
    }
    if (step > 1) {
        return steppedClipPlane(frame, pitch, executor, plane, step);
    }
    const bool proxy = s.method == DemosaicMethod::Proxy4x4;
    const std::uint32_t gw = proxy ? dw : mMosaicWidth, gh = proxy ? dh : mMosaicHeight;
    if (!mosaicClip(frame, pitch, executor, nullptr)) {
        return false;
    }
    mDecodedClip.resize(std::size_t(dw) * dh);
    // Decoded pixels: a demosaiced colour pixel reads the 3 x 3 mosaic samples around it (the edge's mirror
    // repeats samples already inside the window, so the window is cut at the edge).
    const bool neighbours = !proxy && !s.mono;
    const std::uint32_t rowWords = cellWords(gw);
    const std::uint32_t dhBands = bandsFor(executor, dh);
    bool ok = executor.parallelFor(dhBands, [&](std::uint32_t band) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(dh) * band / dhBands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t(dh) * (band + 1) / dhBands);
        std::vector<std::uint64_t> down(cellWords(dw));
        std::vector<std::uint64_t> across(neighbours ? cellWords(dw) : 0);
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::uint8_t* dst = mDecodedClip.data() + std::size_t(y) * dw;
            if (!neighbours) {
                cellBytes(mMosaicClip.data() + std::size_t(y) * rowWords, dw, dst);
                continue;
            }
            // The window's rows ORed down, then three cells across.
            const std::uint32_t first = y > 0 ? y - 1 : 0;
            const std::uint32_t last = std::min(y + 1, gh - 1);
            cellsDown(mMosaicClip.data(), rowWords, first, last + 1, dw, down.data());
            cellsAcross(down.data(), dw, across.data());
            cellBytes(across.data(), dw, dst);
        }
    });
    if (!ok) {
        return false;
    }
    // Output pixels read the decoded pixels the resampling reads (box or the two bilinear taps), after flip and flop.
    const double fx = double(dw) / ow, fy = double(dh) / oh;
    const bool same = dw == ow && dh == oh;
    // The captured band count is worked out the same way as the count passed in, so the ranges
    // computed from it cover all rows.
    return executor.parallelFor(bandsFor(executor, oh), [&, bands = bandsFor(executor, oh)](std::uint32_t band) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(oh) * band / bands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t(oh) * (band + 1) / bands);
        for (std::uint32_t y = y0; y < y1; ++y) {
            // Mirroring is done on the destination, so the spans below stay in unmirrored
            // coordinates.
            std::uint8_t* dst = plane + std::size_t(s.flip ? oh - 1 - y : y) * ow;
            // An equal size needs its own road: at f = 1 resampledSpan gives pixels i and i + 1,
            // which would spread each mark onto its neighbour.
            if (same) {
                const std::uint8_t* src = mDecodedClip.data() + std::size_t(y) * dw;
                if (s.flop) {
                    std::reverse_copy(src, src + ow, dst);
                } else {
                    std::memcpy(dst, src, ow);
                }
                continue;
            }
            std::uint32_t sy0 = y, sy1 = y + 1;
            resampledSpan(y, fy, dh, sy0, sy1);
            for (std::uint32_t x = 0; x < ow; ++x) {
                std::uint32_t sx0 = x, sx1 = x + 1;
                resampledSpan(x, fx, dw, sx0, sx1);
                std::uint8_t v = 0;
                for (std::uint32_t sy = sy0; sy < sy1; ++sy) {
                    for (std::uint32_t sx = sx0; sx < sx1; ++sx) {
                        // An output pixel is marked when any decoded pixel it reads is marked,
                        // whatever its weight in the resampling.
                        v |= mDecodedClip[std::size_t(sy) * dw + sx];
                    }
                }
                dst[s.flop ? ow - 1 - x : x] = v;
            }
        }
    });
}

// Works backwards from the plane: first the decoded columns and rows that its samples read, then
// the grid for just those rows, then the plane itself, pw bytes a row.
bool RawFrameDecoder::steppedClipPlane(const std::uint8_t* frame, std::uint64_t pitch,
                                       Threading::detail::TaskExecutor& executor, std::uint8_t* plane,
                                       std::uint32_t step)
{
    namespace CP = UlvoRawDecoder::ClipPlane;
    const RawDecodeSetup& s = mSetup;
    const std::uint32_t dw = s.decodedWidth, dh = s.decodedHeight;
    const std::uint32_t ow = s.outputWidth, oh = s.outputHeight;
    const std::uint32_t pw = CP::steppedSize(ow, step), ph = CP::steppedSize(oh, step);
    const bool proxy = s.method == DemosaicMethod::Proxy4x4;
    const std::uint32_t gw = proxy ? dw : mMosaicWidth, gh = proxy ? dh : mMosaicHeight;
    const bool neighbours = !proxy && !s.mono;
    const double fx = double(dw) / ow, fy = double(dh) / oh;
    const bool same = dw == ow && dh == oh;
    // The decoded span a plane index reads: its output pixel (before flip or flop) through the resampling.
    const auto spanOf = [&](std::uint32_t i, std::uint32_t n, bool reverse, double f, std::uint32_t decoded,
                            std::uint32_t& first, std::uint32_t& end) {
        const std::uint32_t at = CP::sampledIndex(i, step, n);
        // A plane index stands for a pixel of the mirrored output, so mirroring is undone here to
        // find the pixel before flip or flop.
        const std::uint32_t o = reverse ? n - 1 - at : at;
        first = o;
        end = o + 1;
        if (!same) {
            resampledSpan(o, f, decoded, first, end);
        }
        if (neighbours) {
            // A decoded pixel reads the mosaic cells around it, cut at the edge.
            first = first > 0 ? first - 1 : 0;
            // One cell more on either side for the 3 x 3 window: unresampled, pixel 10 reads cells
            // 9 to 11.
            end = std::min(end + 1, decoded);
        }
    };
    // Column spans are the same for every plane row, so they are worked out once, as first and end
    // pairs.
    mSteppedColumns.resize(std::size_t(pw) * 2);
    for (std::uint32_t i = 0; i < pw; ++i) {
        spanOf(i, ow, s.flop, fx, dw, mSteppedColumns[2 * i], mSteppedColumns[2 * i + 1]);
    }
    // Cleared on each call, so rows named for an earlier frame or step do not stay in the list.
    mNeededRows.assign(gh, 0);
    for (std::uint32_t j = 0; j < ph; ++j) {
        std::uint32_t first = 0, end = 0;
        spanOf(j, oh, s.flip, fy, dh, first, end);
        std::fill(mNeededRows.begin() + first, mNeededRows.begin() + std::min(end, gh), std::uint8_t(1));
    }
    if (!mosaicClip(frame, pitch, executor, mNeededRows.data())) {
        return false;
    }
    // Unresampled, a plane column reads the decoded column it stands for and, with neighbours, the two beside it
    // (cut at the edge): the row's three-cell ORs are made once, then one cell a column is picked.
    const bool picked = same && dw >= 2;
    const std::uint32_t rowWords = cellWords(gw);
    // A stepped plane is small (a 4K frame's at step 2 takes well under a millisecond): made on this thread in
    // one band, the decode's road waits for no pool threads, which on full cores are busy with the other frames.
    {
        std::vector<std::uint64_t> down(cellWords(dw));
        std::vector<std::uint64_t> across(picked && neighbours ? cellWords(dw) : 0);
        for (std::uint32_t j = 0; j < ph; ++j) {
            std::uint32_t first = 0, end = 0;
            spanOf(j, oh, s.flip, fy, dh, first, end);
            // The span comes from the same function that filled mNeededRows, so only rows
            // mosaicClip has just brought up to date are read.
            cellsDown(mMosaicClip.data(), rowWords, first, std::min(end, gh), dw, down.data());
            std::uint8_t* dst = plane + std::size_t(j) * pw;
            // No cell of the rows it reads is set (most rows of most pictures): the row is clear.
            if (std::all_of(down.begin(), down.end(), [](std::uint64_t word) { return word == 0; })) {
                std::memset(dst, 0, pw);
                continue;
            }
            if (picked) {
                const std::uint64_t* from = down.data();
                if (neighbours) {
                    cellsAcross(down.data(), dw, across.data());
                    from = across.data();
                }
                // Locals and an unaliased row: the byte stores do not make the loop read its bounds again.
                const std::uint32_t columns = pw, width = ow, every = step;
                const bool flop = s.flop;
                std::uint8_t* __restrict out = dst;
                for (std::uint32_t i = 0; i < columns; ++i) {
                    const std::uint32_t at = CP::sampledIndex(i, every, width);
                    // The same mirroring of the index as in spanOf, done here because this road
                    // does not use the column spans.
                    out[i] = std::uint8_t(cellAt(from, flop ? width - 1 - at : at));
                }
                continue;
            }
            for (std::uint32_t i = 0; i < pw; ++i) {
                dst[i] = std::uint8_t(anyCell(down.data(), mSteppedColumns[2 * i], mSteppedColumns[2 * i + 1]));
            }
        }
    }
    return true;
}

} // namespace UlvoImageSdk::Transform::detail
