/*
 * Builds look element trees, LUT tables and an allocator for the look file tests.
 * LookElementBuilder starts a tree with an operator list and two colour spaces, and its methods
 * append operators in call order, with lutOf or identityLut supplying the table data. The finished
 * tree is taken from the look member and given to the library's writers, which get their memory
 * from CountingAllocator.
 */
#pragma once

#include "UlvoImageSdk/UlvoImageSdk.h"
#include "colour/Cdl.h"
#include "colour/ColourSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

// Look elements and LUT data for the look file tests.
namespace SdkTest {

namespace LookParts {
using namespace UlvoImageSdk;
namespace S = Metadata::Structural;
namespace L = Look;
namespace C = Colour;

inline const C::ColourSpace kTonra3{C::Primaries::Gamvo3, C::WhitePoint::D65, C::Curve::Tonra3};
inline const C::ColourSpace kTonra4{C::Primaries::Gamvo4, C::WhitePoint::D65, C::Curve::Tonra4};
inline const C::ColourSpace kRec709{C::Primaries::Rec709, C::WhitePoint::D65, C::Curve::Bt1886};
inline const C::ColourSpace kRec2020Pq{C::Primaries::Rec2020, C::WhitePoint::D65, C::Curve::Pq};

inline void set(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v)
{
    // ASSERT_TRUE returns from this function only, so a refused property is recorded as a failure
    // while the caller carries on building.
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), std::move(v))) << name;
}

inline void setSpace(Metadata::IMetaElement& e, const C::ColourSpace& space)
{
    set(e, S::Properties::colorPrimaries(), Metadata::makePropertyValue(C::primariesText(space.primaries)));
    set(e, S::Properties::whitePoint(), Metadata::makePropertyValue(C::whitePointText(space.white)));
    set(e, S::Properties::transferCurve(), Metadata::makePropertyValue(C::curveText(space.curve)));
}

inline L::ColorSpaceRef refOf(const C::ColourSpace& space)
{
    // The same three texts that setSpace stores as properties, in the form the cube reader and the
    // conversion calls take.
    return {C::primariesText(space.primaries), C::whitePointText(space.white), C::curveText(space.curve)};
}

// N³ rgb u16 values of f on the grid, red fastest.
inline std::vector<std::uint16_t> lutOf(std::uint32_t n, const std::function<C::Vec3(const C::Vec3&)>& f)
{
    // Node (r, g, b) starts at value 3 * (r + n * (g + n * b)); for n = 5, node (1, 2, 0) starts
    // at 33. n must be at least 2, since the coordinates are divided by n - 1.
    std::vector<std::uint16_t> data;
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                const C::Vec3 v = f({double(r) / (n - 1), double(g) / (n - 1), double(b) / (n - 1)});
                for (double c : v) {
                    // Clamping comes first so that the rounded value fits 16 bits whatever f
                    // returns. 0.5 gives 32767.5, which lround takes up to 32768.
                    data.push_back(static_cast<std::uint16_t>(std::lround(std::clamp(c, 0.0, 1.0) * 65535)));
                }
            }
        }
    }
    return data;
}

inline std::vector<std::uint16_t> identityLut(std::uint32_t n)
{
    return lutOf(n, [](const C::Vec3& v) { return v; });
}

} // namespace LookParts

// A look element built operator by operator.
struct LookElementBuilder {
    using IMetaElement = UlvoImageSdk::Metadata::IMetaElement;
    // look must stay declared before list, because members are initialized in declaration order
    // and list is created from look.
    UlvoImageSdk::SharedPtr<IMetaElement> look =
        UlvoImageSdk::Metadata::makeMetaElement(UlvoImageSdk::Look::Elements::lookDescriptor());
    // A plain pointer into the tree that look owns, usable only while that tree is alive.
    IMetaElement* list = look->createSubElement(UlvoImageSdk::Look::Elements::operatorList());

    LookElementBuilder(const UlvoImageSdk::Colour::ColourSpace& source, const UlvoImageSdk::Colour::ColourSpace& target)
    {
        using namespace LookParts;
        // The operator list already exists at this point, created by the member initializer above.
        setSpace(*look->createSubElement(L::Elements::sourceColorSpace()), source);
        setSpace(*look->createSubElement(L::Elements::targetColorSpace()), target);
    }

    LookElementBuilder& description(const char* text)
    {
        using namespace LookParts;
        set(*look, L::Properties::description(), Metadata::makePropertyValue(text));
        return *this;
    }

