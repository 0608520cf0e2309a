/*
 * Builds a look descriptor from a clip's static metadata: the colour decision values, if they
 * change anything, then the clip LUTs, then at most one colour space transform. The design list is
 * indexed first, so that each LUT entry can be matched by id to the role it plays. Source and
 * target colour space both start as the scene encoding, and LUT entries that are accepted move the
 * target. Entries with unusable data are skipped rather than failing the conversion, and the
 * result is false when no operator was produced.
 */
#include "DalvLib/Metadata/StaticSdkConverter.h"

#include "DalvLib/MetadataUtils.h"

#include <map>

namespace DalvLib::StaticSdkConverter {

namespace {

using Metadata::Custom3dLutDesignData;
using Metadata::Lut3D;

// Bounds of a clip LUT's points per axis; the byte count is compared in 64 bits.
constexpr std::int64_t kMinMeshPoints = 2;
constexpr std::int64_t kMaxMeshPoints = 129;
constexpr std::int64_t kScalingFactor = 65535;

bool rgbEqual(const Metadata::RgbValues& a, const Metadata::RgbValues& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

std::array<float, 3> toFloats(const Metadata::RgbValues& v)
{
    return {static_cast<float>(v.r), static_cast<float>(v.g), static_cast<float>(v.b)};
}

// The comparison is exact, with no tolerance: a slope of 1.0001 on one channel already counts as a
// change and yields an operator.
bool isIdentity(const Metadata::Cdl& cdl)
{
    return rgbEqual(cdl.cdlSlope, {1.0, 1.0, 1.0}) && rgbEqual(cdl.cdlPower, {1.0, 1.0, 1.0}) &&
           rgbEqual(cdl.cdlOffset, {0.0, 0.0, 0.0}) && cdl.cdlSaturation == 1.0;
}

// The clip LUT holds N x N x N RGB points of two bytes each.
bool fits(const Lut3D& lut)
{
    // The range is checked while n is still signed, so a negative count can't turn into a huge
    // unsigned one. With 33 points, 33 x 33 x 33 = 35937 points need exactly 215622 bytes.
    const std::int64_t n = lut.lut3DMeshPoints;
    if (n < kMinMeshPoints || n > kMaxMeshPoints || lut.lut3DScalingFactor != kScalingFactor) {
        return false;
    }
    const std::uint64_t points = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
    return lut.lut3DData.size() == points * 6;
}

// The clip's bytes are 16-bit values, most significant byte first.
std::vector<std::uint16_t> samplesOf(const Lut3D& lut)
{
    std::vector<std::uint16_t> samples(lut.lut3DData.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Bytes 0x12 and 0x34 give 0x1234, which is 4660. The halved size relies on an even byte
        // count, which fits() guarantees through its factor of 6.
        samples[i] = static_cast<std::uint16_t>(lut.lut3DData[2 * i] << 8 | lut.lut3DData[2 * i + 1]);
    }
    return samples;
}

// Call this only after fits() has accepted the entry: the narrowing casts and the constant scaling
// factor depend on its checks.
Sdk::Lut3d lutOf(const Lut3D& entry)
{
    Sdk::Lut3d lut;
    lut.meshPoints = static_cast<std::uint32_t>(entry.lut3DMeshPoints);
    lut.scalingFactor = static_cast<std::uint32_t>(kScalingFactor);
    lut.data = samplesOf(entry);
    return lut;
}

void addDesign(Sdk::Lut3d& lut, const Custom3dLutDesignData* design)
{
    if (design) {
        lut.designKey = design->lut3DDesignKey;
        lut.designData = design->lut3DDesignValue;
        lut.lutFileName = design->lut3DFilename;
    }
}

bool isHdrCurve(Sdk::TransferCurve curve) { return curve == Sdk::TransferCurve::HLG || curve == Sdk::TransferCurve::PQ; }

// Which design list entries play which role, by their LUT ids.
struct DesignIndex {
    std::optional<std::string> plainId;
    std::optional<std::string> ulvoDrtId;
    std::vector<std::string> customDrtIds;
    // The pointers refer into the entries given to the constructor, so that list must outlive the
    // index and stay unmodified.
    std::map<std::string, const Custom3dLutDesignData*> byId;

    explicit DesignIndex(const std::vector<Metadata::Lut3DDesignEntry>& entries)
    {
        for (const Metadata::Lut3DDesignEntry& entry : entries) {
            if (!entry.custom3dLutDesignData) {
                continue;
            }
            const Custom3dLutDesignData& design = *entry.custom3dLutDesignData;
            // The type decides the role: none means plain, ULVO its own slot, and anything else
            // joins the custom list. A later plain or ULVO entry replaces an earlier one, and byId
            // likewise keeps the last design for a repeated id.
            if (!design.lut3DDrtType) {
                plainId = design.lut3DID;
            } else if (*design.lut3DDrtType == Metadata::The3DLutDrtType::ULVO) {
                ulvoDrtId = design.lut3DID;
            } else {
                customDrtIds.push_back(design.lut3DID);
            }
            byId[design.lut3DID] = &design;
        }
    }

    const Custom3dLutDesignData* find(const std::string& id) const
    {
        const auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }

    bool isCustomDrt(const std::string& id) const
    {
        // Custom designs count only as a complete pair; with one or three of them in the list, no
        // id matches.
        return customDrtIds.size() == 2 && (customDrtIds[0] == id || customDrtIds[1] == id);
    }
};

// Returns the name held by the first design with this id, whereas DesignIndex::find gives the
// last, so the two can differ when ids repeat.
std::optional<std::string> firstDesignFileName(const std::vector<Metadata::Lut3DDesignEntry>& entries,
                                               const std::optional<std::string>& id)
{
    if (!id) {
        return std::nullopt;
    }
    for (const Metadata::Lut3DDesignEntry& entry : entries) {
        if (entry.custom3dLutDesignData && entry.custom3dLutDesignData->lut3DID == *id) {
            return entry.custom3dLutDesignData->lut3DFilename;
        }
    }
    return std::nullopt;
}

void addLuts(const StaticMetadata& m, Sdk::LookDescriptor& look)
{
    const std::vector<Lut3D>& luts = m.color.lut3D;
    const DesignIndex designs(m.color.lut3DDesign);
    // Held back until the loop ends, so the transform follows every LUT operator wherever its
    // entry stood in the list. A later match replaces an earlier one.
    std::optional<Sdk::ColorSpaceTransform> pending;
    Sdk::CustomDrtLuts pair;
    for (const Lut3D& entry : luts) {
        if (!fits(entry)) {
            continue;
        }
        // An entry without an id is looked up as "none", so it matches a design whose id is
        // literally that text.
        const std::string key = entry.lut3DID.value_or("none");
        const Custom3dLutDesignData* design = designs.find(key);
        const bool cdlApplied = design && design->lut3DCDLApplied.value_or(false);
        const std::int64_t n = entry.lut3DMeshPoints;
        const Sdk::ColorSpace target = entry.lut3DTargetColorSpace;
        const Sdk::TransferCurve source = entry.lut3DSourceColorSpace.transferCurve;
        if (source == Sdk::TransferCurve::Tonra4) {
            // The smallest mesh accepted here is 17. A smaller plain LUT isn't dropped at once but
            // falls through to the tests below.
            if (designs.plainId && key == *designs.plainId && n > 16) {
                Sdk::Lut3d lut = lutOf(entry);
                addDesign(lut, design);
                if (m.color.lookInfo.lookIntensity) {
                    // The intensity is stored as a percentage: 80 becomes 0.8.
                    lut.lutIntensity = static_cast<float>(*m.color.lookInfo.lookIntensity) / 100.0f;
                }
                look.operators.emplace_back(std::move(lut));
                look.targetColorSpace = target;
            } else if (designs.isCustomDrt(key)) {
                Sdk::DrtLut& member = isHdrCurve(target.transferCurve) ? pair.hdr : pair.sdr;
                member.lut3d = lutOf(entry);
                addDesign(member.lut3d, design);
                member.targetColorSpace = target;
                // The SDR member sets the look's target, whichever order the two entries come in;
                // the HDR member leaves it alone.
                if (&member == &pair.sdr) {
                    look.targetColorSpace = target;
                }
                // Copies the pair as filled so far. The first member stores a half-filled pair,
                // and the second overwrites it with both.
                pending = pair;
            } else if (designs.ulvoDrtId && key == *designs.ulvoDrtId) {
                look.targetColorSpace = target;
                // Here the entry supplies just its target colour space; its samples aren't copied,
                // though it still had to pass fits().
                pending = Sdk::ColorSpaceTransform(target);
            } else if (n > 16 && (target.transferCurve == Sdk::TransferCurve::Tonra4 ||
                                  target.transferCurve == Sdk::TransferCurve::None)) {
                Sdk::Lut3d lut = lutOf(entry);
                lut.lutFileName = entry.lut3DID;
                look.operators.emplace_back(std::move(lut));
                look.targetColorSpace = target;
            }
        } else if (source == Sdk::TransferCurve::Tonra3) {
            // The size counts all entries, including those fits() rejects. Two LUTs pass with any
            // target, four only for a target other than Rec709, and three never.
            const bool listFits =
                luts.size() <= 2 || (luts.size() == 4 && target.colorPrimaries != Sdk::Primaries::Rec709);
            if (n > 16 && !cdlApplied && listFits) {
                Sdk::Lut3d lut = lutOf(entry);
                lut.lutFileName = firstDesignFileName(m.color.lut3DDesign, entry.lut3DID);
                look.operators.emplace_back(std::move(lut));
                look.targetColorSpace = target;
                // The first accepted LUT of this source ends the search, but a transform already
                // pending is still appended below.
                break;
            }
        }
    }
    if (pending) {
        look.operators.emplace_back(std::move(*pending));
    }
}

} // namespace

// The descriptive fields and colour spaces are written even when the result is false, so the
// caller must go by the return value. Operators are appended to those already in look, and any
// present beforehand make the result true.
bool toLookDescriptor(const StaticMetadata& m, Sdk::LookDescriptor& look)
{
    const Metadata::Color& color = m.color;
    look.description = color.lookInfo.lookNote;
    look.fileName = color.lookInfo.lookFilename;
    look.videoRenderingVersion = color.videoRenderingVersion;
    const Sdk::ColorSpace scene{color.sceneColorEncoding.sceneColorEncodingPrimaries,
                                color.sceneColorEncoding.sceneColorEncodingWhitePoint,
                                color.sceneColorEncoding.sceneColorEncodingTransferCurve};
    look.sourceColorSpace = scene;
    look.targetColorSpace = scene;
    if (!isIdentity(color.cdl)) {
        // Red, green, blue, as the look transform, CDL files and the colour panel hold them.
        Sdk::Cdl cdl;
        cdl.slope = toFloats(color.cdl.cdlSlope);
        cdl.offset = toFloats(color.cdl.cdlOffset);
        cdl.power = toFloats(color.cdl.cdlPower);
        cdl.saturation = static_cast<float>(color.cdl.cdlSaturation);
        look.operators.emplace_back(cdl);
    }
    // Monochrome clips skip their LUTs but keep the colour decision values, and their target stays
    // the scene encoding.
    if (!color.lut3D.empty() && !MetadataUtils::isMonochrome(m)) {
        addLuts(m, look);
    }
    return !look.operators.empty();
}

} // namespace DalvLib::StaticSdkConverter
