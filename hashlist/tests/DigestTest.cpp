/*
 * Checks digests from three sides: fixed values for bytes in memory, the text form parsed back,
 * and whole files compared with outside tools or with digestOf on the same bytes. Files are filled
 * from seeded generators, so a failure repeats with the same data. The remaining tests cover how
 * hashFile ends early: a progress callback that returns false, a path that isn't a readable file,
 * and a thread that can't start. Tests that need an outside tool or the thread-start hook skip
 * themselves where it is unavailable.
 */
#include "DalvHashList/Digest.h"
#include "DalvHashList/Error.h"
#include "DalvHashList/FileHasher.h"
#include "HashListTestSupport.h"
#include "ThreadStartRefusal.h"

#include <gtest/gtest.h>

using namespace DalvHashList;
using namespace HashListTest;

namespace {

// The span borrows the string's memory, so the string must outlive the use of the result.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Published check values of the format's description (confirmed there with xxhsum, md5sum and the
// reference tool): the 15 bytes "media-hash-list" and the empty input.
TEST(DigestTest, KnownValuesOfEachFormat) {
    struct Row {
        HashFormat format;
        std::string input;
        std::string expected;
    };
    const std::vector<Row> rows{
        {HashFormat::Md5, "media-hash-list", "9db0fc9f30f5ee70041a7538809e2858"},
        {HashFormat::Xxh64, "media-hash-list", "584b2ea1974f2b7c"},
        {HashFormat::C4, "media-hash-list",
         "c456LycWwpMMS7VDZEKvYv2L1uJS6s4qAFnaJdnQiy5JVbBFZMA8aLDS6SPaJjLqxXH4qZdnbuktopMt9frtC2qL1R"},
        {HashFormat::Xxh64, "", "ef46db3751d8e999"},
        {HashFormat::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const auto& row : rows) {
        const auto digest = digestOf(row.format, bytesOf(row.input));
        const std::string text = digestText(row.format, digest);
        EXPECT_EQ(text, row.expected) << formatInfo(row.format).element << " of \"" << row.input << "\"";
        // Parsing must undo digestText. The ASSERT ends the test before an empty result could be
        // dereferenced.
        const auto back = parseDigest(row.format, text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, digest);
    }
}

TEST(DigestTest, MalformedTextsAreRefused) {
    struct Row {
        HashFormat format;
        std::string text;
    };
    // Most rows sit one step from a valid text: an xxh64 has 16 hex digits, and the rows try 0,
    // 15, 17, and 16 with a 'g' at the end; the MD5 row has 31 digits instead of 32.
    const std::vector<Row> rows{
        {HashFormat::Xxh64, ""},
        {HashFormat::Xxh64, "584b2ea1974f2b7"},
        {HashFormat::Xxh64, "584b2ea1974f2b7c0"},
        {HashFormat::Xxh64, "584b2ea1974f2b7g"},
        {HashFormat::Md5, "9db0fc9f30f5ee70041a7538809e285"},
        {HashFormat::C4, "c4"},
        {HashFormat::C4, "x456LycWwpMMS7VDZEKvYv2L1uJS6s4qAFnaJdnQiy5JVbBFZMA8aLDS6SPaJjLqxXH4qZdnbuktopMt9frtC2qL1R"},
        // '0' is not a base-58 digit.
        {HashFormat::C4, "c406LycWwpMMS7VDZEKvYv2L1uJS6s4qAFnaJdnQiy5JVbBFZMA8aLDS6SPaJjLqxXH4qZdnbuktopMt9frtC2qL1R"},
        // 88 of the highest digit is more than 512 bits.
        {HashFormat::C4, "c4" + std::string(88, 'z')},
    };
    for (const auto& row : rows) EXPECT_FALSE(parseDigest(row.format, row.text)) << row.text;
    EXPECT_TRUE(parseDigest(HashFormat::Xxh64, "584B2EA1974F2B7C")) << "hex is read in either case";
}

// One pass over a file gives what xxhsum and md5sum give, at sizes around the reader's 4 MiB blocks.
TEST(DigestTest, FileHashesEqualXxhsumAndMd5sum) {
    if (!haveTool("xxhsum") || !haveTool("md5sum")) GTEST_SKIP() << "xxhsum or md5sum is not installed (scripts/install-deps.sh)";
    const auto folder = scratchFolder("filehash");
    // With blocks of 4194304 bytes these sizes give no data at all, a short single block, a block
    // short by one byte, an exactly full one, and three full blocks followed by 7 bytes.
    const std::vector<std::size_t> sizes{0, 1, 4095, (4u << 20) - 1, 4u << 20, (12u << 20) + 7};
    unsigned seed = 1;
    for (std::size_t size : sizes) {
        const auto file = folder / ("f" + std::to_string(size) + ".bin");
        writeFile(file, randomBytes(size, seed++));
        std::uint64_t lastProgress = 0;
        // Progress is a running total that may repeat but not fall, and returning true lets the
        // hashing go on. The last value must be the full size; for the empty file the starting 0
        // already satisfies that.
        const auto digests = hashFile(file, {HashFormat::Xxh64, HashFormat::Md5}, [&](std::uint64_t done) {
            EXPECT_GE(done, lastProgress);
            lastProgress = done;
            return true;
        });
        EXPECT_EQ(digests.size, size);
        EXPECT_EQ(lastProgress, size);
        EXPECT_EQ(digestText(HashFormat::Xxh64, digests.digests.at(HashFormat::Xxh64)),
                  firstWord(run("xxhsum -H64 " + shellQuoted(file) + " 2>/dev/null")))
            << size;
        EXPECT_EQ(digestText(HashFormat::Md5, digests.digests.at(HashFormat::Md5)), firstWord(run("md5sum " + shellQuoted(file))))
            << size;
    }
}

TEST(DigestTest, FileHashingStopsWhenTold) {
    const auto folder = scratchFolder("filehash-cancel");
    const auto file = folder / "big.bin";
    writeFile(file, randomBytes(20u << 20, 7));
    int calls = 0;
    // The first call returns true and the second false. The count must then stay at 2, which shows
    // that no progress is reported after the refusal. At 20 MiB the file spans five blocks, so the
    // stop comes well before its end.
    EXPECT_THROW(hashFile(file, {HashFormat::Md5}, [&](std::uint64_t) { return ++calls < 2; }), Cancelled);
    EXPECT_EQ(calls, 2);
    try {
        hashFile(folder / "absent.bin", {HashFormat::Md5});
        FAIL() << "a missing file was hashed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("absent.bin"), std::string::npos) << e.what();
    }
    EXPECT_THROW(hashFile(folder, {HashFormat::Md5}), Error) << "a folder is not a file";
}

// A file in three formats starts a reader and two hashing threads. Each start the system refuses is an
// error naming the file and the reason; the threads started before it end, and the next call hashes.
TEST(DigestTest, ARefusedThreadStartIsAnErrorNamingTheFile) {
    if (!ThreadStartRefusal::available()) GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    const auto folder = scratchFolder("filehash-threads");
    const auto file = folder / "three.bin";
    const auto bytes = randomBytes((3u << 20) + 5, 11);
    writeFile(file, bytes);
    const std::vector<HashFormat> formats{HashFormat::Md5, HashFormat::C4, HashFormat::Xxh64};
    {
        // This run must succeed and fixes the number of thread starts at three, which the loop
        // below relies on when it picks the start to refuse. The block ends the counter's life
        // before the first refusal is set up.
        const ThreadStartRefusal counting(0);
        hashFile(file, formats);
        ASSERT_EQ(counting.starts(), 3);
    }
    // Refusing the third start leaves two threads already running that have to be ended; refusing
    // the first leaves none.
    for (int nth : {3, 2, 1}) {
        SCOPED_TRACE(nth);
        try {
            // Declared inside the try block, so it is destroyed before the handler runs and can't
            // affect the hashing after it.
            const ThreadStartRefusal refusal(nth);
            hashFile(file, formats);
            FAIL() << "hashed with a thread refused";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("three.bin"), std::string::npos) << e.what();
            // This is the C library's text for EAGAIN, the error pthread_create gives when
            // resources for a thread are lacking.
            EXPECT_NE(std::string(e.what()).find("Resource temporarily unavailable"), std::string::npos) << e.what();
        }
        // Comparing with digestOf over the same bytes shows that the failed call left nothing
        // behind that spoils a later result.
        const auto digests = hashFile(file, formats);
        EXPECT_EQ(digests.size, bytes.size());
        for (HashFormat format : formats)
            EXPECT_EQ(digests.digests.at(format), digestOf(format, bytesOf(bytes))) << formatInfo(format).element;
    }
}

} // namespace
