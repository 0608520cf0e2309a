/*
 * Builds small atom trees as byte vectors, runs them through readAtom and its search and content
 * helpers, and checks types, offsets, sizes and exact error texts. The bytes go into a MemoryFile,
 * whose path opens the FileReader that readAtom works on; walk follows the top level from atom to
 * atom, while single takes just the atom at offset 0. Expected offsets are sums of headers and
 * contents, so a longer builder argument shifts the numbers checked after it.
 */
#include "DalvLib/Input/QuicktimeAtoms.h"

#include "Input/InputTestSupport.h"
#include "Input/QuicktimeBytes.h"

#include <gtest/gtest.h>

using namespace DalvLib;
using namespace DalvLib::Testing;
using namespace DalvLib::QuicktimeMetadataConverterUtils;

namespace {

// The top-level atoms of the bytes, walked like the reader does (until end of file or a size of 0).
std::vector<Atom> walk(const ByteVector& bytes)
{
    MemoryFile memory(bytes);
    Input::FileReader file(memory.path());
    std::vector<Atom> atoms;
    std::uint64_t position = 0;
    while (true) {
        Atom a = readAtom(file, position);
        // Tested before the push, so the blank atom that readAtom gives at the end of the file
        // never lands in the result.
        if (file.eof() || a.size == 0)
            break;
        position = a.offset + a.size;
        atoms.push_back(std::move(a));
    }
    return atoms;
}

Atom single(const ByteVector& bytes)
{
    MemoryFile memory(bytes);
    Input::FileReader file(memory.path());
    return readAtom(file, 0);
}

TEST(QuicktimeAtoms, WideMdatSizeMovesTheContent)
{
    // For mdat a 32-bit size of 1 means that the real size follows as 64 bits. That size includes
    // the whole header: 8 + 8 + 5 = 21, so the content starts at 16 and the next atom at 21.
    ByteVector mdat = atomWithSize("mdat", 1);
    putBe64(mdat, 16 + 5);
    putText(mdat, "frame");
    const std::vector<Atom> atoms = walk(concat({mdat, atom("free")}));
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0].type, "mdat");
    EXPECT_EQ(atoms[0].size, 21u);
    EXPECT_EQ(atoms[0].contentOffset, 16u);
    EXPECT_EQ(atoms[0].contentSize(), 5u);
    EXPECT_EQ(atoms[1].type, "free");
    EXPECT_EQ(atoms[1].offset, 21u);
}

struct BadSizeCase {
    std::string type;
    std::uint32_t size;
    std::string message;
};

class QuicktimeAtomBadSize : public testing::TestWithParam<BadSizeCase> { };

// Sizes below the header would make the content size wrap.
TEST_P(QuicktimeAtomBadSize, IsRefused)
{
    const BadSizeCase& c = GetParam();
    ByteVector bytes = concat({atomWithSize(c.type, c.size), zeros(16)});
    EXPECT_DALV_ERROR(single(bytes), QUICKTIME_ERROR, c.message);
}

// Sizes 1 to 7, each on another type. Size 1 is tried on free, since on mdat it would announce a
// 64-bit size.
INSTANTIATE_TEST_SUITE_P(Sizes, QuicktimeAtomBadSize,
    testing::Values(
        BadSizeCase{"free", 1, "Quicktime error: 'free' atom at offset 0 has size 1, below its 8-byte header."},
        BadSizeCase{"moov", 2, "Quicktime error: 'moov' atom at offset 0 has size 2, below its 8-byte header."},
        BadSizeCase{"trak", 3, "Quicktime error: 'trak' atom at offset 0 has size 3, below its 8-byte header."},
        BadSizeCase{"stsd", 4, "Quicktime error: 'stsd' atom at offset 0 has size 4, below its 8-byte header."},
        BadSizeCase{"udta", 5, "Quicktime error: 'udta' atom at offset 0 has size 5, below its 8-byte header."},
        BadSizeCase{"mdat", 6, "Quicktime error: 'mdat' atom at offset 0 has size 6, below its 8-byte header."},
        BadSizeCase{"keys", 7, "Quicktime error: 'keys' atom at offset 0 has size 7, below its 8-byte header."}));

TEST(QuicktimeAtoms, WideMdatBelowItsHeaderIsRefused)
{
    // 9 would do for an 8-byte header but not for the 16 bytes of a wide one, so the limit has to
    // follow the header form.
    ByteVector mdat = atomWithSize("mdat", 1);
    putBe64(mdat, 9);
    mdat.resize(32);
    EXPECT_DALV_ERROR(single(mdat), QUICKTIME_ERROR,
        "Quicktime error: 'mdat' atom at offset 0 has size 9, below its 16-byte header.");
}

