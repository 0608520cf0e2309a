// Writes the application's built-in look assets into a folder:
//   unity_33.cube                       identity cube, 33 points, eight decimals
//   looks/*.qvk4, looks/*.zorv          the built-in look library
//   LookExampleTonra3.rgbf (384x267)    example pictures: rgb float, little-endian, rows
//   LookExampleTonra4.rgbf (384x264)    top to bottom; a colour chart over ramps
// Usage: imagesdk_look_assets <output folder>
#include "UlvoImageSdk/Look.h"
#include "UlvoImageSdk/Names.h"
#include "colour/ColourSpace.h"
#include "colour/Gamut.h"
#include "colour/TransferCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace UlvoImageSdk;
namespace C = Colour;
namespace L = Look;
namespace S = Metadata::Structural;

// The three spaces share the D65 white point, so they differ in primaries and curve alone.
const C::ColourSpace kTonra3{C::Primaries::Gamvo3, C::WhitePoint::D65, C::Curve::Tonra3};
const C::ColourSpace kTonra4{C::Primaries::Gamvo4, C::WhitePoint::D65, C::Curve::Tonra4};
const C::ColourSpace kRec709{C::Primaries::Rec709, C::WhitePoint::D65, C::Curve::Bt1886};

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool save(const std::filesystem::path& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// Writes the grid points themselves as the output values, so the cube changes nothing. Red runs
// fastest and blue slowest, the order the .cube format asks for. 33 points span 32 steps, hence
// the division by 32: r = 16 gives 0.50000000 and r = 32 gives exactly 1.
std::string unityCube()
{
    constexpr int n = 33;
    std::string text = "LUT_3D_SIZE 33\n";
    char row[64];
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                // A row has three numbers of ten characters, two spaces and a newline, 33
                // characters in all, so it fits the buffer and len is the true length.
                const int len = std::snprintf(row, sizeof row, "%.8f %.8f %.8f\n", r / 32.0, g / 32.0, b / 32.0);
                text.append(row, static_cast<std::size_t>(len));
            }
        }
    }
    return text;
}

// Turns a refused property into an exception that names it, so the code building a look needs no
// checks of its own; main catches it and ends with code 1.
void put(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v)
{
    if (!e.setProperty(name, std::strlen(name), std::move(v))) {
        throw std::runtime_error(std::string("cannot set ") + name);
    }
}

// Stores primaries, white point and curve as text under the element given, in the same form for
// the source and the target space.
void putSpace(Metadata::IMetaElement& e, const C::ColourSpace& s)
{
    put(e, S::Properties::colorPrimaries(), Metadata::makePropertyValue(C::primariesText(s.primaries)));
    put(e, S::Properties::whitePoint(), Metadata::makePropertyValue(C::whitePointText(s.white)));
    put(e, S::Properties::transferCurve(), Metadata::makePropertyValue(C::curveText(s.curve)));
}

// A look of one 33-point LUT of f (code to code), from source to target.
SharedPtr<Metadata::IMetaElement> lutLook(const char* name, const C::ColourSpace& source, const C::ColourSpace& target,
                                          const std::function<C::Vec3(const C::Vec3&)>& f)
{
    // The grid matches that of unityCube: 33 points per axis, 32 steps, red fastest. The values
    // are stored without coordinates, so the order of the loops is the only thing that ties an
    // entry to its input colour.
    constexpr std::uint32_t n = 33;
    SharedPtr<Metadata::IMetaElement> look = Metadata::makeMetaElement(L::Elements::lookDescriptor());
    put(*look, L::Properties::description(), Metadata::makePropertyValue(name));
    // The table sits two levels down, as a lut3d inside the operatorList of the look. The plain
    // pointer is used only while look is held in this function.
    Metadata::IMetaElement* lut = look->createSubElement(L::Elements::operatorList())->createSubElement(L::Elements::lut3d());
    std::vector<std::uint16_t> data;
    data.reserve(n * n * n * 3);
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                const C::Vec3 v = f({r / 32.0, g / 32.0, b / 32.0});
                for (double c : v) {
                    // Clamping comes first because f may leave 0..1 and a value over 65535 would
                    // wrap in the cast. An output of 1.04 becomes 65535, -0.005 becomes 0, and 0.5
                    // gives 32767.5, which lround takes to 32768.
                    data.push_back(static_cast<std::uint16_t>(std::lround(std::clamp(c, 0.0, 1.0) * 65535)));
                }
            }
        }
    }
    put(*lut, L::Properties::meshPoints(), Metadata::makePropertyValue(n));
    // Must equal the factor used to fill data above, as it tells a reader which stored number
    // stands for 1.0. The cast gives it the same type as meshPoints.
    put(*lut, L::Properties::scalingFactor(), Metadata::makePropertyValue(std::uint32_t(65535)));
    put(*lut, L::Properties::data(), Metadata::makePropertyValue(Types::UInt16Array(data.data(), data.size())));
    // Just a name kept in the look; this tool writes no .cube file for it.
    put(*lut, L::Properties::lutFileName(), Metadata::makePropertyValue((std::string(name) + ".cube").c_str()));
    // The two spaces belong to the look itself and are siblings of operatorList, not children of
    // the table.
    putSpace(*look->createSubElement(L::Elements::sourceColorSpace()), source);
    putSpace(*look->createSubElement(L::Elements::targetColorSpace()), target);
    return look;
}

