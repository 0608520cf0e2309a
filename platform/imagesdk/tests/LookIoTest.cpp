/*
 * Tests reading and writing of looks, as cube text and as binary containers. Trees come from
 * LookElementBuilder and go through a writer into a CountingAllocator block; the copied bytes are
 * then read back and compared, or damaged first and expected to be refused. The cube tests also
 * pin error messages with their line numbers, and the container tests pin header bytes, limits and
 * the checksums of whole files.
 */
#include "LookElements.h"
#include "metadata/ElementBinary.h"
#include "metadata/ValueCast.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace UlvoImageSdk;
using namespace SdkTest::LookParts;
using Metadata::IMetaElement;
using SdkTest::LookElementBuilder;

// Writes an identity cube with red changing fastest. n must be at least 2, because coordinates are
// divided by n - 1. For n = 2 the rows start with 0 0 0, 1 0 0 and 0 1 0, each number with eight
// decimals.
std::string unityCube(std::uint32_t n)
{
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    // A row takes 33 characters: three numbers of 10, two spaces and the line feed.
    char row[64];
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                std::snprintf(row, sizeof row, "%.8f %.8f %.8f\n", double(r) / (n - 1), double(g) / (n - 1),
                              double(b) / (n - 1));
                text += row;
            }
        }
    }
    return text;
}

// Fixes the colour spaces to Tonra3 and Rec.709, so the tests that use it vary only the text.
Result parseCube(const std::string& text, SharedPtr<IMetaElement>& out)
{
    return Look::IO::parseAdobeCube(text.data(), text.size(), refOf(kTonra3), refOf(kRec709), out);
}

// Returns a copy of the first LUT's table. The lookups are not checked for null, so the look must
// hold an operator list with a lut3d that has data.
std::vector<std::uint16_t> lutData(const IMetaElement& look)
{
    const IMetaElement* lut = look.findSubElement(L::Elements::operatorList(), 0)->findSubElement(L::Elements::lut3d(), 0);
    // Only the 16-bit array overload stores something. A data property of another kind leaves the
    // result empty, which then shows up as an unequal table.
    struct V : Metadata::IPropertyValueVisitor {
        std::vector<std::uint16_t> out;
        void visit(bool) override {}
        void visit(std::int8_t) override {}
        void visit(std::uint8_t) override {}
        void visit(std::int16_t) override {}
        void visit(std::uint16_t) override {}
        void visit(std::int32_t) override {}
        void visit(std::uint32_t) override {}
        void visit(std::int64_t) override {}
        void visit(std::uint64_t) override {}
        void visit(const Types::Rational&) override {}
        void visit(float) override {}
        void visit(const char*, std::size_t) override {}
        void visit(const Types::Blob&) override {}
        void visit(const Types::BlobArray&) override {}
        void visit(const Types::FloatArray&) override {}
        void visit(const Types::UInt16Array& v) override { out.assign(v.data(), v.data() + v.size()); }
        void visit(const Types::UUID&) override {}
    } v;
    lut->property("data", 4)->accept(v);
    return v.out;
}

TEST(CubeReaderTest, UnityCubeParsesToTheIdentity)
{
    const std::string text = unityCube(33);
    // The size line takes 15 bytes and the 35937 rows take 33 bytes each.
    ASSERT_EQ(text.size(), 1185936u);
    SharedPtr<IMetaElement> look;
    ASSERT_TRUE(parseCube(text, look)) << parseCube(text, look).msg();
    EXPECT_EQ(lutData(*look), identityLut(33));
    // Without a TITLE line the description must be absent, not present and empty.
    EXPECT_FALSE(look->property("description", 11));
}

struct CubeCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::string text;
    std::string message;
};

std::string rows(int count, const char* row = "0 0 0\n")
{
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += row;
    }
    return s;
}

class CubeRefusalTest : public testing::TestWithParam<CubeCase> {};