TEST(QuicktimeAtoms, UdtaTerminatorEndsUserData)
{
    // The 'name' child takes 9 bytes and four zeros remain, too few for a child header. Inside
    // udta they are an end marker and leave no child.
    const Atom udta = single(atom("udta", concat({atom("name", {'a'}), zeros(4)})));
    ASSERT_EQ(udta.children.size(), 1u);
    EXPECT_EQ(udta.children[0].type, "name");
}

TEST(QuicktimeAtoms, FourTrailingBytesElsewhereAreAChildHeader)
{
    // moov is 8 + 12 + 4 = 24 bytes long, so the child at offset 20 has nothing but a size of 0.
    // Here the file ends there and the type is empty; in the second case the next four bytes are
    // the size field of the following free, 0 0 0 8, shown as question marks.
    EXPECT_DALV_ERROR(single(atom("moov", concat({atom("mvhd", zeros(4)), zeros(4)}))), QUICKTIME_ERROR,
        "Quicktime error: child with size 0 ('moov' -> '').");
    // The child's type is what follows the four bytes; bytes outside the printable range show as '?'.
    EXPECT_DALV_ERROR(single(concat({atom("moov", concat({atom("mvhd", zeros(4)), zeros(4)})), atom("free")})),
        QUICKTIME_ERROR, "Quicktime error: child with size 0 ('moov' -> '?\?\?\?').");
}

TEST(QuicktimeAtoms, ChildPastItsParentIsKeptCappedAndEndsTheWalk)
{
    // moov holds 24 bytes of children, but its free claims 100.
    const ByteVector moov = atom("moov", concat({atom("mvhd", zeros(4)), atomWithSize("free", 100, zeros(4))}));
    // The second free makes the file 32 + 108 = 140 bytes long. The inner free's claim, 20 + 100 =
    // 120, fits in that, so only the end of moov at 32 can cap it, to 32 - 20 = 12.
    const std::vector<Atom> atoms = walk(concat({moov, atom("free", zeros(100))}));
    ASSERT_EQ(atoms.size(), 2u);
    ASSERT_EQ(atoms[0].children.size(), 2u);
    const Atom& free = atoms[0].children[1];
    EXPECT_EQ(free.type, "free");
    EXPECT_EQ(free.offset, 20u);
    EXPECT_EQ(free.size, 12u);
    EXPECT_EQ(free.offset + free.size, atoms[0].offset + atoms[0].size);
    EXPECT_EQ(atoms[1].type, "free");
}

TEST(QuicktimeAtoms, AtomPastTheFileIsCappedAtItsEnd)
{
    const Atom mdat = single(atomWithSize("mdat", 0xfffffff0u, zeros(12)));
    EXPECT_EQ(mdat.size, 20u);
    EXPECT_EQ(mdat.contentSize(), 12u);
}

TEST(QuicktimeAtoms, ChildHeaderAcrossItsParentsEndIsRefused)
{
    // Five bytes are left in moov; the child's size 12 would need its header to reach out of it.
    ByteVector moov = atom("moov", concat({atom("mvhd", zeros(4)), {0, 0, 0, 12, 'x'}}));
    // The zeros let the header be read in full from the file: it spans 20 to 28 while moov ends at
    // 25. The backslashes keep the question marks from forming trigraphs.
    EXPECT_DALV_ERROR(single(concat({moov, zeros(8)})), QUICKTIME_ERROR,
        "Quicktime error: header of 'x?\?\?' atom at offset 20 reaches past its parent.");
}

TEST(QuicktimeAtoms, MetaChildrenFollowItsHeader)
{
    const Atom meta = single(atom("meta", concat({atom("hdlr", zeros(25)), atom("keys", zeros(8)), atom("ilst")})));
    ASSERT_EQ(meta.children.size(), 3u);
    EXPECT_EQ(meta.children[0].type, "hdlr");
    EXPECT_EQ(meta.children[0].offset, 8u);
    EXPECT_EQ(meta.children[2].type, "ilst");
}

TEST(QuicktimeAtoms, FullBoxMetaIsReadAfterItsVersionWord)
{
    // The four zero bytes move the first child from 8 to 12. A reader that skipped them in both
    // forms of meta, or in neither, would fail this test or the one before.
    const Atom meta = single(atom("meta", concat({zeros(4), atom("hdlr", zeros(25)), atom("keys", zeros(8))})));
    ASSERT_EQ(meta.children.size(), 2u);
    EXPECT_EQ(meta.children[0].type, "hdlr");
    EXPECT_EQ(meta.children[0].offset, 12u);
    EXPECT_EQ(meta.children[1].type, "keys");
}

TEST(QuicktimeAtoms, TopLevelSizeZeroAndEndOfFile)
{
    EXPECT_EQ(single(atomWithSize("free", 0)).size, 0u);
    MemoryFile memory(atom("free"));
    Input::FileReader file(memory.path());
    // 8 is exactly the end of the file. The atom comes back with offset 0, not 8, so eof is what
    // tells this case from an atom of size 0.
    const Atom end = readAtom(file, 8);
    EXPECT_TRUE(file.eof());
    EXPECT_EQ(end.type, "");
    EXPECT_EQ(end.size, 0u);
    EXPECT_EQ(end.offset, 0u);
    EXPECT_EQ(end.contentOffset, 0u);
}

