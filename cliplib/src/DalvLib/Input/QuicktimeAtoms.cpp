/*
 * Builds a tree of QuickTime atoms from a file and searches it. readAtom takes the file's end as
 * the outer limit and hands over to a recursive reader, which parses a header, cuts the atom to
 * its enclosing unit and descends into the listed container types; other atoms keep just their
 * position and size. Payload bytes are loaded separately through readAtomContent. The find and get
 * functions work on the finished tree and return copies, so a result does not depend on the tree's
 * lifetime.
 */
#include "DalvLib/Input/QuicktimeAtoms.h"

#include "DalvLib/ErrorValue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace DalvLib::QuicktimeMetadataConverterUtils {

namespace {

// Decides which atoms are descended into. The payload of a listed type is parsed as a run of child
// headers, so a type whose payload starts with fields of its own cannot simply be added; 'meta'
// gets special treatment for that reason.
constexpr std::array<std::string_view, 14> kContainerTypes
    = {"moov", "trak", "mdia", "minf", "stbl", "edts", "udta", "meta", "dinf", "moof", "traf", "mfra", "tref", "tapt"};

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t be64(const std::uint8_t* p)
{
    return (std::uint64_t{be32(p)} << 32) | be32(p + 4);
}

// Reads count bytes at the offset through the stream face; false when the file ends first.
bool readExact(Input::FileReader& file, std::uint64_t offset, std::uint8_t* out, std::size_t count)
{
    // A larger offset would turn negative in the signed cast below, so it counts as lying past the
    // end of the file.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    file.seekg(static_cast<std::int64_t>(offset));
    if (!file)
        throw ErrorValue(file.lastError());
    file.read(out, count);
    if (!file)
        throw ErrorValue(file.lastError());
    // A short read that leaves the stream good is reported as false, while a stream failure has
    // already thrown.
    return static_cast<std::size_t>(file.gcount()) == count;
}

// A meta atom written as a full box (a zero version word, then hdlr) has its children 4 bytes in.
std::uint64_t metaChildrenStart(const Input::FileReader& file, const Atom& meta)
{
    // Twelve bytes cover the version word plus the size and type of the first child, which is what
    // the test below needs.
    if (meta.contentSize() < 12)
        return meta.contentOffset;
    std::uint8_t head[12];
    if (file.readAt(head, sizeof head, static_cast<std::int64_t>(meta.contentOffset)) != sizeof head)
        return meta.contentOffset;
    // In the full-box form the child's type sits at bytes 8 to 11. In the plain form the first
    // word is the first child's size, and its type is at bytes 4 to 7.
    if (be32(head) == 0 && std::memcmp(head + 8, "hdlr", 4) == 0)
        return meta.contentOffset + 4;
    return meta.contentOffset;
}

// limit: the end of the enclosing unit (the parent's end, or the file's end at the top level).
Atom readAtomWithin(Input::FileReader& file, std::uint64_t offset, std::uint64_t limit, unsigned depth)
{
    std::uint8_t header[8];
    if (!readExact(file, offset, header, sizeof header))
        return Atom{};
    Atom atom;
    parseAtomHeader(header, offset, atom);
    // The 64-bit size form is accepted for 'mdat' alone. It makes the header 16 bytes long; any
    // other type with size 1 fails the header check below.
    if (atom.type == "mdat" && atom.size == 1) {
        std::uint8_t wide[8];
        if (!readExact(file, offset + 8, wide, sizeof wide))
            DALV_THROW(QUICKTIME_ERROR,
                "Quicktime error: 64-bit size of 'mdat' atom at offset " << offset
                                                                         << " cut off by the end of the file.");
        atom.size = be64(wide);
        atom.contentOffset += 8;
    }
    // Size 0 is handed back before the limit checks. The caller of readAtom has to deal with it,
    // whereas for a child the loop below turns it into an error.
    if (atom.size == 0)
        return atom;
    const std::uint64_t headerSize = atom.contentOffset - atom.offset;
    if (atom.size < headerSize)
        DALV_THROW(QUICKTIME_ERROR,
            "Quicktime error: '" << printableType(atom.type) << "' atom at offset " << offset << " has size "
                                 << atom.size << ", below its " << headerSize << "-byte header.");
    // The first comparison keeps the unsigned subtraction from wrapping. Together with the size
    // check above it ensures that the cut size still covers the header.
    if (offset > limit || limit - offset < headerSize)
        DALV_THROW(QUICKTIME_ERROR,
            "Quicktime error: header of '" << printableType(atom.type) << "' atom at offset " << offset
                                           << " reaches past its parent.");
    // An atom that reaches past its parent or the file is kept, cut at that end.
    atom.size = std::min(atom.size, limit - offset);
    if (!isContainerAtom(atom))
        return atom;
    // Tested after the container check, so a leaf may sit one level below the deepest permitted
    // container. The top-level atom has depth 1.
    if (depth > kMaxAtomDepth)
        DALV_THROW(QUICKTIME_ERROR,
            "Quicktime error: atoms nested deeper than " << kMaxAtomDepth << " levels at offset " << offset << ".");

    // Uses the cut size. With an offset of 40, a stored size of 100 and a limit of 120, the size
    // becomes 80 and the children must end at 120.
    const std::uint64_t end = atom.offset + atom.size;
    std::uint64_t position = atom.type == "meta" ? metaChildrenStart(file, atom) : atom.contentOffset;
    while (position < end) {
        // QuickTime allows user data to end with a 4-byte terminator.
        if (atom.type == "udta" && end - position == 4)
            break;
        Atom child = readAtomWithin(file, position, end, depth + 1);
        if (child.size == 0)
            DALV_THROW(QUICKTIME_ERROR,
                "Quicktime error: child with size 0 ('" << printableType(atom.type) << "' -> '"
                                                        << printableType(child.type) << "').");
        // A child that gets here is at least 8 bytes long and was cut at end, so the loop always
        // advances and cannot step over end.
        position += child.size;
        atom.children.push_back(std::move(child));
    }
    return atom;
}

// Walks depth first and lists a match before the matches inside it. The starting atom itself is
// not tested, unlike in findAtom.
void collect(std::string_view type, const Atom& atom, std::vector<Atom>& out)
{
    for (const Atom& child : atom.children) {
        if (child.type == type)
            out.push_back(child);
        collect(type, child, out);
    }
}

} // namespace