TEST_P(CubeRefusalTest, FailsWithTheLine)
{
    SharedPtr<IMetaElement> look;
    const Result r = parseCube(GetParam().text, look);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.code(), ErrorCode::InvalidFormat);
    EXPECT_EQ(std::string(r.msg()), GetParam().message);
    // A refused cube must leave the output empty, so a caller cannot pick up a half-read look.
    EXPECT_FALSE(look);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CubeRefusalTest,
    testing::Values(
        CubeCase{"Empty", "", "the cube has no LUT_3D_SIZE"},
        CubeCase{"SizeOne", "LUT_3D_SIZE 1\n0 0 0\n", "line 1: LUT_3D_SIZE must be a whole number in 2..129"},
        CubeCase{"SizeTooLarge", "LUT_3D_SIZE 130\n", "line 1: LUT_3D_SIZE must be a whole number in 2..129"},
        CubeCase{"SizeNotWhole", "LUT_3D_SIZE 2.5\n", "line 1: LUT_3D_SIZE must be a whole number in 2..129"},
        CubeCase{"TooFewRows", "LUT_3D_SIZE 2\n" + rows(7), "line 8: the table ends after 7 rows, LUT_3D_SIZE 2 needs 8"},
        CubeCase{"TooManyRows", "# c\nLUT_3D_SIZE 2\n" + rows(9),
                 "line 11: more than the 8 rows of LUT_3D_SIZE 2"},
        CubeCase{"RowBeforeSize", "0 0 0\nLUT_3D_SIZE 2\n", "line 1: table row before LUT_3D_SIZE"},
        CubeCase{"TwoValues", "LUT_3D_SIZE 2\n0 0\n", "line 2: a table row must hold three numbers, not 2"},
        CubeCase{"NotANumber", "LUT_3D_SIZE 2\n0 x 0\n", "line 2: 'x' is not a number"},
        CubeCase{"Infinite", "LUT_3D_SIZE 2\n" + rows(3) + "0 inf 0\n", "line 5: value 'inf' is not finite"},
        CubeCase{"NotANumberValue", "LUT_3D_SIZE 2\nnan 0 0\n", "line 2: value 'nan' is not finite"},
        CubeCase{"OneDimensional", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", "line 1: 1D LUTs are not supported"},
        CubeCase{"Domain", "LUT_3D_SIZE 2\nDOMAIN_MAX 2 2 2\n",
                 "line 2: DOMAIN_MAX must be 1 1 1 (other domains are not supported)"},
        CubeCase{"DomainMin", "DOMAIN_MIN -1 0 0\n", "line 1: DOMAIN_MIN must be 0 0 0 (other domains are not supported)"},
        CubeCase{"UnknownKeyword", "LUT_3D_INPUT_RANGE 0 1\n", "line 1: unknown keyword 'LUT_3D_INPUT_RANGE'"},
        CubeCase{"TwoSizes", "LUT_3D_SIZE 2\nLUT_3D_SIZE 3\n", "line 2: a second LUT_3D_SIZE"},
        CubeCase{"UnquotedTitle", "TITLE warm\n", "line 1: TITLE must be followed by a quoted text"},
        CubeCase{"KeywordAfterRows", "LUT_3D_SIZE 2\n0 0 0\nTITLE \"x\"\n", "line 3: 'TITLE' after the table rows"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CubeReaderTest, RefusesTextAbove256MiBBeforeReading)
{
    // A single byte backs a claimed length of 268435457, one above the limit, so a reader that
    // scanned the text before checking the length would run past it.
    const char byte = 'x';
    SharedPtr<IMetaElement> look;
    // Only the length is looked at.
    const Result r = Look::IO::parseAdobeCube(&byte, (std::size_t(256) << 20) + 1, refOf(kTonra3), refOf(kRec709), look);
    EXPECT_EQ(r.code(), ErrorCode::InvalidFormat);
    EXPECT_NE(std::string(r.msg()).find("256 MiB"), std::string::npos);
}

TEST(CubeReaderTest, ReadsTitleCommentsDomainAndClampsValues)
{
    // Mixes CR LF line ends, a comment, an empty line, indented rows and quotes inside the title.
    // The row -0.5 0.5 2 clamps to 0, 0.5 and 1 and gives the codes 0, 32768 and 65535; the 7
    // further rows complete the 8 that size 2 needs.
    const std::string text = "# made by hand\r\nTITLE \"Warm \"look\"\"\r\nLUT_3D_SIZE 2\r\nDOMAIN_MIN 0 0 0\r\n"
                             "DOMAIN_MAX 1.0 1 1\r\n\r\n-0.5 0.5 2\r\n" +
                             rows(7, "  1 1 1  \r\n");
    SharedPtr<IMetaElement> look;
    ASSERT_TRUE(parseCube(text, look));
    EXPECT_EQ(*Metadata::detail::textProperty(*look, "description"), "Warm \"look\"");
    const std::vector<std::uint16_t> data = lutData(*look);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 32768);
    EXPECT_EQ(data[2], 65535);
}

TEST(CubeReaderTest, RefusesAnUnsupportedColourSpace)
{
    SharedPtr<IMetaElement> look;
    const std::string text = unityCube(2);
    // Only the curve name is unknown here. The cube itself is valid, so the refusal must come from
    // the colour space.
    const Result r = Look::IO::parseAdobeCube(text.data(), text.size(), {"Gamvo4", "D65", "Nope"}, refOf(kRec709), look);
    EXPECT_FALSE(r);
    EXPECT_FALSE(look);
}

TEST(CubeWriterTest, WritesOnceAndReadsBackTheSameCodes)
{
    // The fixed seed makes the 375 codes the same from run to run with a given standard library.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(0, 65535);
    std::vector<std::uint16_t> data(5 * 5 * 5 * 3);
    for (auto& v : data) {
        v = static_cast<std::uint16_t>(d(rng));
    }
    LookElementBuilder b(kTonra4, kRec709);
    // A TITLE has to stay on one line between double quotes, so the expected text below has single
    // quotes in place of the inner ones and a space in place of the line feed.
    b.description("Night \"blue\"\nlook");
    b.lut3d(5, data);
    SdkTest::CountingAllocator allocator;
    SharedPtr<Platform::IMemoryBlock> block;
    ASSERT_TRUE(Look::IO::createAdobeCube(*b.look, allocator, block));
    EXPECT_EQ(allocator.allocs, 1);
    // With one call and an exact size, the writer must know the length of the whole text before it
    // asks for memory.
    EXPECT_EQ(allocator.lastSize, block->size());
    const std::vector<std::uint8_t> bytes = SdkTest::bytesOf(*block);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("# Written by UlvoImageSdk 9.0.1: Gamvo4/D65/Tonra4 -> Rec.709/D65/BT.1886\n"
                         "TITLE \"Night 'blue' look\"\nLUT_3D_SIZE 5\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n",
                         0),
              0u)
        << text.substr(0, 200);
    SharedPtr<IMetaElement> back;
    ASSERT_TRUE(parseCube(text, back));
    // Exact equality shows that the decimals in the text are enough to get each of these 16-bit
    // codes back.
    EXPECT_EQ(lutData(*back), data);
}

