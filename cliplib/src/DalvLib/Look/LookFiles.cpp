/*
 * Reads look files and cube text into a LookDescriptor, and writes descriptors back as look files
 * or cube LUTs, with the image SDK doing the parsing, burning and encoding. Descriptors become SDK
 * meta elements for each call and are converted back from the result. Writers fill memory blocks
 * from an allocator defined here, and the bytes are then moved out without a copy. Failed parse
 * and burn calls throw, whereas createLookFile answers with an empty vector.
 */
#include "DalvLib/Look/LookFiles.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"

#include "UlvoImageSdk/UlvoImageSdk.h"

#include <algorithm>
#include <cstring>

namespace DalvLib::Look {

namespace {

using ElementPtr = UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement>;
using UlvoImageSdk::Metadata::IMetaElement;

// The three SDK texts of a colour space, alive for the SDK call.
struct SpaceTexts {
    std::string primaries;
    std::string whitePoint;
    std::string transferCurve;

    explicit SpaceTexts(const Sdk::ColorSpace& space)
        : primaries(Sdk::toString(space.colorPrimaries)),
          whitePoint(Sdk::toString(space.whitePoint)),
          transferCurve(Sdk::toString(space.transferCurve))
    {
    }
    // The result borrows the character data of this object, so keep the SpaceTexts in a named
    // variable until the SDK call has returned.
    UlvoImageSdk::Look::ColorSpaceRef ref() const
    {
        return {primaries.c_str(), whitePoint.c_str(), transferCurve.c_str()};
    }
};

// Memory block backed by a vector, so that writeWith can move the finished bytes out. It deletes
// itself on release, so it must be created with new and held by an SDK SharedPtr.
class LookMemBlock final : public UlvoImageSdk::Platform::IMemoryBlock {
public:
    explicit LookMemBlock(std::uint64_t size) : bytes(size, 0) {}
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return kId(); }
    UlvoImageSdk::Types::UUID platformId() const override { return UlvoImageSdk::Platform::Cpu::platformId(); }
    std::uint64_t size() const override { return bytes.size(); }
    void* data() override { return bytes.data(); }
    const void* data() const override { return bytes.data(); }
    void* nativeHandle(const UlvoImageSdk::Types::UUID&) const override { return nullptr; }

    static UlvoImageSdk::Types::UUID kId()
    {
        static const UlvoImageSdk::Types::UUID id = UlvoImageSdk::Types::UUID("fffa5b46-3f06-4411-b4de-73e24992917a");
        return id;
    }
    std::vector<std::uint8_t> bytes;
};

// Serves the plain alloc call alone; the aligned and pitched variants answer with an error. Like
// the block, it deletes itself on release and has to live on the heap.
class LookMemoryAllocator final : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return LookMemBlock::kId(); }
    UlvoImageSdk::Types::UUID platformId() const override { return UlvoImageSdk::Platform::Cpu::platformId(); }
    UlvoImageSdk::Result alloc(std::uint64_t size, UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override
    {
        block = UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>(new LookMemBlock(size));
        return UlvoImageSdk::Result::success();
    }
    UlvoImageSdk::Result allocAligned(std::uint64_t, std::uint64_t,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>&) override
    {
        return no();
    }
    UlvoImageSdk::Result allocPitched(std::uint64_t, std::uint64_t, std::uint64_t&,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>&) override
    {
        return no();
    }
    UlvoImageSdk::Result allocPitchedWithOffset(std::uint64_t, std::uint64_t, std::uint64_t&, std::uint64_t&,
                                                UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>&) override
    {
        return no();
    }
    UlvoImageSdk::Result free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>) override { return no(); }
    UlvoImageSdk::Result releaseCache() override { return UlvoImageSdk::Result::success(); }

private:
    static UlvoImageSdk::Result no() { return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Generic, "Not implemented"); }
};