// Writes through the library's writer into a vector.
class VectorAllocator final : public Platform::IMemoryAllocator {
public:
    // A zero-filled block that owns its bytes in a vector. release() deletes the object, so a
    // Block has to be created with new and must not be touched after its release.
    class Block final : public Platform::IMemoryBlock {
    public:
        explicit Block(std::uint64_t size) : bytes(size, 0) {}
        void release() override { delete this; }
        Types::UUID interfaceId() const override { return {}; }
        Types::UUID platformId() const override { return Platform::Cpu::platformId(); }
        std::uint64_t size() const override { return bytes.size(); }
        void* data() override { return bytes.data(); }
        const void* data() const override { return bytes.data(); }
        void* nativeHandle(const Types::UUID&) const override { return nullptr; }
        std::vector<std::uint8_t> bytes;
    };
    // Does nothing, because the allocator is a local variable in writeLook and ends with that
    // scope.
    void release() override {}
    Types::UUID interfaceId() const override { return {}; }
    Types::UUID platformId() const override { return Platform::Cpu::platformId(); }
    Result alloc(std::uint64_t size, SharedPtr<Platform::IMemoryBlock>& block) override
    {
        block = SharedPtr<Platform::IMemoryBlock>(new Block(size));
        return Result::success();
    }
    // Only the plain alloc is supported. The aligned and pitched variants report NotImplemented
    // and leave the block pointer as it was.
    Result allocAligned(std::uint64_t, std::uint64_t, SharedPtr<Platform::IMemoryBlock>&) override { return no(); }
    Result allocPitched(std::uint64_t, std::uint64_t, std::uint64_t&, SharedPtr<Platform::IMemoryBlock>&) override
    {
        return no();
    }
    Result allocPitchedWithOffset(std::uint64_t, std::uint64_t, std::uint64_t&, std::uint64_t&,
                                  SharedPtr<Platform::IMemoryBlock>&) override
    {
        return no();
    }
    // Blocks end through their own release(), so handing one back here is refused. releaseCache
    // succeeds because nothing is cached.
    Result free(SharedPtr<Platform::IMemoryBlock>) override { return no(); }
    Result releaseCache() override { return Result::success(); }

private:
    static Result no() { return Result(ErrorCode::NotImplemented, "Not implemented"); }
};

// Serialises a look into memory and saves it. The flag alone picks the format: true calls
// createQvk2Look, false createQvk4Look. The path is not compared with it, so the caller has to
// keep extension and flag in step.
bool writeLook(const std::filesystem::path& path, const Metadata::IMetaElement& look, bool zorv)
{
    // Declared before block, so it is destroyed after it and outlives the memory it handed out.
    VectorAllocator allocator;
    SharedPtr<Platform::IMemoryBlock> block;
    const Result r = zorv ? L::IO::createQvk2Look(look, allocator, block) : L::IO::createQvk4Look(look, allocator, block);
    if (!r) {
        std::cerr << path << ": " << r.msg() << "\n";
        return false;
    }
    return save(path, block->data(), block->size());
}

// The Rec.709 weights add up to 1, so a grey returns its own value. bleach applies them to log
// codes, which makes the result a weighted code value and not a luminance.
double luma(const C::Vec3& v) { return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2]; }