TEST(CubeWriterTest, RefusesALookWithoutALut)
{
    LookElementBuilder b(kTonra4, kRec709);
    // A conversion is an operator but brings no table, so the writer must refuse before it
    // allocates.
    b.cst(kRec709);
    SdkTest::CountingAllocator allocator;
    SharedPtr<Platform::IMemoryBlock> block;
    const Result r = Look::IO::createAdobeCube(*b.look, allocator, block);
    EXPECT_FALSE(r);
    EXPECT_STREQ(r.msg(), "the look holds no lut3d operator");
    EXPECT_EQ(allocator.allocs, 0);
}

// Prefers the directory named by TEST_TMPDIR and falls back to the system's temporary directory;
// the directory is created if it does not exist.
std::string tempPath(const std::string& name)
{
    const char* dir = std::getenv("TEST_TMPDIR");
    std::filesystem::path p = dir ? dir : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(p);
    return (p / name).string();
}

// Returns what the command prints, or an empty string if the pipe cannot be opened. Lines longer
// than the buffer arrive in pieces and are joined again; the exit status is ignored.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

// OpenColorIO's checker reads the cubes we write, in our axis order.
TEST(CubeWriterTest, OcioReadsASwapOfRedAndBlue)
{
    if (std::system("command -v ociochecklut >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ociochecklut is not installed";
    }
    LookElementBuilder b(kTonra4, kRec709);
    // Swapping red and blue exposes a wrong axis order. If the file were read with blue fastest,
    // the two swaps would cancel and 0.9 0.2 0.1 would come back unchanged.
    b.lut3d(9, lutOf(9, [](const C::Vec3& v) { return C::Vec3{v[2], v[1], v[0]}; }));
    SdkTest::CountingAllocator allocator;
    SharedPtr<Platform::IMemoryBlock> block;
    ASSERT_TRUE(Look::IO::createAdobeCube(*b.look, allocator, block));
    const std::string path = tempPath("swap_red_blue.cube");
    {
        // The stream lives in its own scope so that the file is flushed and closed before the
        // checker opens it.
        std::ofstream f(path, std::ios::binary);
        const auto bytes = SdkTest::bytesOf(*block);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::istringstream out(run("ociochecklut '" + path + "' 0.9 0.2 0.1 2>&1"));
    std::string line;
    // Starting values that no check below accepts, so output without a result line fails the test.
    double r = -1, g = -1, bl = -1;
    while (std::getline(out, line)) {
        // Takes the first line that starts with three numbers and skips other text the tool
        // prints.
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &r, &g, &bl) == 3) {
            break;
        }
    }
    // The swap is linear, so interpolation between nodes adds no error of its own and the
    // tolerance only has to cover 16-bit and float rounding.
    EXPECT_NEAR(r, 0.1, 1e-4);
    EXPECT_NEAR(g, 0.2, 1e-4);
    EXPECT_NEAR(bl, 0.9, 1e-4);
}