// Runs one SDK writer into a fresh allocator; empty on failure, with the message in error.
template <typename Writer>
bool writeWith(Writer writer, const IMetaElement& element, std::vector<std::uint8_t>& out, std::string& error)
{
    // The raw pointer is kept just to pass the allocator by reference, while owner holds it. As
    // owner is declared before block, it is destroyed after it, and the block goes away while its
    // allocator still exists.
    LookMemoryAllocator* allocator = new LookMemoryAllocator;
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> owner(allocator);
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block;
    const UlvoImageSdk::Result r = writer(element, *allocator, block);
    // A writer that reports success but delivers no block counts as a failure too. In both cases
    // out is left untouched.
    if (!r || !block) {
        error = r.msg();
        return false;
    }
    // The cast holds because alloc, the one call here that hands out memory, creates LookMemBlock
    // objects. A writer that returned a block from elsewhere would break it. The move leaves the
    // block empty, so it can't be read afterwards.
    out = std::move(static_cast<LookMemBlock*>(block.get())->bytes);
    return true;
}

Sdk::LookDescriptor fromElement(const ElementPtr& e) { return Sdk::fromMetaElement<Sdk::LookDescriptor>(*e); }

// Two variants are nested here: the operator must be a colour space transform, and that transform
// must hold the custom LUTs rather than a plain colour space.
bool isDrtPair(const Sdk::LookOperator& op)
{
    const auto* cst = std::get_if<Sdk::ColorSpaceTransform>(&op);
    return cst && std::holds_alternative<Sdk::CustomDrtLuts>(*cst);
}

Sdk::Lut3d resampleLut(const Sdk::Lut3d& lut, std::uint32_t meshPoints)
{
    // A LUT that already has the wanted size is returned unchanged, which spares it the trip
    // through the SDK.
    if (lut.meshPoints == meshPoints) {
        return lut;
    }
    const Sdk::MetaElementPtr element = Sdk::toMetaElement(lut);
    ElementPtr out;
    const UlvoImageSdk::Result r = UlvoImageSdk::Look::Manipulator::resampleLut3d(*element, meshPoints, out);
    if (!r) {
        DALV_THROW(UNKNOWN_ERROR, "Error resampling 3D LUT to " << meshPoints << " mesh points: " << r.msg());
    }
    return Sdk::fromMetaElement<Sdk::Lut3d>(*out);
}

// convertFrom: the space the LUT ends in, when the conversion from it to target is burnt in.
CubeLut makeCubeLut(const Sdk::LookDescriptor& look, const Sdk::ColorSpace& target, const Sdk::Lut3d& lut, bool burnCdl,
                    const std::optional<Sdk::ColorSpace>& convertFrom, std::uint32_t resampleTo, const char* defaultName)
{
    // A reduced look is built for the SDK: at most one CDL, then this LUT. The other operators of
    // the look stay out of the cube.
    Sdk::LookDescriptor working;
    working.description = look.description;
    working.sourceColorSpace = look.sourceColorSpace;
    // While a conversion is pending, the look is labelled with the space the LUT really ends in.
    // Labelling it with target at this point would tell the SDK that the conversion had been done.
    working.targetColorSpace = convertFrom.value_or(target);
    bool cdlCopied = false;
    if (burnCdl) {
        for (const Sdk::LookOperator& op : look.operators) {
            if (std::holds_alternative<Sdk::Cdl>(op)) {
                working.operators.push_back(op);
                cdlCopied = true;
                break;
            }
        }
    }
    working.operators.push_back(lut);
    Sdk::MetaElementPtr element = Sdk::toMetaElement(working);
    // The CDL is burnt in first because it acts on the input of the LUT, whereas the conversion
    // below acts on its output. Without a CDL in the look the step is skipped, even if burnCdl is
    // set.
    if (cdlCopied) {
        ElementPtr out;
        const UlvoImageSdk::Result r = UlvoImageSdk::Look::Manipulator::burnCdlInto3dLut(*element, out);
        if (!r) {
            DALV_THROW(UNKNOWN_ERROR, "Error burning CDL into 3D LUT: " << r.msg());
        }
        element = out;
    }
    if (convertFrom) {
        const SpaceTexts texts(target);
        ElementPtr out;
        const UlvoImageSdk::Result r =
            UlvoImageSdk::Look::Manipulator::burnColorSpaceConversionInto3dLut(*element, texts.ref(), out);
        if (!r) {
            DALV_THROW(UNKNOWN_ERROR, "Error burning target colour space into 3D LUT: " << r.msg());
        }
        element = out;
    }
    // 0: no resampling.
    if (resampleTo != 0) {
        // The burn steps return whole looks, so the LUT has to be found again among the operators
        // before it can be resampled.
        Sdk::LookDescriptor again = Sdk::fromMetaElement<Sdk::LookDescriptor>(*element);
        for (Sdk::LookOperator& op : again.operators) {
            if (auto* l = std::get_if<Sdk::Lut3d>(&op)) {
                *l = resampleLut(*l, resampleTo);
                break;
            }
        }
        element = Sdk::toMetaElement(again);
    }
    CubeLut cube;
    std::string error;
    if (!writeWith(UlvoImageSdk::Look::IO::createAdobeCube, *element, cube.data, error)) {
        DALV_THROW(UNKNOWN_ERROR, "Error creating Cube File: " << error);
    }
    // Design data and name come from the LUT passed in, not from the element that went through the
    // burn steps.
    cube.designData = lut.designData;
    if (lut.lutFileName && !lut.lutFileName->empty()) {
        cube.name = *lut.lutFileName;
        if (IoUtils::lowerCaseExtension(cube.name) == ".cube") {
            // Five is the length of ".cube": "Day.cube" has 8 characters and is cut to "Day".
            // Names with another extension are kept whole.
            cube.name.resize(cube.name.size() - 5);
        }
    } else {
        cube.name = defaultName;
    }
    return cube;
}

} // namespace

