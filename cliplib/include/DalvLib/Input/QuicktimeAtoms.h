#pragma once

#include "DalvLib/Input/FileReader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The atom tree of a QuickTime file. Free functions over plain records; the only state is the file
// reader passed in. Every failure throws ErrorValue with QUICKTIME_ERROR unless said otherwise.
namespace DalvLib::QuicktimeMetadataConverterUtils {

// One node of the tree; owns its children, copying copies the subtree. `size` is capped at the parent's
// end and at the file's end, so content offset + content size never leaves the enclosing unit.
struct Atom {
    std::string type;
    std::vector<Atom> children; // container types only
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t contentOffset = 0; // offset + 8, or + 16 after a 64-bit mdat size

    // 0 for an atom of size 0 (or the empty atom).
    std::uint64_t contentSize() const
    {
        const std::uint64_t header = contentOffset - offset;
        return size > header ? size - header : 0;
    }
};

// Containers deeper than this are refused, so a crafted file cannot exhaust the stack.
inline constexpr unsigned kMaxAtomDepth = 32;

// The 14 container types, in their fixed order.
std::span<const std::string_view> containerAtomTypes();
bool isContainerAtom(const Atom& atom);

// Reads the atom at the offset and, for a container, its whole subtree. A header read at the end of the
// file gives the empty atom; a size of 0 is returned as read (the top-level walk stops on it). Fails for
// a size below the header, a size-0 child, children nested deeper than kMaxAtomDepth, and for a child
// whose header does not fit into its parent. Errors of the file reader pass through.
Atom readAtom(Input::FileReader& file, std::uint64_t offset);

// Fills offset, the 32-bit size, type and contentOffset (position + 8) from 8 header bytes; no 64-bit
// size, no children. Fails when fewer than 8 bytes are given.
void parseAtomHeader(std::span<const std::uint8_t> bytes, std::uint64_t position, Atom& out);

// First atom of the type in a depth-first pre-order walk that starts with the atom itself.
std::optional<Atom> findAtom(std::string_view type, const Atom& atom);
// Appends every descendant of the type (never the atom itself), a match before its own descendants.
void findAllAtoms(std::string_view type, const Atom& atom, std::vector<Atom>& out);
std::optional<Atom> findChild(const Atom& atom, std::string_view type);
// The first direct child of the type; fails when there is none or its content is below 8 bytes.
Atom getChild(const Atom& atom, std::string_view type);
Atom getDescendant(const Atom& atom, std::initializer_list<std::string_view> types);

// The type as it appears in messages: bytes outside printable ASCII become '?'.
std::string printableType(std::string_view type);

// The atom's content, read whole into a zero-filled buffer; fails when it reaches past the end of the
// file (atoms from readAtom never do).
std::vector<std::uint8_t> readAtomContent(Input::FileReader& file, const Atom& atom);

} // namespace DalvLib::QuicktimeMetadataConverterUtils