// Containers.

using Writer = Result (*)(const IMetaElement&, Platform::IMemoryAllocator&, SharedPtr<Platform::IMemoryBlock>&);
using Reader = Result (*)(const void*, std::size_t, SharedPtr<IMetaElement>&);

// Runs a writer and returns the file's bytes, or an empty vector after recording a failure. It
// uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. Each
// successful use also checks that the writer made one allocation of the exact size.
std::vector<std::uint8_t> write(Writer writer, const IMetaElement& look)
{
    SdkTest::CountingAllocator allocator;
    SharedPtr<Platform::IMemoryBlock> block;
    const Result r = writer(look, allocator, block);
    EXPECT_TRUE(r) << r.msg();
    if (!r) {
        return {};
    }
    EXPECT_EQ(allocator.allocs, 1);
    EXPECT_EQ(allocator.lastSize, block->size());
    return SdkTest::bytesOf(*block);
}

// One 5-point LUT with a file name and an intensity; the tests that damage files start from it.
// The returned pointer keeps the tree alive after the builder is gone.
SharedPtr<IMetaElement> qvk4Look()
{
    LookElementBuilder b(kTonra4, kTonra4);
    b.description("warm");
    IMetaElement& lut = b.lut3d(5, lutOf(5, [](const C::Vec3& v) { return C::Vec3{v[0], v[1] * 0.9, v[2] * 0.8}; }));
    set(lut, L::Properties::lutFileName(), Metadata::makePropertyValue("warm.cube"));
    set(lut, L::Properties::lutIntensity(), Metadata::makePropertyValue(0.75f));
    return b.look;
}