LookFileFormat detectLookFileType(const std::uint8_t* bytes, std::size_t length)
{
    // More than four bytes are required, so the four-byte comparisons below stay inside the
    // buffer. Null or short input throws, whereas a long enough buffer with a foreign tag gives
    // Unknown.
    if (!bytes || length <= 4) {
        DALV_THROW(INVALID_FORMAT, "File content too small, couldn't determine file format.");
    }
    if (std::memcmp(bytes, "4KVQ", 4) == 0) {
        return LookFileFormat::Qvk4;
    }
    if (std::memcmp(bytes, "3KVQ", 4) == 0) {
        return LookFileFormat::Qvk3;
    }
    if (std::memcmp(bytes, "KOLU", 4) == 0) {
        return LookFileFormat::Zorv;
    }
    return LookFileFormat::Unknown;
}

// The leading tag alone picks the parser, not a file name. Qvk3 and Qvk4 content share one parser,
// and content without a known tag ends in the throw at the bottom.
Sdk::LookDescriptor parseUlvoLook(const std::uint8_t* bytes, std::size_t length)
{
    const LookFileFormat format = detectLookFileType(bytes, length);
    ElementPtr out;
    if (format == LookFileFormat::Zorv) {
        const UlvoImageSdk::Result r = UlvoImageSdk::Look::IO::parseQvk2Look(bytes, length, out);
        if (!r) {
            DALV_THROW(UNKNOWN_ERROR, "Couldn't parse Qvk2 look file: " << r.msg());
        }
        return fromElement(out);
    }
    if (format == LookFileFormat::Qvk4 || format == LookFileFormat::Qvk3) {
        const UlvoImageSdk::Result r = UlvoImageSdk::Look::IO::parseQvk4Look(bytes, length, out);
        if (!r) {
            DALV_THROW(UNKNOWN_ERROR, "Couldn't parse Qvk4 look file: " << r.msg());
        }
        return fromElement(out);
    }
    DALV_THROW(INVALID_FORMAT, "parseUlvoLook: file isn't an UlvoLookFile.");
}

Sdk::LookDescriptor parseCubeLook(const char* text, std::size_t length, const Sdk::ColorSpace& source,
                                  const Sdk::ColorSpace& target)
{
    // Cube text doesn't name its colour spaces, so the caller supplies both. The two objects own
    // the strings that the SDK reads during the call.
    const SpaceTexts s(source);
    const SpaceTexts t(target);
    ElementPtr out;
    const UlvoImageSdk::Result r = UlvoImageSdk::Look::IO::parseAdobeCube(text, length, s.ref(), t.ref(), out);
    if (!r) {
        DALV_THROW(UNKNOWN_ERROR, "Error parsing Cube file: " << r.msg());
    }
    return fromElement(out);
}