    LookElementBuilder& cdl(const UlvoImageSdk::Colour::Cdl& c)
    {
        using namespace LookParts;
        // Saturation goes into a node of its own, while slope, offset and power share the other
        // one as arrays of three floats. The values are converted to float here, so 1.1 is stored
        // as the nearest float.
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

    // Expects 3 * n³ values in data, 81 for n = 3, and does not check it. The scaling factor of
    // 65535 matches lutOf, which writes 1.0 as 65535.
    static IMetaElement& fillLut(IMetaElement& e, std::uint32_t n, const std::vector<std::uint16_t>& data)
    {
        using namespace LookParts;
        set(e, L::Properties::meshPoints(), Metadata::makePropertyValue(n));
        set(e, L::Properties::scalingFactor(), Metadata::makePropertyValue(std::uint32_t(65535)));
        set(e, L::Properties::data(), Metadata::makePropertyValue(Types::UInt16Array(data.data(), data.size())));
        return e;
    }

    // The LUT element, for extra properties.
    IMetaElement& lut3d(std::uint32_t n, const std::vector<std::uint16_t>& data)
    {
        // This ends a call chain, since it returns the element and not the builder. Each call
        // appends another LUT.
        return fillLut(*list->createSubElement(UlvoImageSdk::Look::Elements::lut3d()), n, data);
    }

    LookElementBuilder& cst(const UlvoImageSdk::Colour::ColourSpace& space)
    {
        using namespace LookParts;
        // Only the space to convert to is stored in the operator.
        setSpace(*list->createSubElement(L::Elements::colorSpaceTransform())->createSubElement(L::Elements::ulvoColorSpace()),
                 space);
        return *this;
    }

    // Adds one transform that holds two LUTs, each with its own target space. Both tables share
    // the grid size n.
    LookElementBuilder& drtPair(const std::vector<std::uint16_t>& sdr, const UlvoImageSdk::Colour::ColourSpace& sdrTarget,
                                const std::vector<std::uint16_t>& hdr, const UlvoImageSdk::Colour::ColourSpace& hdrTarget,
                                std::uint32_t n)
    {
        using namespace LookParts;
        IMetaElement* pair =
            list->createSubElement(L::Elements::colorSpaceTransform())->createSubElement(L::Elements::customDrtLuts());
        // The tables travel as pointers so that the vectors are not copied; the target spaces are
        // copied into the tuples.
        for (const auto& [tag, data, target] : {std::tuple{L::Elements::sdrLut3d(), &sdr, sdrTarget},
                                                std::tuple{L::Elements::hdrLut3d(), &hdr, hdrTarget}}) {
            IMetaElement* member = pair->createSubElement(tag);
            fillLut(*member->createSubElement(L::Elements::lut3d()), n, *data);
            setSpace(*member->createSubElement(L::Elements::targetColorSpace()), target);
        }
        return *this;
    }
};

// A CPU allocator that counts alloc calls and refuses everything else.
class CountingAllocator final : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    // The tests keep the allocator on the stack, so releasing it must not delete it.
    void release() override {}
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    UlvoImageSdk::Types::UUID platformId() const override { return UlvoImageSdk::Platform::Cpu::platformId(); }
    UlvoImageSdk::Result alloc(std::uint64_t size, UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result allocAligned(std::uint64_t, std::uint64_t,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>&) override
    {
        return refused();
    }
    UlvoImageSdk::Result allocPitched(std::uint64_t, std::uint64_t, std::uint64_t&,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>&) override
    {
        return refused();
    }
    UlvoImageSdk::Result allocPitchedWithOffset(std::uint64_t, std::uint64_t, std::uint64_t&, std::uint64_t&,
                                                UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>&) override
    {
        return refused();
    }
    UlvoImageSdk::Result free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>) override { return refused(); }
    UlvoImageSdk::Result releaseCache() override { return UlvoImageSdk::Result::success(); }

    // Neither field is reset, so a test that checks counts needs a fresh allocator.
    int allocs = 0;
    std::uint64_t lastSize = 0;

private:
    static UlvoImageSdk::Result refused()
    {
        // A writer that asked for aligned or pitched memory would get this error, so a successful
        // write also shows that alloc was enough.
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::NotImplemented, "Not implemented");
    }
};

// The bytes of a block.
std::vector<std::uint8_t> bytesOf(const UlvoImageSdk::Platform::IMemoryBlock& block);

} // namespace SdkTest