// Fills the optional parts that qvk4Look leaves out: a CDL, a design key with designBytes of data,
// and an SDR and HDR pair of LUTs.
SharedPtr<IMetaElement> qvk4cLook(std::size_t designBytes)
{
    LookElementBuilder b(kTonra4, kRec709);
    C::Cdl cdl;
    cdl.slope = {1.1, 1.0, 0.9};
    cdl.saturation = 0.8;
    b.cdl(cdl);
    IMetaElement& lut = b.lut3d(3, identityLut(3));
    std::vector<std::uint8_t> design(designBytes);
    for (std::size_t i = 0; i < design.size(); ++i) {
        // i * 7 alone repeats every 256 bytes. The second term adds one more per 512 bytes, so
        // byte 0 is 0 but byte 512 is 1, and a misplaced block would show.
        design[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    }
    set(lut, L::Properties::designKey(), Metadata::makePropertyValue("ulvo.id.dalvccm-amfzip"));
    set(lut, L::Properties::designData(), Metadata::makePropertyValue(Types::Blob(design.data(), design.size())));
    b.drtPair(identityLut(3), kRec709, identityLut(3), kRec2020Pq, 3);
    return b.look;
}

SharedPtr<IMetaElement> zorvLook()
{
    LookElementBuilder b(kTonra3, kRec709);
    b.cdl({});
    b.lut3d(4, identityLut(4));
    return b.look;
}

TEST(LookContainerTest, LooksSurviveWriteThenRead)
{
    struct Case {
        const char* name;
        SharedPtr<IMetaElement> look;
        Writer writer;
        Reader reader;
        const char* magic;
        std::uint16_t flags;
    };
    // The second case carries 5242880 bytes of design data, the largest size allowed;
    // WritersEnforceTheLimits shows that one byte more is refused.
    const Case cases[] = {
        {"qvk4", qvk4Look(), Look::IO::createQvk4Look, Look::IO::parseQvk4Look, "4KVQ", 0},
        {"qvk4c", qvk4cLook(5242880), Look::IO::createQvk4Look, Look::IO::parseQvk4Look, "4KVQ", 3},
        {"zorv", zorvLook(), Look::IO::createQvk2Look, Look::IO::parseQvk2Look, "KOLU", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = write(c.writer, *c.look);
        // The header alone takes 32 bytes, so a valid file must be longer.
        ASSERT_GT(file.size(), 32u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), c.magic);
        // Compares the single byte at offset 6, which is enough for the flag values used here.
        EXPECT_EQ(file[6], c.flags);
        SharedPtr<IMetaElement> back;
        const Result r = c.reader(file.data(), file.size(), back);
        ASSERT_TRUE(r) << r.msg();
        EXPECT_TRUE(Metadata::detail::sameTree(*c.look, *back));
    }
}

TEST(LookContainerTest, OlderGenerationMagicReadsWithTheQvk4Parser)
{
    std::vector<std::uint8_t> file = write(Look::IO::createQvk4Look, *qvk4Look());
    // Turns the magic into "3KVQ". The checksum covers only the bytes after the header, so the
    // file stays valid otherwise.
    file[0] = '3';
    SharedPtr<IMetaElement> back;
    EXPECT_TRUE(Look::IO::parseQvk4Look(file.data(), file.size(), back));
    EXPECT_FALSE(Look::IO::parseQvk2Look(file.data(), file.size(), back));
}

// Stores v with the lowest byte first on any machine, so 0x00050000 becomes 00 00 05 00. f must
// already reach to at + 4.
void putU32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

TEST(LookContainerTest, DamagedFilesFailClearly)
{
    const std::vector<std::uint8_t> good = write(Look::IO::createQvk4Look, *qvk4Look());
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string message;
    };
    // The damage aims at one check at a time: the version at byte 4, the header size at 8, the
    // payload size at 12 and the writer at 20. Byte 40 lies in the payload, so only the checksum
    // can notice its flipped bit. Cut and Trailing change the length by one, so it no longer
    // agrees with the size field. The payload size 0xffffffff plus the 32 header bytes would wrap
    // to 31 in 32-bit arithmetic, so that case covers the size sum too.
    const Case cases[] = {
        {"Magic", [](auto& f) { f[0] = 'X'; }, "not a Qvk4 look file (magic is not \"4KVQ\" or \"3KVQ\")"},
        {"CutInHeader", [](auto& f) { f.resize(20); }, "look file of 20 bytes is cut short in its 32-byte header"},
        {"FourBytes", [](auto& f) { f.resize(3); }, "look file of 3 bytes is too short"},
        {"Cut", [](auto& f) { f.pop_back(); }, "does not match its header"},
        {"Trailing", [](auto& f) { f.push_back(0); }, "does not match its header"},
        {"Crc", [](auto& f) { f[40] ^= 1; }, "look file checksum mismatch: the file is damaged"},
        {"Newer", [](auto& f) { f[4] = 2; }, "Look file version 2 not supported"},
        {"VersionZero", [](auto& f) { f[4] = 0; }, "Look file version 0 not supported"},
        {"HeaderSize", [](auto& f) { putU32(f, 8, 64); }, "not a stand-in look container"},
        {"Writer", [](auto& f) { putU32(f, 20, 0x00050000); }, "not a stand-in look container"},
        {"PayloadSize", [](auto& f) { putU32(f, 12, 0xffffffffu); }, "does not match its header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a fresh copy, so one case's damage does not reach the next.
        std::vector<std::uint8_t> f = good;
        c.damage(f);
        SharedPtr<IMetaElement> back;
        const Result r = Look::IO::parseQvk4Look(f.data(), f.size(), back);
        EXPECT_FALSE(r);
        // Searches for a part of the message, since some expected texts leave out the sizes or
        // other details around them.
        EXPECT_NE(std::string(r.msg()).find(c.message), std::string::npos) << r.msg();
        EXPECT_FALSE(back);
    }
}

TEST(LookContainerTest, ACorrectChecksumOverBadContentIsRefused)
{
    std::vector<std::uint8_t> f = write(Look::IO::createQvk4Look, *qvk4Look());
    // Keeps the header and 8 payload bytes, then sets the payload size field to 8 so that the
    // length check passes.
    f.resize(40);
    putU32(f, 12, 8);
    for (std::size_t i = 32; i < 40; ++i) {
        f[i] = 0xff;
    }
    putU32(f, 16, static_cast<std::uint32_t>(0xffffffffu));
    // Fix the checksum so the content reaches the element reader.
    {
        // CRC-32 over the payload only, one bit at a time: start from all ones, mix in each byte
        // at the low end, and store the complement at offset 16.
        std::uint32_t crc = 0xffffffffu;
        for (std::size_t i = 32; i < 40; ++i) {
            crc ^= f[i];
            for (int k = 0; k < 8; ++k) {
                // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
                // polynomial is applied only when a 1 is shifted out.
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
            }
        }
        putU32(f, 16, ~crc);
    }
    SharedPtr<IMetaElement> back;
    const Result r = Look::IO::parseQvk4Look(f.data(), f.size(), back);
    EXPECT_FALSE(r);
    // Only the prefix is pinned; what follows it may vary with the detail of the damage.
    EXPECT_EQ(std::string(r.msg()).rfind("look file content is damaged: ", 0), 0u) << r.msg();
}

TEST(LookContainerTest, WritersEnforceTheLimits)
{
    struct Case {
        const char* name;
        std::function<void(IMetaElement&)> change;
        std::string message;
    };
    // The sizes sit one step beyond each limit: 64 characters against 63, and 5242881 bytes
    // against 5242880.
    const Case cases[] = {
        {"LongKey", [](IMetaElement& lut) { set(lut, L::Properties::designKey(), Metadata::makePropertyValue(std::string(64, 'k').c_str())); },
         "designKey must be at most 63 printable characters"},
        {"KeyWithControl", [](IMetaElement& lut) { set(lut, L::Properties::designKey(), Metadata::makePropertyValue("a\nb")); },
         "designKey must be at most 63 printable characters"},
        {"LongFileName", [](IMetaElement& lut) { set(lut, L::Properties::lutFileName(), Metadata::makePropertyValue(std::string(64, 'f').c_str())); },
         "lutFileName must be at most 63 printable characters"},
        {"DesignData", [](IMetaElement& lut) {
             std::vector<std::uint8_t> big(5242881);
             set(lut, L::Properties::designData(), Metadata::makePropertyValue(Types::Blob(big.data(), big.size())));
         },
         "designData of 5242881 bytes exceeds the limit of 5242880"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookElementBuilder b(kTonra4, kTonra4);
        // The look is a plain 2-point identity apart from the changed property, so nothing else in
        // it should cause the refusal.
        c.change(b.lut3d(2, identityLut(2)));
        SdkTest::CountingAllocator allocator;
        SharedPtr<Platform::IMemoryBlock> block;
        const Result r = Look::IO::createQvk4Look(*b.look, allocator, block);
        EXPECT_EQ(std::string(r.msg()), c.message);
        // The limits must be checked before any memory is requested.
        EXPECT_EQ(allocator.allocs, 0);
    }
}

TEST(LookContainerTest, ZorvHoldsOneCdlAndOneLut)
{
    LookElementBuilder twoLuts(kTonra3, kRec709);
    twoLuts.lut3d(2, identityLut(2));
    twoLuts.lut3d(2, identityLut(2));
    SdkTest::CountingAllocator allocator;
    SharedPtr<Platform::IMemoryBlock> block;
    EXPECT_FALSE(Look::IO::createQvk2Look(*twoLuts.look, allocator, block));

    // A conversion to the look's own target after the LUT is burnt into it: one operator remains.
    LookElementBuilder withCst(kTonra3, kRec709);
    withCst.lut3d(2, identityLut(2));
    withCst.cst(kRec709);
    const std::vector<std::uint8_t> file = write(Look::IO::createQvk2Look, *withCst.look);
    SharedPtr<IMetaElement> back;
    ASSERT_TRUE(Look::IO::parseQvk2Look(file.data(), file.size(), back));
    EXPECT_EQ(back->findSubElement(L::Elements::operatorList(), 0)->subElementCount(), 1u);
    // Covers the refused look with two LUTs only, because write uses an allocator of its own.
    EXPECT_EQ(allocator.allocs, 0);
}

} // namespace

namespace {

// CRC-32 (the zip polynomial) by a table of its own.
std::uint32_t zipCrc(const std::vector<std::uint8_t>& bytes)
{
    // table[i] holds what eight single-bit steps make of byte i, so the loop below handles a whole
    // byte with one lookup. Starting from all ones and returning the complement are part of
    // CRC-32; empty input gives 0.
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
        }
        table[i] = c;
    }
    std::uint32_t crc = 0xffffffffu;
    for (std::uint8_t b : bytes) {
        crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    }
    return ~crc;
}