// Decides in three steps: the look needs a 3D LUT or an SDR and HDR pair to be writable, then a
// known file extension wins, and last the colour spaces decide. Example without a file name:
// gamvo4Tonra4 to itself gives Qvk4, gamvo4Tonra4 to rec709Bt1886 gives Qvk4c, and gamvo3Tonra3 to
// rec709Bt1886 gives Zorv.
std::optional<LookFileType> lookFileTypeFor(const Sdk::LookDescriptor& look)
{
    const bool writable = std::any_of(look.operators.begin(), look.operators.end(), [](const Sdk::LookOperator& op) {
        return std::holds_alternative<Sdk::Lut3d>(op) || isDrtPair(op);
    });
    if (!writable) {
        return std::nullopt;
    }
    if (look.fileName) {
        const std::string ext = IoUtils::lowerCaseExtension(*look.fileName);
        if (ext == ".qvk4") {
            return LookFileType::Qvk4;
        }
        if (ext == ".qvk4c") {
            return LookFileType::Qvk4c;
        }
        if (ext == ".zorv") {
            return LookFileType::Zorv;
        }
    }
    if (look.sourceColorSpace == look.targetColorSpace) {
        return LookFileType::Qvk4;
    }
    if (look.sourceColorSpace == Sdk::ColorSpace::gamvo4Tonra4()) {
        return LookFileType::Qvk4c;
    }
    return LookFileType::Zorv;
}

// An empty result means either that the look has nothing writable or that the SDK writer failed.
// The error text is dropped, so callers must test for empty bytes.
std::vector<std::uint8_t> createLookFile(const Sdk::LookDescriptor& look)
{
    const std::optional<LookFileType> kind = lookFileTypeFor(look);
    if (!kind) {
        return {};
    }
    const Sdk::MetaElementPtr element = Sdk::toMetaElement(look);
    std::vector<std::uint8_t> bytes;
    std::string error;
    // Qvk4 and Qvk4c go through the same writer; the type matters here just to tell them from
    // Zorv.
    const bool ok = *kind == LookFileType::Zorv ? writeWith(UlvoImageSdk::Look::IO::createQvk2Look, *element, bytes, error)
                                                : writeWith(UlvoImageSdk::Look::IO::createQvk4Look, *element, bytes, error);
    return ok ? bytes : std::vector<std::uint8_t>{};
}

