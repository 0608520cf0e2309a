/*
 * Converts looks between files in memory and element trees, for the two look containers and the
 * cube text form. Parsing hands the caller's bytes to the container or cube reader and returns a
 * lookDescriptor. Creating builds the whole file in a local buffer and then copies it into a block
 * from the caller's allocator. Each public function runs inside guarded, which turns running out
 * of memory into a Result, and the output pointer is set as the last step of a successful call.
 */
#include "UlvoImageSdk/Look.h"

#include "UlvoImageSdk/Names.h"
#include "colour/ColourSpace.h"
#include "lookio/CubeText.h"
#include "lookio/LookContainer.h"
#include "metadata/ValueCast.h"
#include "transform/look/LookReader.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace UlvoImageSdk::Look::IO {

namespace {

using Metadata::IMetaElement;
namespace S = Metadata::Structural;

// The callable has to return a Result. length_error is treated like bad_alloc because a container
// throws it when asked for more elements than it can hold. Other exceptions pass through to the
// caller.
template <typename F>
Result guarded(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return Result(ErrorCode::OutOfMemory, "out of memory");
    } catch (const std::length_error&) {
        return Result(ErrorCode::OutOfMemory, "out of memory");
    }
}

Result setText(IMetaElement& e, const char* name, const char* text)
{
    return e.setProperty(name, std::strlen(name), Metadata::makePropertyValue(text));
}

// A colour-space sub-element from a reference of supported texts.
Result addColourSpace(IMetaElement& look, const char* tag, const ColorSpaceRef& ref, const char* what)
{
    // Must come before setText and the message building, which use the pointers as C strings.
    if (!ref.primaries || !ref.whitePoint || !ref.transferCurve) {
        return Result(ErrorCode::InvalidArgument, std::string(what) + " colour space has a missing text");
    }
    IMetaElement* e = look.createSubElement(tag);
    if (!e) {
        return Result(ErrorCode::OutOfMemory, "out of memory");
    }
    // Each text is set only if the one before succeeded, so r holds the first failure.
    Result r = setText(*e, S::Properties::colorPrimaries(), ref.primaries);
    if (r) {
        r = setText(*e, S::Properties::whitePoint(), ref.whitePoint);
    }
    if (r) {
        r = setText(*e, S::Properties::transferCurve(), ref.transferCurve);
    }
    if (!r) {
        return r;
    }
    // The new element is read back to have its texts checked by the same reader that looks go
    // through; the parsed space itself is not needed. On failure the element stays in the look, so
    // the caller must drop that look.
    Colour::ColourSpace space{};
    return Transform::detail::readColourSpace(e, std::string(what) + " colour space", "", space);
}

Result deliver(const std::uint8_t* bytes, std::size_t size, Platform::IMemoryAllocator& allocator,
               SharedPtr<Platform::IMemoryBlock>& out)
{
    SharedPtr<Platform::IMemoryBlock> block;
    if (Result r = allocator.alloc(size, block); !r) {
        return r;
    }
    // A successful alloc is not enough: the block must exist, hold at least size bytes and have an
    // address if there is anything to copy. A larger block is accepted, so its size may exceed the
    // file's.
    if (!block || block->size() < size || (size > 0 && !block->data())) {
        return Result(ErrorCode::OutOfMemory, "the allocator gave no block of " + std::to_string(size) + " bytes");
    }
    if (size > 0) {
        std::memcpy(block->data(), bytes, size);
    }
    out = block;
    return Result::success();
}

Result writeLook(detail::Container kind, const IMetaElement& look, Platform::IMemoryAllocator& allocator,
                 SharedPtr<Platform::IMemoryBlock>& out)
{
    std::vector<std::uint8_t> file;
    // The file is complete before the allocator is called, so a refused look costs no allocation
    // from it.
    if (Result r = detail::writeContainer(kind, look, file); !r) {
        return r;
    }
    return deliver(file.data(), file.size(), allocator, out);
}

} // namespace

Result parseQvk4Look(const void* bytes, std::size_t length, SharedPtr<IMetaElement>& out)
{
    return guarded([&] {
        return detail::readContainer(detail::Container::Qvk4, static_cast<const std::uint8_t*>(bytes), length, out);
    });
}

Result parseQvk2Look(const void* bytes, std::size_t length, SharedPtr<IMetaElement>& out)
{
    return guarded([&] {
        return detail::readContainer(detail::Container::Qvk2, static_cast<const std::uint8_t*>(bytes), length, out);
    });
}