// Moves each channel towards or away from the luma: s = 1 changes nothing and s = 0 gives grey.
// The luma itself stays the same. For {1, 0, 0} and s = 0.55 the luma is 0.2126 and the result
// about {0.646, 0.096, 0.096}.
C::Vec3 saturate(const C::Vec3& v, double s)
{
    const double y = luma(v);
    return {y + s * (v[0] - y), y + s * (v[1] - y), y + s * (v[2] - y)};
}

// Creative looks on log codes (log to log).
C::Vec3 warm(const C::Vec3& v) { return {v[0] * 1.03 + 0.01, v[1], v[2] * 0.95 - 0.005}; }
// The result may go past 1, as blue 1.0 gives 1.05; lutLook clamps it when it fills the table.
C::Vec3 cool(const C::Vec3& v) { return {v[0] * 0.96, v[1] * 0.99 + 0.004, v[2] * 1.04 + 0.01}; }
// Raises the contrast around 0.5 first and then cuts the saturation to 55 %. A grey of 0.8 becomes
// 0.845 and is not changed by the second step, while 0.5 stays where it is.
C::Vec3 bleach(const C::Vec3& v) { return saturate({(v[0] - 0.5) * 1.15 + 0.5, (v[1] - 0.5) * 1.15 + 0.5, (v[2] - 0.5) * 1.15 + 0.5}, 0.55); }

// The example picture: a chart of 24 patches (scene reflectances in linear Rec.709) above a
// grey ramp and red, green and blue ramps over 10 stops, encoded in the camera space.
std::vector<float> examplePicture(const C::ColourSpace& space, int width, int height)
{
    static const double patches[24][3] = {
        {0.17, 0.08, 0.06}, {0.55, 0.31, 0.23}, {0.11, 0.19, 0.34}, {0.10, 0.15, 0.06}, {0.24, 0.22, 0.44},
        {0.13, 0.51, 0.41}, {0.68, 0.20, 0.03}, {0.06, 0.10, 0.39}, {0.53, 0.08, 0.12}, {0.10, 0.04, 0.14},
        {0.34, 0.50, 0.05}, {0.76, 0.36, 0.02}, {0.02, 0.05, 0.29}, {0.05, 0.30, 0.07}, {0.44, 0.03, 0.04},
        {0.84, 0.58, 0.01}, {0.50, 0.08, 0.29}, {0.00, 0.23, 0.38}, {0.88, 0.88, 0.86}, {0.58, 0.59, 0.59},
        {0.36, 0.36, 0.36}, {0.19, 0.19, 0.19}, {0.09, 0.09, 0.09}, {0.03, 0.03, 0.03}};
    // Depends only on the two spaces, so it is computed once and not per pixel.
    const C::Matrix3 toCamera = C::rgbToRgb(C::Primaries::Rec709, C::WhitePoint::D65, space.primaries, space.white);
    // Takes linear Rec.709 to linear camera RGB and then to the camera's code values. Components
    // below zero are raised to 0 so that the curve gets no negative input.
    const auto code = [&](const C::Vec3& rec709Linear) {
        const C::Vec3 camera = toCamera * rec709Linear;
        return C::Vec3{C::encode(space.curve, std::max(camera[0], 0.0)), C::encode(space.curve, std::max(camera[1], 0.0)),
                       C::encode(space.curve, std::max(camera[2], 0.0))};
    };
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3);
    // The chart takes two thirds of the rows and four ramps share the rest. For a height of 267
    // that is 178 chart rows and 22 rows per ramp, with one row left over; for 264 it is 176 and
    // 22 with none left.
    const int chartRows = height * 2 / 3;
    const int rampRows = (height - chartRows) / 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            C::Vec3 linear;
            if (y < chartRows) {
                // Integer division maps the pixel to one of 6 columns and 4 rows. At a width of
                // 384 a patch is 64 pixels wide, so x = 63 is still column 0 and x = 64 starts
                // column 1.
                const int column = std::min(5, x * 6 / width);
                const int row = std::min(3, y * 4 / chartRows);
                const double* p = patches[row * 6 + column];
                // A dark border around each patch.
                const int cx = x - column * width / 6, cy = y - row * chartRows / 4;
                // cx and cy count from the left and top edge of the patch, so the dark lines lie
                // on those two sides and the next patch's line closes the others. In column 1 of a
                // 384 pixel picture, x = 64 to 66 are dark.
                const bool border = cx < 3 || cy < 3;
                linear = border ? C::Vec3{0.02, 0.02, 0.02} : C::Vec3{p[0], p[1], p[2]};
            } else {
                // The inner max avoids a division by zero when fewer than four rows remain for the
                // ramps. The outer min gives leftover rows to the last ramp: row 88 below a
                // 178-row chart would be ramp 4 and becomes 3.
                const int ramp = std::min(3, (y - chartRows) / std::max(1, rampRows));
                // 2^-8 .. 2^2 of an 18 % grey.
                const double v = 0.18 * std::pow(2.0, -8.0 + 10.0 * x / (width - 1));
                // From top to bottom the ramps are grey, red, green and blue. v runs from about
                // 0.0007 at the left edge to 0.72 at the right. The division by width - 1 makes
                // the last column hit the end exactly and needs a width above 1.
                linear = ramp == 0 ? C::Vec3{v, v, v} : C::Vec3{ramp == 1 ? v : 0.0, ramp == 2 ? v : 0.0, ramp == 3 ? v : 0.0};
            }
            const C::Vec3 c = code(linear);
            float* out = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            for (int i = 0; i < 3; ++i) {
                out[i] = static_cast<float>(c[i]);
            }
        }
    }
    return pixels;
}

} // namespace