// Yields one cube for each plain 3D LUT and two for each SDR and HDR pair, in operator order. A
// look without LUTs gives an empty list, and an SDK failure throws, so no partial list is
// returned.
std::list<CubeLut> createCubeLuts(const Sdk::LookDescriptor& look, bool includeCdl, std::optional<std::uint32_t> meshPoints,
                                  const std::optional<Sdk::ColorSpace>& lutEndsIn)
{
    const bool custom = std::any_of(look.operators.begin(), look.operators.end(), isDrtPair);
    // Next to a pair, a plain LUT works ahead of the display transform and stays in the source
    // space, so its cube is labelled with that space instead of the display target.
    const Sdk::ColorSpace space = custom ? look.sourceColorSpace : look.targetColorSpace;
    // A transform to the target after the LUT says the LUT ends in the source: its conversion is burnt in.
    const bool transformToTarget = std::any_of(look.operators.begin(), look.operators.end(), [&](const Sdk::LookOperator& op) {
        const auto* cst = std::get_if<Sdk::ColorSpaceTransform>(&op);
        // A transform that holds the custom LUTs gives null here and doesn't count.
        const auto* space = cst ? std::get_if<Sdk::ColorSpace>(cst) : nullptr;
        return space && *space == look.targetColorSpace;
    });
    const Sdk::ColorSpace endsIn = lutEndsIn.value_or(look.sourceColorSpace);
    // Example: for gamvo4Tonra4 to rec709Bt1886 without lutEndsIn, the LUT is taken to end in
    // gamvo4Tonra4 and the conversion is burnt in. For gamvo3Tonra3 to rec709Bt1886 with no
    // transform, the LUT is taken to reach the target by itself. Passing lutEndsIn equal to the
    // target turns the conversion off in both cases.
    const bool convert = !custom && endsIn != look.targetColorSpace &&
                         (lutEndsIn || look.sourceColorSpace == Sdk::ColorSpace::gamvo4Tonra4() || transformToTarget);
    const std::optional<Sdk::ColorSpace> convertFrom = convert ? std::optional(endsIn) : std::nullopt;
    std::list<CubeLut> cubes;
    for (const Sdk::LookOperator& op : look.operators) {
        if (const auto* cst = std::get_if<Sdk::ColorSpaceTransform>(&op)) {
            if (const auto* pair = std::get_if<Sdk::CustomDrtLuts>(cst)) {
                // Pair LUTs are written as they are, HDR before SDR, each labelled with its own
                // target. The includeCdl, meshPoints and lutEndsIn arguments have no effect on
                // them.
                cubes.push_back(makeCubeLut(look, pair->hdr.targetColorSpace, pair->hdr.lut3d, false, std::nullopt, 0, "hdrLut3d"));
                cubes.push_back(makeCubeLut(look, pair->sdr.targetColorSpace, pair->sdr.lut3d, false, std::nullopt, 0, "sdrLut3d"));
            }
            continue;
        }
        const auto* lut = std::get_if<Sdk::Lut3d>(&op);
        if (!lut) {
            continue;
        }
        Sdk::Lut3d copy = *lut;
        // A cube has no field for intensity, so it is worked into the table values. This and the
        // next step change a copy and leave the caller's look alone.
        if (copy.lutIntensity) {
            const Sdk::MetaElementPtr element = Sdk::toMetaElement(copy);
            ElementPtr out;
            const UlvoImageSdk::Result r = UlvoImageSdk::Look::Manipulator::burnIntensityInto3dLut(*element, out);
            if (!r) {
                DALV_THROW(UNKNOWN_ERROR, "Error burning 3D LUT intensity: " << r.msg());
            }
            copy = Sdk::fromMetaElement<Sdk::Lut3d>(*out);
        }
        // Resampled before a conversion is burnt in, so that the conversion is exact at every node of the cube.
        const std::uint32_t requested = meshPoints.value_or(0);
        // A missing value and zero both keep the size of the LUT.
        if (requested != 0) {
            copy = resampleLut(copy, requested);
        }
        // The resampling argument is 0 because the copy already has its final size.
        CubeLut cube = makeCubeLut(look, space, copy, includeCdl, convertFrom, 0, "lut3d");
        // The copy may have been through the SDK, so design data and file name are taken again
        // from the LUT of the look itself.
        cube.designData = lut->designData;
        if (lut->lutFileName && !lut->lutFileName->empty()) {
            cube.name = *lut->lutFileName;
            if (IoUtils::lowerCaseExtension(cube.name) == ".cube") {
                cube.name.resize(cube.name.size() - 5);
            }
        }
        cubes.push_back(std::move(cube));
    }
    return cubes;
}

std::list<Sdk::ColorSpace> supportedBurnedInTargetColorSpaces(const Sdk::LookDescriptor& look)
{
    const Sdk::MetaElementPtr element = Sdk::toMetaElement(look);
    std::list<Sdk::ColorSpace> spaces;
    // The SDK offers no count here, so the index runs until a call is refused.
    for (std::uint32_t i = 0;; ++i) {
        UlvoImageSdk::Look::ColorSpaceRef ref;
        if (!UlvoImageSdk::Look::Manipulator::enumSupportedBurnedInTargetColorSpaces(*element, i, ref)) {
            break;
        }
        try {
            Sdk::ColorSpace space;
            // Null pointers become empty text before fromString sees them.
            space.colorPrimaries = Sdk::fromString<Sdk::Primaries>(ref.primaries ? ref.primaries : "");
            space.whitePoint = Sdk::fromString<Sdk::WhitePoint>(ref.whitePoint ? ref.whitePoint : "");
            space.transferCurve = Sdk::fromString<Sdk::TransferCurve>(ref.transferCurve ? ref.transferCurve : "");
            spaces.push_back(space);
        } catch (const std::exception&) {
            // A space whose texts can't be converted is left out instead of ending the list. The
            // loop still advances to the next index, so this can't spin on one entry.
            continue;
        }
    }
    return spaces;
}

} // namespace DalvLib::Look