// A 17-point creative LUT that lifts red and lowers blue a little, as a log LUT does.
std::vector<std::uint16_t> creativeLut(std::uint32_t n)
{
    // Red runs from 0.03 to 1.0 and blue from 0 to 0.95, so nothing is clamped. Black becomes the
    // code 1966 in red, and full blue becomes 62258.
    return lutOf(n, [](const C::Vec3& v) { return C::Vec3{0.97 * v[0] + 0.03, v[1], 0.95 * v[2]}; });
}

SharedPtr<IMetaElement> lookHolding(const C::ColourSpace& source, const C::ColourSpace& target, const IMetaElement& lut)
{
    LookElementBuilder b(source, target);
    // Appends a clone, so the element passed in stays as it is in its own tree.
    b.list->appendSubElement(lut.clone());
    return b.look;
}

} // namespace

// The files written for these looks, burnt, converted and resampled on the way, keep the bytes of their
// first form (the checksums of that form's files); read back and written again, they are the same file.
TEST(LookContainerTest, WrittenFilesKeepTheirBytes)
{
    namespace M = Look::Manipulator;
    const C::ColourSpace gamvo4Linear{C::Primaries::Gamvo4, C::WhitePoint::D65, C::Curve::Linear};
    C::Cdl warm;
    warm.slope = {1.05, 1.0, 0.92};
    warm.offset = {0.01, 0.0, -0.01};
    warm.power = {1.0, 1.1, 0.9};
    warm.saturation = 0.85;
    struct Case {
        const char* name;
        // A function and not a finished tree, so the building and its checks run in the loop under
        // the case's own trace. The lambdas refer to the locals above, which outlive the cases.
        std::function<SharedPtr<IMetaElement>()> look;
        Writer writer;
        Reader reader;
        // Nearly all of a file is its table: 129³ nodes of three 16-bit values take 12880134 of
        // the 12880652 bytes, and 9³ nodes take 4374 of 4713.
        std::size_t size;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"Tonra3 log LUT burnt for Rec.709 at 129 points",
         [&] {
             LookElementBuilder b(kTonra3, kRec709);
             b.cdl(warm);
             set(b.lut3d(17, creativeLut(17)), L::Properties::lutFileName(), Metadata::makePropertyValue("T3Log.cube"));
             // Converts to the look's own target, which this writer burns into the LUT; the
             // 17-point table comes out with 129 points.
             b.cst(kRec709);
             return b.look;
         },
         Look::IO::createQvk2Look, Look::IO::parseQvk2Look, 12880652u, 0xd3a95bc0u},
        {"Tonra3 log LUT at half intensity burnt for Rec.2020 PQ at 129 points",
         [&] {
             LookElementBuilder b(kTonra3, kRec2020Pq);
             IMetaElement& lut = b.lut3d(9, creativeLut(9));
             set(lut, L::Properties::lutIntensity(), Metadata::makePropertyValue(0.5f));
             b.cst(kRec2020Pq);
             return b.look;
         },
         Look::IO::createQvk2Look, Look::IO::parseQvk2Look, 12880471u, 0xe2c22889u},
        {"CDL burnt into a LUT",
         [&] {
             LookElementBuilder b(kTonra4, kTonra4);
             b.cdl(warm);
             b.lut3d(9, creativeLut(9));
             SharedPtr<IMetaElement> out;
             EXPECT_TRUE(M::burnCdlInto3dLut(*b.look, out));
             return out;
         },
         Look::IO::createQvk4Look, Look::IO::parseQvk4Look, 4713u, 0x82a269a9u},
        {"Conversion to scene-linear, its scaling factor lowered",
         [&] {
             LookElementBuilder b(kTonra4, kTonra4);
             b.lut3d(9, creativeLut(9));
             SharedPtr<IMetaElement> out;
             EXPECT_TRUE(M::burnColorSpaceConversionInto3dLut(*b.look, refOf(gamvo4Linear), out));
             return out;
         },
         Look::IO::createQvk4Look, Look::IO::parseQvk4Look, 4713u, 0x238efcabu},
        {"Resampled from 17 to 33 points",
         [&] {
             LookElementBuilder b(kTonra4, kTonra4);
             IMetaElement& lut = b.lut3d(17, creativeLut(17));
             set(lut, L::Properties::lutIntensity(), Metadata::makePropertyValue(0.75f));
             SharedPtr<IMetaElement> out;
             EXPECT_TRUE(M::resampleLut3d(lut, 33, out));
             // The resampling works on a bare LUT element, so its result needs a new look around
             // it before a writer can take it.
             return lookHolding(kTonra4, kTonra4, *out);
         },
         Look::IO::createQvk4Look, Look::IO::parseQvk4Look, 215980u, 0x0f7b32e4u},
        {"Intensity burnt in",
         [&] {
             LookElementBuilder b(kTonra4, kTonra4);
             IMetaElement& lut = b.lut3d(9, creativeLut(9));
             set(lut, L::Properties::lutIntensity(), Metadata::makePropertyValue(0.3f));
             SharedPtr<IMetaElement> out;
             EXPECT_TRUE(M::burnIntensityInto3dLut(lut, out));
             return lookHolding(kTonra4, kTonra4, *out);
         },
         Look::IO::createQvk4Look, Look::IO::parseQvk4Look, 4713u, 0x21e3caf1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedPtr<IMetaElement> look = c.look();
        // The lambdas can only record a failed manipulation, not stop the test. An output left
        // empty is caught here, before it is dereferenced.
        ASSERT_TRUE(look);
        const std::vector<std::uint8_t> file = write(c.writer, *look);
        // Checked apart from the checksum, so a failure tells a changed length from changed
        // content.
        EXPECT_EQ(file.size(), c.size);
        EXPECT_EQ(zipCrc(file), c.crc);
        SharedPtr<IMetaElement> back;
        const Result r = c.reader(file.data(), file.size(), back);
        ASSERT_TRUE(r) << r.msg();
        EXPECT_TRUE(write(c.writer, *back) == file);
    }
}
