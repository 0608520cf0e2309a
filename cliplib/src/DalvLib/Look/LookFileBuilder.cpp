/*
 * Collects cube LUTs for several target colour spaces, with an optional CDL and a name, and turns
 * them into the bytes of one look file. addLut gives each parsed LUT a role according to its
 * target, readiness derives the file type from the number of LUTs and the roles taken, and build
 * lines up the operators for that type and hands them to createLookFile. LUTs of one set may
 * arrive in whatever order, and the name and CDL may be set before or after them, as long as this
 * comes before build. Both build and clear start over with fresh state.
 */
#include "DalvLib/Look/LookFileBuilder.h"

#include "DalvLib/ErrorValue.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace DalvLib::Look {

namespace {

// Marks a role without a LUT. Zero can't do that, as it is the index of the first entry.
constexpr std::uint64_t kUnset = std::numeric_limits<std::uint64_t>::max();

using Sdk::ColorSpace;

bool in(const std::vector<ColorSpace>& list, const ColorSpace& space)
{
    return std::find(list.begin(), list.end(), space) != list.end();
}

const std::vector<ColorSpace>& hdrTargets()
{
    static const std::vector<ColorSpace> list{ColorSpace::rec2020Hlg(), ColorSpace::rec2020Pq()};
    return list;
}

const std::vector<ColorSpace>& sdrTargets()
{
    static const std::vector<ColorSpace> list{ColorSpace::rec709Bt1886(), ColorSpace::rec2020Bt1886()};
    return list;
}

// The Rec. 709 and Rec. 2020 spaces here also stand in the SDR and HDR lists, which addLut tests
// first. With an empty builder those branches win, so singleIndex gets set for the P3 spaces
// alone.
const std::vector<ColorSpace>& singleTargets()
{
    static const std::vector<ColorSpace> list{ColorSpace::rec709Bt1886(), ColorSpace::rec2020Bt1886(),
                                              ColorSpace::rec2020Pq(),    ColorSpace::rec2020Hlg(),
                                              ColorSpace::p3DciDci(),     ColorSpace::p3D65Dci(),
                                              ColorSpace::p3D60Dci(),     ColorSpace::p3D65Pq()};
    return list;
}

} // namespace

// Roles are indices into entries, not pointers, so they stay valid when the vector reallocates.
struct LookFileBuilder::Impl {
    std::vector<Sdk::DrtLut> entries;
    std::string name;
    std::optional<Sdk::Cdl> cdl;
    std::uint64_t hdrIndex = kUnset;
    std::uint64_t sdrIndex = kUnset;
    std::uint64_t cmtIndex = kUnset;
    std::uint64_t singleIndex = kUnset;
};

LookFileBuilder::LookFileBuilder() : mImpl(std::make_unique<Impl>()) {}
LookFileBuilder::~LookFileBuilder() = default;

void LookFileBuilder::addLut(const char* cube, std::size_t length, const ColorSpace& target, std::string lutFileName,
                             std::string designKey, const std::uint8_t* designData, std::size_t designDataLength)
{
    // Parsing and the 3D LUT check come before the state is touched, so a cube that fails leaves
    // the builder as it was.
    const Sdk::LookDescriptor parsed = parseCubeLook(cube, length, ColorSpace::gamvo3Tonra3(), target);
    if (parsed.operators.empty() || !std::holds_alternative<Sdk::Lut3d>(parsed.operators.front())) {
        DALV_THROW(INVALID_FORMAT, "Cube file holds no 3D LUT.");
    }
    Sdk::DrtLut entry{std::get<Sdk::Lut3d>(parsed.operators.front()), target};
    // Arguments that are empty or null leave whatever the parser put in the LUT.
    if (!lutFileName.empty()) {
        entry.lut3d.lutFileName = std::move(lutFileName);
    }
    if (!designKey.empty()) {
        entry.lut3d.designKey = std::move(designKey);
    }
    if (designData && designDataLength > 0) {
        entry.lut3d.designData.assign(designData, designData + designDataLength);
    }
    Impl& m = *mImpl;
    // Example: rec2020Pq comes first and sets hdrIndex to 0, then rec709Bt1886 sets sdrIndex to 1.
    // A following rec2020Hlg finds the HDR role taken and entries not empty, so it throws.
    std::uint64_t* role = nullptr;
    if (in(hdrTargets(), target) && m.hdrIndex == kUnset && m.singleIndex == kUnset) {
        role = &m.hdrIndex;
    } else if (in(sdrTargets(), target) && m.sdrIndex == kUnset && m.singleIndex == kUnset) {
        role = &m.sdrIndex;
    } else if (target == ColorSpace::gamvo4Tonra4() && m.cmtIndex == kUnset && m.singleIndex == kUnset) {
        role = &m.cmtIndex;
    } else if (in(singleTargets(), target) && m.entries.empty()) {
        // A single LUT must come first, and once singleIndex is set each other branch refuses
        // further LUTs.
        role = &m.singleIndex;
    } else {
        DALV_THROW(INVALID_ARGUMENT, "Invalid target color space, or LUT already set!");
    }
    *role = m.entries.size();
    m.entries.push_back(std::move(entry));
}