ByteVector nested(unsigned levels)
{
    ByteVector inner = atom("free");
    for (unsigned i = 0; i < levels; ++i)
        inner = atom("moov", inner);
    return inner;
}

TEST(QuicktimeAtoms, NestingIsBounded)
{
    Atom top = single(nested(kMaxAtomDepth));
    unsigned depth = 0;
    for (const Atom* a = &top; !a->children.empty(); a = &a->children[0])
        ++depth;
    EXPECT_EQ(depth, kMaxAtomDepth);
    // Each moov adds 8 bytes in front, so the one at offset 256 already has 32 parents and its
    // children would lie too deep. At the allowed depth the innermost atom is a free, which has no
    // children to enter.
    const ErrorValue e = errorOf([] { single(nested(40)); });
    EXPECT_EQ(e.code(), ResultCode::QUICKTIME_ERROR);
    EXPECT_EQ(std::string(e.message()), "Quicktime error: atoms nested deeper than 32 levels at offset 256.");
}

TEST(QuicktimeAtoms, Search)
{
    // moov { trak { mdia { trak } } trak }
    const ByteVector bytes
        = atom("moov", concat({atom("trak", atom("mdia", atom("trak", atom("tkhd", zeros(8))))), atom("trak")}));
    // Offsets: moov 0, trak 8, mdia 16, trak 24, tkhd 32, and the second outer trak at 8 + 40 =
    // 48.
    const Atom moov = single(bytes);
    EXPECT_EQ(findAtom("moov", moov)->offset, 0u);
    EXPECT_EQ(findAtom("tkhd", moov)->type, "tkhd");
    EXPECT_FALSE(findAtom("stbl", moov));
    std::vector<Atom> traks;
    // Results come depth first, so the nested trak at 24 precedes the outer one at 48. The
    // starting atom itself is left out, whereas findAtom includes it.
    findAllAtoms("trak", moov, traks);
    ASSERT_EQ(traks.size(), 3u);
    EXPECT_EQ(traks[0].offset, 8u);
    EXPECT_EQ(traks[1].offset, 24u);
    EXPECT_EQ(traks[2].offset, 48u);
    std::vector<Atom> none;
    findAllAtoms("moov", moov, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(findChild(moov, "trak")->offset, 8u);
    EXPECT_FALSE(findChild(moov, "mdia"));
    EXPECT_EQ(getDescendant(moov, {"trak", "mdia", "trak"}).offset, 24u);
    EXPECT_DALV_ERROR(
        getChild(moov, "mvhd"), QUICKTIME_ERROR, "Quicktime parsing error: no 'mvhd' atom found in 'moov'.");
    const Atom parent = single(atom("moov", atom("mvhd", zeros(7))));
    EXPECT_DALV_ERROR(
        getChild(parent, "mvhd"), QUICKTIME_ERROR, "Quicktime parsing error: content size of 'mvhd' atom too small.");
}

TEST(QuicktimeAtoms, TypesCompareWhole)
{
    Atom a;
    a.type = "moov";
    EXPECT_TRUE(isContainerAtom(a));
    a.type = "moo";
    EXPECT_FALSE(isContainerAtom(a));
    a.type = "stsd";
    EXPECT_FALSE(isContainerAtom(a));
    EXPECT_EQ(containerAtomTypes().size(), 14u);
}

TEST(QuicktimeAtoms, ParseHeaderAndReadContent)
{
    const ByteVector bytes = concat({atom("free"), atom("keys", {1, 2, 3})});
    Atom header;
    parseAtomHeader(std::span(bytes).subspan(8), 8, header);
    EXPECT_EQ(header.type, "keys");
    EXPECT_EQ(header.size, 11u);
    EXPECT_EQ(header.contentOffset, 16u);
    EXPECT_DALV_ERROR(parseAtomHeader(std::span(bytes).subspan(0, 7), 0, header), QUICKTIME_ERROR,
        "Quicktime error: atom header at offset 0 cut short.");
    MemoryFile memory(bytes);
    Input::FileReader file(memory.path());
    // header still describes keys here, so the failed parse above must leave it unchanged.
    EXPECT_EQ(readAtomContent(file, header), (ByteVector{1, 2, 3}));
    header.size = 100;
    EXPECT_DALV_ERROR(readAtomContent(file, header), QUICKTIME_ERROR,
        "Quicktime error: 'keys' atom at offset 8 reaches past the end of the file.");
}

TEST(QuicktimeAtoms, ClosedFileFailsAtTheSeek)
{
    Input::FileReader file;
    const ErrorValue e = errorOf([&] { readAtom(file, 0); });
    EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
}

} // namespace
