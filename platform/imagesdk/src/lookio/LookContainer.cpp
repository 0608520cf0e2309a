/*
 * Turns a look element into the bytes of a look file and back, for two container kinds that share
 * one 32-byte header layout. Reading goes from the magic through the header fields, payload size
 * and checksum to decoding, and the caller's output is assigned after the last check has passed.
 * Writing starts with the same look rules, reshapes the tree when the kind is Qvk2, encodes it
 * behind a blank header and fills the header in last, once payload size and CRC are known. No
 * state is kept between calls, and failures come back as a Result.
 */
#include "lookio/LookContainer.h"

#include "UlvoImageSdk/Look.h"
#include "UlvoImageSdk/Names.h"
#include "colour/ColourSpace.h"
#include "metadata/ElementBinary.h"
#include "metadata/IgnoringVisitor.h"
#include "metadata/ValueCast.h"
#include "transform/look/LookReader.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace UlvoImageSdk::Look::detail {

namespace {

using Metadata::IMetaElement;

constexpr char kQvk4Magic[4] = {'4', 'K', 'V', 'Q'};
constexpr char kQvk3Magic[4] = {'3', 'K', 'V', 'Q'};
constexpr char kQvk2Magic[4] = {'K', 'O', 'L', 'U'};

std::uint16_t u16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32At(const std::uint8_t* p)
{
    // Each byte is widened to 32 bits unsigned before its shift; as a promoted int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void putU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t crcOf(const std::uint8_t* data, std::size_t size)
{
    // With a null buffer zlib returns the initial CRC value, which is also the result for an empty
    // payload.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib takes the length as a uInt, so a larger buffer is fed in pieces, with the running
        // CRC carried from one call to the next.
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

Result refuse(const std::string& what) { return Result(ErrorCode::InvalidFormat, what); }

bool printable(const std::string& s)
{
    // The bytes are taken as unsigned: where char is signed, the bytes of non-ASCII UTF-8 text
    // would be negative and fail the test against 0x20. An empty string passes.
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// The names and the design data are optional: a lut3d that has none of them passes. The name limit
// counts bytes, so text with multi-byte characters reaches it with fewer than 63 characters.
Result checkLut(const IMetaElement& lut)
{
    if (auto key = Metadata::detail::textProperty(lut, Properties::designKey())) {
        if (key->size() > kMaxNameLength || !printable(*key)) {
            return refuse("designKey must be at most 63 printable characters");
        }
    }
    if (auto name = Metadata::detail::textProperty(lut, Properties::lutFileName())) {
        if (name->size() > kMaxNameLength || !printable(*name)) {
            return refuse("lutFileName must be at most 63 printable characters");
        }
    }
    const char* design = Properties::designData();
    if (SharedPtr<Metadata::IPropertyValue> value = lut.property(design, std::strlen(design))) {
        // The value's type is found by visiting it: the Blob overload is what sets the flag, so a
        // value of another type leaves blob false and is refused below. The using declaration
        // keeps the other visit overloads from being hidden by this one.
        struct Size : Metadata::detail::IgnoringVisitor {
            using IgnoringVisitor::visit;
            std::size_t size = 0;
            bool blob = false;
            void visit(const Types::Blob& v) override
            {
                blob = true;
                size = v.size();
            }
        } visitor;
        value->accept(visitor);
        if (!visitor.blob) {
            return refuse("designData must be a blob");
        }
        // A blob of exactly kMaxDesignData bytes is still accepted.
        if (visitor.size > kMaxDesignData) {
            return refuse("designData of " + std::to_string(visitor.size) + " bytes exceeds the limit of " +
                          std::to_string(kMaxDesignData));
        }
    }
    return Result::success();
}

// Every lut3d of the tree, at any depth below the operator list.
Result checkLuts(const IMetaElement& e, int depth)
{
    if (std::strcmp(e.tag(), Elements::lut3d()) == 0) {
        if (Result r = checkLut(e); !r) {
            return r;
        }
    }
    if (depth > 8) {
        return Result::success();
    }
    for (std::size_t i = 0; i < e.subElementCount(); ++i) {
        if (Result r = checkLuts(*e.subElementAt(i), depth + 1); !r) {
            return r;
        }
    }
    return Result::success();
}

// Depth-first search that starts with the element itself and stops at the first match. Elements at
// depth 8 are still compared, but their children are not visited.
bool hasTag(const IMetaElement& e, const char* tag, int depth)
{
    if (std::strcmp(e.tag(), tag) == 0) {
        return true;
    }
    for (std::size_t i = 0; depth < 8 && i < e.subElementCount(); ++i) {
        if (hasTag(*e.subElementAt(i), tag, depth + 1)) {
            return true;
        }
    }
    return false;
}

// The display conversion clips a saturated colour's channel at 0 and rises steeply after the clip,
// between the nodes: at 65 points the colours a camera records came out several levels off, at the
// largest mesh a lut3d may have (a file of 13 MB) within one.
constexpr std::uint32_t kBurnMeshPoints = 129;

// The look's target colour space set to space.
Result setTarget(IMetaElement& look, const Colour::ColourSpace& space)
{
    // Changes the existing sub-element in place and does not create one, so a look without a
    // target is an error here.
    IMetaElement* t = look.findSubElement(Elements::targetColorSpace(), 0);
    if (!t) {
        return Result(ErrorCode::InvalidArgument, "the look has no target colour space");
    }
    namespace S = Metadata::Structural;
    const std::pair<const char*, const char*> texts[] = {
        {S::Properties::colorPrimaries(), Colour::primariesText(space.primaries)},
        {S::Properties::whitePoint(), Colour::whitePointText(space.white)},
        {S::Properties::transferCurve(), Colour::curveText(space.curve)},
    };
    for (const auto& [name, text] : texts) {
        if (Result r = t->setProperty(name, std::strlen(name), Metadata::makePropertyValue(text)); !r) {
            return r;
        }
    }
    return Result::success();
}

// Zorv holds [at most one cdl] and one lut3d that ends in the look's target. A colour-space
// transform to that target after the lut3d converts the lut3d's output from the source: it is
// burnt into the lut3d. One before the lut3d is left out.
Result qvk2Shape(const IMetaElement& look, SharedPtr<IMetaElement>& written)
{
    // The plan gives the operators as typed values, while the list gives the elements to copy.
    // Both are walked with the same index i, so plan.operators[i] must describe
    // list->subElementAt(i).
    Transform::detail::LookPlan plan;
    if (Result r = Transform::detail::readLook(look, "", plan, Transform::detail::LutValues::Skip); !r) {
        return r;
    }
    const IMetaElement* list = look.findSubElement(Elements::operatorList(), 0);
    SharedPtr<IMetaElement> kept = Metadata::makeMetaElement(Elements::operatorList());
    std::size_t cdls = 0;
    std::size_t luts = 0;
    bool burnTarget = false;
    std::uint32_t lutMesh = 0;
    std::vector<SharedPtr<IMetaElement>> operators;
    for (std::size_t i = 0; i < plan.operators.size(); ++i) {
        const auto& op = plan.operators[i];
        // A cdl fits just once and before the lut3d. A second cdl, or one after the lut3d, matches
        // none of the branches and ends in the refusal below, as does a second lut3d.
        if (std::holds_alternative<Colour::Cdl>(op) && cdls == 0 && luts == 0) {
            ++cdls;
        } else if (const auto* lut = std::get_if<Transform::detail::Lut3dSpec>(&op); lut && luts == 0) {
            ++luts;
            lutMesh = lut->meshPoints;
        } else if (const auto* space = std::get_if<Colour::ColourSpace>(&op); space && *space == plan.target) {
            // Reached for a transform to the look's own target. With luts == 1 it stands after the
            // lut3d and has to be burnt in, unless source and target are equal and nothing would
            // change; with luts == 0 it is just dropped. The flag stays set once it is true.
            burnTarget = burnTarget || (luts == 1 && plan.source != plan.target);
            continue;
        } else {
            return Result(ErrorCode::Unsupported,
                          "a Zorv look holds at most one cdl followed by exactly one lut3d (operator " +
                              std::to_string(i) + " does not fit)");
        }
        // Cloned because the input look is const and the new list gets elements of its own.
        operators.push_back(list->subElementAt(i)->clone());
    }
    if (luts != 1) {
        return Result(ErrorCode::Unsupported, "a Zorv look needs exactly one lut3d");
    }
    for (SharedPtr<IMetaElement>& op : operators) {
        // The conversion to the display is steep in the shadows and after its clip: it is burnt in at
        // a finer mesh.
        if (burnTarget && lutMesh < kBurnMeshPoints && std::strcmp(op->tag(), Elements::lut3d()) == 0) {
            SharedPtr<IMetaElement> finer;
            // Resampling comes before the burn, since the burn keeps the mesh it is given. A
            // 33-point lut3d goes to 129 points here, and the conversion is then computed at each
            // of the finer nodes.
            if (Result r = Manipulator::resampleLut3d(*op, kBurnMeshPoints, finer); !r) {
                return r;
            }
            op = std::move(finer);
        }
        if (Result r = kept->appendSubElement(op); !r) {
            return r;
        }
    }
    // Rebuild with the kept operators in place of the old list.
    SharedPtr<IMetaElement> rebuilt = Metadata::makeMetaElement(look.tag());
    for (std::size_t i = 0; i < look.propertyCount(); ++i) {
        const char* name = look.propertyNameAt(i);
        if (Result r = rebuilt->setProperty(name, std::strlen(name), look.propertyValueAt(i)); !r) {
            return r;
        }
    }
    for (std::size_t i = 0; i < look.subElementCount(); ++i) {
        const IMetaElement* sub = look.subElementAt(i);
        // The old list is recognised by its address and replaced at the same position, so the
        // order of the look's sub-elements is kept.
        Result r = sub == list ? rebuilt->appendSubElement(kept) : rebuilt->appendSubElement(sub->clone());
        if (!r) {
            return r;
        }
    }
    if (!burnTarget) {
        written = std::move(rebuilt);
        return Result::success();
    }
    // The lut3d ends in the source until the conversion is burnt in.
    if (Result r = setTarget(*rebuilt, plan.source); !r) {
        // The burn converts from the look's target unless the lut3d names a space of its own. The
        // target is therefore set to the source first, and the burn then writes the real target
        // back into the look.
        return r;
    }
    const ColorSpaceRef target{Colour::primariesText(plan.target.primaries), Colour::whitePointText(plan.target.white),
                               Colour::curveText(plan.target.curve)};
    return Manipulator::burnColorSpaceConversionInto3dLut(*rebuilt, target, written);
}

} // namespace

Result checkLook(const IMetaElement& look)
{
    Transform::detail::LookPlan plan;
    // The plan itself is thrown away; what counts is whether readLook accepts the look.
    if (Result r = Transform::detail::readLook(look, "", plan, Transform::detail::LutValues::Skip); !r) {
        return r;
    }
    return checkLuts(look, 0);
}

Result readContainer(Container kind, const std::uint8_t* bytes, std::size_t size, SharedPtr<IMetaElement>& out)
{
    if (!bytes && size > 0) {
        return Result(ErrorCode::InvalidArgument, "no look file bytes");
    }
    // The magic compares below read four bytes, so this test has to come first.
    if (size < 4) {
        return refuse("look file of " + std::to_string(size) + " bytes is too short");
    }
    // Both magics are accepted when reading; writeContainer writes the first of them.
    const bool qvk4 = std::memcmp(bytes, kQvk4Magic, 4) == 0 || std::memcmp(bytes, kQvk3Magic, 4) == 0;
    const bool qvk2 = std::memcmp(bytes, kQvk2Magic, 4) == 0;
    if (kind == Container::Qvk4 ? !qvk4 : !qvk2) {
        return refuse(kind == Container::Qvk4 ? "not a Qvk4 look file (magic is not \"4KVQ\" or \"3KVQ\")"
                                              : "not a Zorv look file (magic is not \"KOLU\")");
    }
    // Covers the fixed-offset reads below and keeps size - kHeaderSize from wrapping round.
    if (size < kHeaderSize) {
        return refuse("look file of " + std::to_string(size) + " bytes is cut short in its 32-byte header");
    }
    const std::uint32_t headerSize = u32At(bytes + 8);
    const std::uint32_t writer = u32At(bytes + 20);
    // The upper 16 bits of the writer version must match and the lower 16 may differ: with
    // 0x00090001 as the current value, each value of the form 0x0009xxxx passes.
    if (headerSize != kHeaderSize || (writer >> 16) != (kWriterVersion >> 16)) {
        return refuse("not a stand-in look container");
    }
    const std::uint16_t version = u16At(bytes + 4);
    // Versions from 1 up to the kind's own are read: just 1 for Qvk4, and 1 or 2 for Qvk2.
    const std::uint16_t supported = kind == Container::Qvk4 ? kQvk4Version : kQvk2Version;
    if (version == 0 || version > supported) {
        return Result(ErrorCode::Unsupported, "Look file version " + std::to_string(version) + " not supported");
    }
    const std::uint64_t payload = u32At(bytes + 12);
    // An exact match is required, so a 132-byte file must state a payload of 100. This also bounds
    // the reads of the CRC and the decoder to the buffer.
    if (payload != size - kHeaderSize) {
        return refuse("look file size " + std::to_string(size) + " does not match its header (32 + " +
                      std::to_string(payload) + " bytes): the file is cut or has trailing bytes");
    }
    if (crcOf(bytes + kHeaderSize, payload) != u32At(bytes + 16)) {
        return refuse("look file checksum mismatch: the file is damaged");
    }
    SharedPtr<IMetaElement> look;
    // Whatever error code the decoder gives, the caller sees InvalidFormat with the decoder's
    // message appended.
    if (Result r = Metadata::detail::decodeElement(bytes + kHeaderSize, payload, look); !r) {
        return refuse(std::string("look file content is damaged: ") + r.msg());
    }
    if (std::strcmp(look->tag(), Elements::lookDescriptor()) != 0) {
        return refuse(std::string("look file holds a '") + look->tag() + "' element, not a lookDescriptor");
    }
    if (Result r = checkLook(*look); !r) {
        return r;
    }
    out = look;
    return Result::success();
}

Result writeContainer(Container kind, const IMetaElement& look, std::vector<std::uint8_t>& out)
{
    if (Result r = checkLook(look); !r) {
        return r;
    }
    SharedPtr<IMetaElement> written;
    // For Qvk4 written stays null and the look is encoded as it is.
    if (kind == Container::Qvk2) {
        if (Result r = qvk2Shape(look, written); !r) {
            return r;
        }
    }
    const IMetaElement& tree = written ? *written : look;
    // The header starts as 32 zero bytes and the encoder appends behind it. Bytes 24 to 31 are not
    // set later, so the reserved area stays zero.
    std::vector<std::uint8_t> file(kHeaderSize, 0);
    file.reserve(kHeaderSize + Metadata::detail::encodedSize(tree));
    if (!Metadata::detail::encodeElement(tree, file)) {
        return Result(ErrorCode::InvalidArgument, "the look does not fit the look file form");
    }
    const std::uint64_t payload = file.size() - kHeaderSize;
    // Must precede the cast to 32 bits below, which would silently cut a larger size.
    if (payload > std::numeric_limits<std::uint32_t>::max()) {
        return Result(ErrorCode::InvalidArgument, "the look is too large for a look file");
    }
    std::memcpy(file.data(), kind == Container::Qvk4 ? kQvk4Magic : kQvk2Magic, 4);
    putU16(file.data() + 4, kind == Container::Qvk4 ? kQvk4Version : kQvk2Version);
    // The flags are taken from the tree that is written, after any reshaping. A tree with a cdl
    // and no customDrtLuts gives 2, one with both gives 3. readContainer does not look at them.
    const std::uint16_t flags = static_cast<std::uint16_t>((hasTag(tree, Elements::customDrtLuts(), 0) ? kFlagCustomDrt : 0) |
                                                           (hasTag(tree, Elements::cdl(), 0) ? kFlagCdl : 0));
    putU16(file.data() + 6, flags);
    putU32(file.data() + 8, kHeaderSize);
    putU32(file.data() + 12, static_cast<std::uint32_t>(payload));
    putU32(file.data() + 16, crcOf(file.data() + kHeaderSize, payload));
    putU32(file.data() + 20, kWriterVersion);
    out = std::move(file);
    return Result::success();
}

} // namespace UlvoImageSdk::Look::detail