void LookFileBuilder::setName(std::string name) { mImpl->name = std::move(name); }

void LookFileBuilder::setCdl(const Sdk::Cdl& cdl) { mImpl->cdl = cdl; }

void LookFileBuilder::clear() { mImpl = std::make_unique<Impl>(); }

std::optional<LookFileType> LookFileBuilder::readyState() const { return readiness(*mImpl); }

std::optional<LookFileType> LookFileBuilder::readiness(const Impl& m)
{
    switch (m.entries.size()) {
    case 1:
        // A lone LUT is judged by its target, not its role: one rec709Bt1886 LUT holds the SDR
        // role and still gives Zorv.
        return m.entries.front().targetColorSpace == ColorSpace::gamvo4Tonra4() ? LookFileType::Qvk4 : LookFileType::Zorv;
    case 2:
        // An SDR or HDR LUT paired with the gamvo4Tonra4 one isn't ready, as the combined file
        // needs both display LUTs.
        if (m.sdrIndex != kUnset && m.hdrIndex != kUnset) {
            return LookFileType::Qvk4c;
        }
        return std::nullopt;
    case 3:
        if (m.sdrIndex != kUnset && m.hdrIndex != kUnset && m.cmtIndex != kUnset) {
            return LookFileType::Qvk4c;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::vector<std::uint8_t> LookFileBuilder::build()
{
    // Whatever happens, the builder is empty afterwards.
    const std::unique_ptr<Impl> taken = std::exchange(mImpl, std::make_unique<Impl>());
    // The test runs on the state already taken out, so a build that isn't ready loses its LUTs.
    // Ask readyState first to keep them.
    const std::optional<LookFileType> kind = readiness(*taken);
    if (!kind) {
        DALV_THROW(INVALID_STATE, "Look file builder not ready.");
    }
    Impl& m = *taken;
    Sdk::LookDescriptor look;
    look.description = std::move(m.name);
    if (m.cdl) {
        look.operators.push_back(*m.cdl);
    }
    switch (*kind) {
    case LookFileType::Qvk4c:
        look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
        look.targetColorSpace = m.entries[m.sdrIndex].targetColorSpace;
        // This LUT keeps the look in gamvo4Tonra4, so it has to precede the SDR and HDR pair,
        // which leaves that space.
        if (m.cmtIndex != kUnset) {
            look.operators.push_back(m.entries[m.cmtIndex].lut3d);
        }
        look.operators.push_back(Sdk::ColorSpaceTransform{Sdk::CustomDrtLuts{m.entries[m.sdrIndex], m.entries[m.hdrIndex]}});
        break;
    case LookFileType::Zorv:
        look.sourceColorSpace = ColorSpace::gamvo3Tonra3();
        look.targetColorSpace = m.entries.front().targetColorSpace;
        look.operators.push_back(m.entries.front().lut3d);
        break;
    case LookFileType::Qvk4:
        look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
        look.targetColorSpace = ColorSpace::gamvo4Tonra4();
        look.operators.push_back(m.entries.front().lut3d);
        break;
    }
    // createLookFile reports a failed write as an empty vector, which is passed on without a
    // throw.
    return createLookFile(look);
}

} // namespace DalvLib::Look