std::string printableType(std::string_view type)
{
    std::string text(type);
    // Bytes from 0x80 up are replaced whether char is signed or not: they are either negative or
    // above 0x7e.
    for (char& c : text)
        if (c < 0x20 || c > 0x7e)
            c = '?';
    return text;
}

std::span<const std::string_view> containerAtomTypes()
{
    return kContainerTypes;
}

bool isContainerAtom(const Atom& atom)
{
    return std::find(kContainerTypes.begin(), kContainerTypes.end(), atom.type) != kContainerTypes.end();
}

Atom readAtom(Input::FileReader& file, std::uint64_t offset)
{
    // A size of zero or less becomes a limit of 0.
    const std::int64_t fileSize = file.size();
    return readAtomWithin(file, offset, fileSize > 0 ? static_cast<std::uint64_t>(fileSize) : 0, 1);
}

// Fills the atom from the 8-byte header alone: the size is the stored 32-bit value, neither
// checked nor widened. Old children are dropped so that an Atom can be reused.
void parseAtomHeader(std::span<const std::uint8_t> bytes, std::uint64_t position, Atom& out)
{
    if (bytes.size() < 8)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime error: atom header at offset " << position << " cut short.");
    out.offset = position;
    out.size = be32(bytes.data());
    out.type.assign(reinterpret_cast<const char*>(bytes.data() + 4), 4);
    out.contentOffset = position + 8;
    out.children.clear();
}

std::optional<Atom> findAtom(std::string_view type, const Atom& atom)
{
    if (atom.type == type)
        return atom;
    for (const Atom& child : atom.children)
        if (std::optional<Atom> found = findAtom(type, child))
            return found;
    return std::nullopt;
}

// Appends to out without clearing it, so results of several calls can be gathered in one vector.
void findAllAtoms(std::string_view type, const Atom& atom, std::vector<Atom>& out)
{
    collect(type, atom, out);
}

std::optional<Atom> findChild(const Atom& atom, std::string_view type)
{
    for (const Atom& child : atom.children)
        if (child.type == type)
            return child;
    return std::nullopt;
}

// Looks at direct children and takes the first match. Requiring 8 content bytes lets callers count
// on a version word and one more field.
Atom getChild(const Atom& atom, std::string_view type)
{
    std::optional<Atom> child = findChild(atom, type);
    if (!child)
        DALV_THROW(QUICKTIME_ERROR,
            "Quicktime parsing error: no '" << type << "' atom found in '" << printableType(atom.type) << "'.");
    if (child->contentSize() < 8)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime parsing error: content size of '" << type << "' atom too small.");
    return std::move(*child);
}

// Follows the types as a path, one level for each. An empty list returns a copy of the atom
// itself.
Atom getDescendant(const Atom& atom, std::initializer_list<std::string_view> types)
{
    Atom current = atom;
    for (std::string_view type : types)
        current = getChild(current, type);
    return current;
}

std::vector<std::uint8_t> readAtomContent(Input::FileReader& file, const Atom& atom)
{
    const std::int64_t fileSize = file.size();
    const std::uint64_t available = fileSize > 0 ? static_cast<std::uint64_t>(fileSize) : 0;
    // Compares by subtraction so that a huge content size cannot overflow a sum. It also runs
    // before the allocation, which bounds the buffer by the file's size.
    if (atom.contentOffset > available || available - atom.contentOffset < atom.contentSize())
        DALV_THROW(QUICKTIME_ERROR,
            "Quicktime error: '" << printableType(atom.type) << "' atom at offset " << atom.offset
                                 << " reaches past the end of the file.");
    std::vector<std::uint8_t> content(atom.contentSize());
    if (!content.empty())
        file.readAt(content.data(), content.size(), static_cast<std::int64_t>(atom.contentOffset));
    return content;
}

} // namespace DalvLib::QuicktimeMetadataConverterUtils
