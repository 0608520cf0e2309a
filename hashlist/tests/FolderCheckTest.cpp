/*
 * Seals scratch folders with createHashList, alters the files or their history, and checks them
 * with checkHashList, judging both the returned report and what is on disk. Manifests and the
 * chain are read back through xmllint, and hashes are recomputed by xxhsum, md5sum and Python, so
 * the library isn't measured by its own reader. A check here follows a seal, except where a
 * stand-alone .mhl file takes the place of a history. Snapshots taken before and after show that
 * read-only checks and refused stand-alone lists leave the folder alone.
 */
#include "DalvHashList/Error.h"
#include "DalvHashList/FolderCheck.h"
#include "HashListTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace DalvHashList;
using namespace HashListTest;

namespace {

constexpr std::int64_t kFirstSeal = 1709294400; // 2024-03-01 12:00:00 UTC

// The time is passed in rather than read from the clock, so the file names of generations, which
// contain it, can be compared with fixed strings.
FolderCheckOptions options(std::vector<HashFormat> formats = {HashFormat::Xxh64, HashFormat::Md5},
                           std::int64_t now = kFirstSeal) {
    FolderCheckOptions o;
    o.formats = std::move(formats);
    o.creator = {"test-host", "UlvoDalvrenViewer", "1.0.0", "offload check"};
    o.now = now;
    return o;
}

// Error output is dropped, so a query that fails gives an empty string just like one that finds
// nothing; a test comparing with a real value fails in both cases. Trailing newlines are cut
// because xmllint ends its output with one.
std::string xpath(const fs::path& file, const std::string& expression) {
    // local-name() keeps the query free of the namespace the file declares.
    std::string out = run("xmllint --xpath " + shellQuoted(expression) + " " + shellQuoted(file) + " 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Finds the entry by its path child and returns the text of one hash child: entry "hash", path
// "A.txt" and element "xxh64" give that file's xxh64. The path stands between apostrophes in the
// query, so it must not contain one itself.
std::string xpathHash(const fs::path& manifest, const std::string& entry, const std::string& path, const std::string& element) {
    return xpath(manifest, "string(//*[local-name()='" + entry + "'][*[local-name()='path']='" + path +
                               "']/*[local-name()='" + element + "'])");
}

// Error output is merged into *output, because xmllint explains a schema violation there and the
// tests print it on failure. The verdict itself comes from the exit status.
bool xmllintValidates(const fs::path& schema, const fs::path& file, std::string* output) {
    int status = 0;
    *output = run("xmllint --noout --schema " + shellQuoted(schema) + " " + shellQuoted(file) + " 2>&1", &status);
    return status == 0;
}

// Every file under a folder with its bytes: what a refused check must leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // Folders are entered too, marked "<dir>", so that even a new empty folder makes two snapshots
    // differ.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
    return files;
}

// The C4 ID computed outside: SHA-512 by Python's hashlib, base 58 by hand.
std::string c4ByPython(const fs::path& file) {
    // The 64-byte hash is read as one big-endian number and divided by 58 again and again, each
    // remainder being put in front of the digits so far. 88 digits are needed for 512 bits, since
    // 87 hold just under 510. The loop always runs 88 times, so a small number is padded with '1',
    // the digit for zero, and the ID keeps its length of 90 characters.
    const std::string script =
        "import hashlib,sys\n"
        "n=int.from_bytes(hashlib.sha512(open(sys.argv[1],'rb').read()).digest(),'big')\n"
        "a='123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'\n"
        "d=''\n"
        "for _ in range(88):\n"
        "    n,r=divmod(n,58); d=a[r]+d\n"
        "print('c4'+d)\n";
    return firstWord(run("python3 -c " + shellQuoted(script) + " " + shellQuoted(file)));
}

// The worked example of the format's description: its directory and root hashes were computed by the
// reference tool and with xxhsum by hand.
TEST(FolderCheckTest, DirectoryHashesOfTheWorkedExample) {
    if (!haveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed (scripts/install-deps.sh)";
    // The last path component matters: the folder's name becomes part of the manifest's file name.
    const auto card = scratchFolder("example") / "Card01";
    writeFile(card / "A.txt", "alpha\n");
    writeFile(card / "B.txt", "bravo\n");
    writeFile(card / "Sub/C.txt", "charlie\n");
    writeFile(card / ".DS_Store", "ignored");
    const CheckReport report = createHashList(card, options({HashFormat::Xxh64}));
    EXPECT_TRUE(report.passed());
    EXPECT_EQ(report.count(FileStatus::Original), 3u);
    ASSERT_FALSE(report.manifestWritten.empty());
    // The name is made of the generation number in four digits, the folder's name and the UTC time
    // from options().
    EXPECT_EQ(report.manifestWritten.filename().string(), "0001_Card01_2024-03-01_120000Z.mhl");
    const auto& m = report.manifestWritten;
    EXPECT_EQ(xpathHash(m, "hash", "A.txt", "xxh64"), "e56631e04077c052");
    EXPECT_EQ(xpathHash(m, "hash", "Sub/C.txt", "xxh64"), "9cb90afc91a98708");
    EXPECT_EQ(xpath(m, "string(//*[local-name()='directoryhash'][*[local-name()='path']='Sub']/*[local-name()='content']/*)"),
              "71201036ccb5ea4a");
    EXPECT_EQ(xpath(m, "string(//*[local-name()='directoryhash'][*[local-name()='path']='Sub']/*[local-name()='structure']/*)"),
              "63eaacd0f07d82dc");
    EXPECT_EQ(xpath(m, "string(//*[local-name()='roothash']/*[local-name()='content']/*)"), "f3b753fb70b10de9");
    EXPECT_EQ(xpath(m, "string(//*[local-name()='roothash']/*[local-name()='structure']/*)"), "2d01c044f12eb40b");
    EXPECT_EQ(xpath(m, "count(//*[local-name()='hash'])"), "3") << ".DS_Store is ignored";
}

// A folder of files and sub-folders sealed with xxh64 and md5: the manifest and chain validate against
// the published schemas, and every value read back by XPath equals what xxhsum, md5sum and Python say.
TEST(FolderCheckTest, CreatedListValidatesAndAgreesWithOutsideTools) {
    for (const char* tool : {"xmllint", "xxhsum", "md5sum", "python3"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
    const auto card = scratchFolder("seal") / "A002R2EC";
    // The paths and sizes are chosen to strain the writer: an empty file, a single byte, a file
    // above 4 MiB, a folder whose name looks like a file with brackets, and deep nesting. The name
    // with an umlaut, '&' and '<' must be escaped in the manifest, yet the XPath query looks for
    // it unescaped, so a wrong escape would make the lookup come back empty.
    const std::vector<std::pair<std::string, std::size_t>> files{
        {"A002C001.mxf", 5u << 20}, {"A002C002.mxf", 1}, {"empty.txt", 0},
        {"Frames/A002C003.[0000100-0000101].qrv/f.0000100.qrv", 70001},
        {"Frames/Über & <Co>/note.txt", 12}, {"Frames/deep/er/x.bin", 4096}};
    unsigned seed = 3;
    for (const auto& [path, size] : files) writeFile(card / path, randomBytes(size, seed++));
    // A folder without files has no hash entry of its own to be compared, but the manifest must
    // still validate with it present.
    fs::create_directories(card / "Empty folder");

    const CheckReport report = createHashList(card, options());
    ASSERT_TRUE(report.passed());
    const auto manifest = report.manifestWritten;
    const auto chain = card / "ascmhl" / "ascmhl_chain.xml";
    for (const auto& [path, size] : files) {
        const auto file = card / path;
        EXPECT_EQ(xpathHash(manifest, "hash", path, "xxh64"), firstWord(run("xxhsum -H64 " + shellQuoted(file) + " 2>/dev/null"))) << path;
        EXPECT_EQ(xpathHash(manifest, "hash", path, "md5"), firstWord(run("md5sum " + shellQuoted(file)))) << path;
    }
    // The chain holds the C4 ID of the manifest's exact bytes, so it is recomputed here from the
    // file on disk.
    EXPECT_EQ(xpath(chain, "string(//*[local-name()='hashlist']/*[local-name()='c4'])"), c4ByPython(manifest));
    EXPECT_EQ(xpath(chain, "string(//*[local-name()='hashlist']/@sequencenr)"), "1");
    // The schemas are looked up last, so without them the hash comparisons above have still run
    // and only the validation is skipped.
    const auto schemas = schemaFolder();
    if (!fs::exists(schemas / "ASCMHL.xsd"))
        GTEST_SKIP() << "the ASC MHL schemas are not at " << schemas
                     << " (set DALV_ASCMHL_SCHEMAS to their folder): the lists were not validated";
    std::string out;
    EXPECT_TRUE(xmllintValidates(schemas / "ASCMHL.xsd", manifest, &out)) << out;
    EXPECT_TRUE(xmllintValidates(schemas / "ASCMHLDirectory.xsd", chain, &out)) << out;
}

TEST(FolderCheckTest, CheckReportsExactlyTheChangedMissingAndNewFiles) {
    if (!haveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed (scripts/install-deps.sh)";
    const auto card = scratchFolder("recheck") / "Card02";
    // Sizes and seeds both vary with i, so no two clips share content and a result given to the
    // wrong file would show.
    for (int i = 0; i < 6; ++i) writeFile(card / ("clip" + std::to_string(i) + ".mxf"), randomBytes(10000 + i, 10 + i));
    writeFile(card / "sub/clip6.mxf", randomBytes(3000, 99));
    ASSERT_TRUE(createHashList(card, options()).passed());

    // One byte of one file flipped (same size), one removed, one added.
    std::string changed = readFile(card / "clip2.mxf");
    // XOR with 1 flips the lowest bit, so the byte is sure to differ whatever it was. The file
    // keeps its 10002 bytes, which means that its size can't give the change away and the hashes
    // have to.
    changed[5000] = static_cast<char>(changed[5000] ^ 0x01);
    writeFile(card / "clip2.mxf", changed);
    fs::remove(card / "sub/clip6.mxf");
    writeFile(card / "added.wav", "RIFF");

    const CheckReport report = checkHashList(card, options({HashFormat::Xxh64, HashFormat::Md5}, kFirstSeal + 86400));
    EXPECT_FALSE(report.passed());
    // Keyed by path, so the order in which the report lists files doesn't matter. Comparing whole
    // maps also catches a file that should not be in the report.
    std::map<std::string, FileStatus> status;
    for (const auto& f : report.files) status[f.path] = f.status;
    const std::map<std::string, FileStatus> expected{
        {"clip0.mxf", FileStatus::Verified}, {"clip1.mxf", FileStatus::Verified}, {"clip2.mxf", FileStatus::Changed},
        {"clip3.mxf", FileStatus::Verified}, {"clip4.mxf", FileStatus::Verified}, {"clip5.mxf", FileStatus::Verified},
        {"sub/clip6.mxf", FileStatus::Missing}, {"added.wav", FileStatus::New}};
    EXPECT_EQ(status, expected);
    // A changed file must carry both values, the one from the history and the one just computed,
    // so that a reader can see the difference.
    for (const auto& f : report.files) {
        if (f.status == FileStatus::Changed) {
            EXPECT_FALSE(f.recorded.empty());
            EXPECT_NE(f.recorded, f.computed);
        }
    }

    // The check is recorded as generation 2, chained after the first.
    ASSERT_FALSE(report.manifestWritten.empty());
    const auto& m = report.manifestWritten;
    // 86400 seconds after the first seal is the same hour on the next day, hence 2024-03-02 at
    // 120000Z.
    EXPECT_EQ(m.filename().string(), "0002_Card02_2024-03-02_120000Z.mhl");
    // Reads the action attribute of the file's xxh64 element. For a path without an entry,
    // string() of nothing gives an empty text, which matches none of the expected actions.
    auto action = [&](const std::string& path) {
        return xpath(m, "string(//*[local-name()='hash'][*[local-name()='path']='" + path + "']/*[local-name()='xxh64']/@action)");
    };
    EXPECT_EQ(action("clip0.mxf"), "verified");
    // The changed file is written down as failed, and the new one as original because no earlier
    // value exists to verify it against. The missing file gets no hash entry at all, as the count
    // of 0 below requires.
    EXPECT_EQ(action("clip2.mxf"), "failed");
    EXPECT_EQ(action("added.wav"), "original");
    EXPECT_EQ(xpath(m, "count(//*[local-name()='hash'][*[local-name()='path']='sub/clip6.mxf'])"), "0");
    const auto chain = card / "ascmhl" / "ascmhl_chain.xml";
    EXPECT_EQ(xpath(chain, "count(//*[local-name()='hashlist'])"), "2");
    EXPECT_EQ(xpath(chain, "string(//*[local-name()='hashlist'][2]/@sequencenr)"), "2");

    // Generation 3 compares with the first record, not with the failed value of generation 2.
    const CheckReport third = checkHashList(card, options({HashFormat::Xxh64, HashFormat::Md5}, kFirstSeal + 2 * 86400));
    for (const auto& f : third.files) {
        if (f.path == "clip2.mxf") {
            EXPECT_EQ(f.status, FileStatus::Changed);
        }
    }
}

TEST(FolderCheckTest, ACheckWithoutWritingLeavesTheHistoryAsItWas) {
    const auto card = scratchFolder("readonly-check") / "Card03";
    writeFile(card / "a.mxf", "abc");
    createHashList(card, options());
    // Taken after sealing, so the comparison covers the manifest and the chain as well as the
    // media file.
    const auto before = snapshot(card);
    auto o = options();
    // Left alone, this option is on: the other tests get a manifest written without setting it.
    o.writeGeneration = false;
    const CheckReport report = checkHashList(card, o);
    EXPECT_TRUE(report.passed());
    EXPECT_TRUE(report.manifestWritten.empty());
    EXPECT_EQ(snapshot(card), before);
}

TEST(FolderCheckTest, ATamperedHistoryIsRefused) {
    const auto card = scratchFolder("tampered") / "Card04";
    writeFile(card / "a.mxf", "abc");
    const auto manifest = createHashList(card, options()).manifestWritten;
    std::string bytes = readFile(manifest);
    // The host name from options() is edited because it leaves the XML well formed, the file's
    // length the same and the hash entries intact. That leaves the chain's hash of the manifest as
    // the means to notice the edit.
    const auto at = bytes.find("test-host");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'T';
    writeFile(manifest, bytes);
    try {
        checkHashList(card, options());
        FAIL() << "a changed generation was trusted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("was changed after it was written"), std::string::npos) << e.what();
    }
    // The chain file stays and still lists the generation, so this is a broken history and not a
    // folder that was never sealed.
    fs::remove(manifest);
    try {
        checkHashList(card, options());
        FAIL() << "a missing generation went unnoticed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("is missing"), std::string::npos) << e.what();
    }
}

// Stand-alone manifests that are malformed or point outside the folder: refused with a message that
// names the fault, and nothing in the folder changes.
TEST(FolderCheckTest, MalformedManifestsAreRefusedAndChangeNothing) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
        "<creatorinfo><creationdate>2024-03-01T12:00:00+00:00</creationdate><hostname>h</hostname>"
        "<tool>t</tool></creatorinfo><processinfo><process>in-place</process></processinfo>\n<hashes>\n";
    const std::string tail = "</hashes>\n</hashlist>\n";
    // Path, size and hash go in without escaping, so that a row can place any fault it likes; the
    // arguments have to be valid XML themselves.
    auto entry = [](const std::string& path, const std::string& size, const std::string& hash) {
        return "<hash><path size=\"" + size + "\">" + path + "</path>" + hash + "</hash>\n";
    };
    // The xxh64 of "alpha\n", the same value the worked example expects for A.txt, and its size is
    // 6 bytes. Most rows below break just one thing in this valid list, so the message can be tied
    // to that fault.
    const std::string goodHash = "<xxh64 action=\"original\">e56631e04077c052</xxh64>";
    const std::string good = head + entry("A.txt", "6", goodHash) + tail;
    struct Row {
        const char* name;
        std::string text;
        const char* message;
    };
    // "Sub/../../x" begins inside the folder but resolves to "../x", so looking at the first
    // component isn't enough. The huge size is ten times 2 to the 64th and doesn't fit a 64-bit
    // integer. The repeated entry is refused even though both copies agree.
    const std::vector<Row> rows{
        {"truncated", good.substr(0, good.size() / 2), "is not valid XML"},
        {"parent path", head + entry("../outside.txt", "6", goodHash) + tail, "is not a relative path inside the folder"},
        {"absolute path", head + entry("/etc/passwd", "6", goodHash) + tail, "is not a relative path inside the folder"},
        {"inner parent", head + entry("Sub/../../x", "6", goodHash) + tail, "is not a relative path inside the folder"},
        {"huge size", head + entry("A.txt", "184467440737095516160", goodHash) + tail, "is not a byte count"},
        {"negative size", head + entry("A.txt", "-6", goodHash) + tail, "is not a byte count"},
        {"unknown hash type", head + entry("A.txt", "6", "<crc99>1234</crc99>") + tail, "unknown hash type <crc99>"},
        {"bad hash value", head + entry("A.txt", "6", "<xxh64>zz</xxh64>") + tail, "is malformed"},
        {"unknown action", head + entry("A.txt", "6", "<xxh64 action=\"trusted\">e56631e04077c052</xxh64>") + tail, "unknown action"},
        {"listed twice", head + entry("A.txt", "6", goodHash) + entry("A.txt", "6", goodHash) + tail, "is listed twice"},
        {"other version", "<hashlist version=\"1.1\"><creatorinfo/></hashlist>", "is not version 2.0"},
    };
    for (const auto& row : rows) {
        const auto card = scratchFolder(std::string("malformed-") + row.name) / "Card";
        writeFile(card / "A.txt", "alpha\n");
        // A list lying directly in the folder, with no ascmhl folder beside it, is what makes this
        // a stand-alone check.
        writeFile(card / "card.mhl", row.text);
        const auto before = snapshot(card);
        try {
            checkHashList(card, options());
            // ADD_FAILURE lets the test go on, where FAIL would return from it: the snapshot is
            // still compared and the remaining rows still run.
            ADD_FAILURE() << row.name << ": accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << row.name << ": " << e.what();
        }
        EXPECT_EQ(snapshot(card), before) << row.name;
    }
    // The same list, well formed, checks the file.
    const auto card = scratchFolder("standalone-good") / "Card";
    writeFile(card / "A.txt", "alpha\n");
    writeFile(card / "card.mhl", good);
    const CheckReport report = checkHashList(card, options());
    // One entry means that card.mhl itself isn't reported as a new file.
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].status, FileStatus::Verified);
    EXPECT_TRUE(report.manifestWritten.empty()) << "a stand-alone list gets no generation";
}

TEST(FolderCheckTest, CancelWritesNothing) {
    const auto card = scratchFolder("cancel") / "Card05";
    // Four files of 6 MiB give enough work for several progress reports before the folder is done.
    for (int i = 0; i < 4; ++i) writeFile(card / ("c" + std::to_string(i)), randomBytes(6u << 20, i));
    int calls = 0;
    // Calls 1 and 2 return true and call 3 returns false, so the stop comes after hashing has
    // begun and before the list is complete.
    EXPECT_THROW(createHashList(card, options(), [&](const Progress&) { return ++calls < 3; }), Cancelled);
    EXPECT_FALSE(fs::exists(card / "ascmhl" / "ascmhl_chain.xml"));
    std::set<std::string> names;
    // The ascmhl folder itself may exist after a cancel, but it must be empty: a half-written or
    // temporary file would show up among the names.
    if (fs::exists(card / "ascmhl"))
        for (const auto& e : fs::directory_iterator(card / "ascmhl")) names.insert(e.path().filename().string());
    EXPECT_TRUE(names.empty());
}

TEST(FolderCheckTest, ReportJsonNamesEachFile) {
    if (!haveTool("jq")) GTEST_SKIP() << "jq is not installed (scripts/install-deps.sh)";
    const auto card = scratchFolder("json") / "Card06";
    writeFile(card / "a.mxf", "abc");
    createHashList(card, options());
    // Same length as "abc", so the file counts as changed by its hash and not by its size.
    writeFile(card / "a.mxf", "abd");
    const auto report = checkHashList(card, options({HashFormat::Xxh64, HashFormat::Md5}, kFirstSeal + 60));
    // The report goes beside the card, not into it, to keep the sealed folder free of extra files.
    const auto file = card.parent_path() / "report.json";
    writeFile(file, reportJson(report));
    // The tostring is needed because jq's + doesn't join a string and a boolean; -r prints the
    // text without JSON quotes.
    EXPECT_EQ(run("jq -r '.files[0].status + \" \" + .files[0].path + \" \" + (.passed|tostring)' " + shellQuoted(file)),
              "changed a.mxf false\n");
}

} // namespace