// The colour spaces come from the caller, as a CubeTable has no field for them.
Result parseAdobeCube(const void* bytes, std::size_t length, ColorSpaceRef source, ColorSpaceRef target,
                      SharedPtr<IMetaElement>& out)
{
    return guarded([&]() -> Result {
        detail::CubeTable table;
        if (Result r = detail::parseCubeText(static_cast<const char*>(bytes), length, table); !r) {
            return r;
        }
        SharedPtr<IMetaElement> look = Metadata::makeMetaElement(Elements::lookDescriptor());
        // The title becomes the look's description, and createAdobeCube turns it back into the
        // title. Without a title the property is left unset.
        if (table.title) {
            const char* name = Properties::description();
            Result r = look->setProperty(name, std::strlen(name),
                                         Metadata::makePropertyValue(table.title->data(), table.title->size()));
            if (!r) {
                return r;
            }
        }
        IMetaElement* list = look->createSubElement(Elements::operatorList());
        // Both creations are covered by the one null test below: if the list is missing, lut is
        // null too.
        IMetaElement* lut = list ? list->createSubElement(Elements::lut3d()) : nullptr;
        if (!lut) {
            return Result(ErrorCode::OutOfMemory, "out of memory");
        }
        const char* mesh = Properties::meshPoints();
        const char* scaling = Properties::scalingFactor();
        const char* data = Properties::data();
        Result r = lut->setProperty(mesh, std::strlen(mesh), Metadata::makePropertyValue(table.meshPoints));
        if (r) {
            r = lut->setProperty(scaling, std::strlen(scaling), Metadata::makePropertyValue(table.scalingFactor));
        }
        if (r) {
            // The number of codes has to agree with meshPoints: 33 points give 33 x 33 x 33 x 3 =
            // 107811 values.
            r = lut->setProperty(data, std::strlen(data),
                                 Metadata::makePropertyValue(Types::UInt16Array(table.data.data(), table.data.size())));
        }
        if (r) {
            r = addColourSpace(*look, Elements::sourceColorSpace(), source, "source");
        }
        if (r) {
            r = addColourSpace(*look, Elements::targetColorSpace(), target, "target");
        }
        if (!r) {
            return r;
        }
        // The look is handed over only when complete; on the failures above out is untouched.
        out = look;
        return Result::success();
    });
}

Result createQvk4Look(const IMetaElement& look, Platform::IMemoryAllocator& allocator,
                      SharedPtr<Platform::IMemoryBlock>& out)
{
    return guarded([&] { return writeLook(detail::Container::Qvk4, look, allocator, out); });
}

// The look element is not changed, but the file may differ from it: the Qvk2 writer can drop a
// colour-space transform or burn it into the lut3d.
Result createQvk2Look(const IMetaElement& look, Platform::IMemoryAllocator& allocator,
                      SharedPtr<Platform::IMemoryBlock>& out)
{
    return guarded([&] { return writeLook(detail::Container::Qvk2, look, allocator, out); });
}

Result createAdobeCube(const IMetaElement& look, Platform::IMemoryAllocator& allocator,
                       SharedPtr<Platform::IMemoryBlock>& out)
{
    return guarded([&]() -> Result {
        Transform::detail::LookPlan plan;
        // The look is read without LutValues::Skip here. The dereferences of list and of the
        // lut3d's properties below have no test of their own and rely on this call having
        // succeeded.
        if (Result r = Transform::detail::readLook(look, "", plan); !r) {
            return r;
        }
        const IMetaElement* list = look.findSubElement(Elements::operatorList(), 0);
        const IMetaElement* lut = list->findSubElement(Elements::lut3d(), 0);
        if (!lut) {
            return Result(ErrorCode::InvalidArgument, "the look holds no lut3d operator");
        }
        detail::CubeTable table;
        // The codes are exported with the lut3d's own scaling factor, so the writer must divide by
        // table.scalingFactor and not assume 65535.
        table.meshPoints = *Metadata::detail::u32Property(*lut, Properties::meshPoints());
        table.scalingFactor = *Metadata::detail::u32Property(*lut, Properties::scalingFactor());
        const char* data = Properties::data();
        table.data = *Metadata::detail::uint16sOf(*lut->property(data, std::strlen(data)));
        table.title = Metadata::detail::textProperty(look, Properties::description());
        // The version macro is a string literal, joined with its neighbours at compile time. The
        // comment records source and target, which the table itself does not carry.
        const std::string comment = "Written by UlvoImageSdk " ULVO_IMAGE_SDK_VERSION ": " +
                                    Colour::text(plan.source) + " -> " + Colour::text(plan.target);
        const std::string text = detail::writeCubeText(table, comment);
        return deliver(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), allocator, out);
    });
}

} // namespace UlvoImageSdk::Look::IO