// Returns 2 for wrong usage, 1 if a file could not be written or an exception was caught, and 0 on
// success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: imagesdk_look_assets <output folder>\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        // Creates the output folder along with looks and accepts folders that already exist. It
        // has to run before the first save, because opening a file does not create its folder.
        std::filesystem::create_directories(dir / "looks");
        const std::string cube = unityCube();
        bool ok = save(dir / "unity_33.cube", cube.data(), cube.size());
        // Builds the function for a look that converts to Rec.709 and then applies contrast around
        // 0.5. The inner lambda captures by value because the parameters are gone by the time
        // lutLook calls it. A contrast of 1.2 turns 0.6 into 0.62 and 1.0 into 1.1, which lutLook
        // clamps; 1.0 leaves the conversion as it is.
        const auto toRec709 = [](const C::ColourSpace& from, double contrast) {
            return [from, contrast](const C::Vec3& v) {
                const C::Vec3 d = *C::convert(from, kRec709, v);
                return C::Vec3{(d[0] - 0.5) * contrast + 0.5, (d[1] - 0.5) * contrast + 0.5, (d[2] - 0.5) * contrast + 0.5};
            };
        };
        // From here on ok && skips the remaining work after the first failure, including the
        // building of the table. Files already written stay in the folder. The three creative
        // looks keep the same space on both sides, since they change log codes into log codes.
        ok = ok && writeLook(dir / "looks/Warm.qvk4", *lutLook("Warm", kTonra4, kTonra4, warm), false);
        ok = ok && writeLook(dir / "looks/Cool.qvk4", *lutLook("Cool", kTonra4, kTonra4, cool), false);
        ok = ok && writeLook(dir / "looks/Bleach.qvk4", *lutLook("Bleach", kTonra4, kTonra4, bleach), false);
        ok = ok && writeLook(dir / "looks/Rec709Standard.zorv", *lutLook("Rec709Standard", kTonra3, kRec709, toRec709(kTonra3, 1.0)), true);
        ok = ok && writeLook(dir / "looks/Rec709Contrast.zorv", *lutLook("Rec709Contrast", kTonra3, kRec709, toRec709(kTonra3, 1.2)), true);
        const std::vector<float> tonra3 = examplePicture(kTonra3, 384, 267);
        const std::vector<float> tonra4 = examplePicture(kTonra4, 384, 264);
        // The floats go out without a header, so a reader has to know the picture size. 384 x 267
        // pixels with three floats of 4 bytes make 1,230,336 bytes.
        ok = ok && save(dir / "LookExampleTonra3.rgbf", tonra3.data(), tonra3.size() * sizeof(float));
        ok = ok && save(dir / "LookExampleTonra4.rgbf", tonra4.data(), tonra4.size() * sizeof(float));
        if (!ok) {
            std::cerr << "imagesdk_look_assets: writing into " << dir << " failed\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "imagesdk_look_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
