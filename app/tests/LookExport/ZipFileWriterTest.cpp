/*
 * Checks ZipFileWriter by writing archives into scratch folders and reading back the archive, the
 * earlier file or the folder listing. A caller opens a path, names an entry with addEntry(),
 * appends its data with write(), and lets close() or the destructor put the archive in place. Two
 * kinds of trouble are kept apart: calls out of order throw a DalvQtErrorValue, while a bad path,
 * a refused entry name or a failed write is stored and read through result(). Several tests put an
 * earlier file at the path first, because a failed or empty archive must leave it as it was.
 */
#include "Core/LookExport/FileNameSanitizer.h"
#include "Core/LookExport/ZipFileWriter.h"

#include "LookExportTestSupport.h"
#include "Output/OutputTestSupport.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using namespace LookExportTesting;

namespace {

// The length comes from the string, so an embedded NUL would be kept and no terminator is added.
std::vector<std::uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A call that returns normally is reported as a failure. Just DalvQtErrorValue is caught, so
// another exception type leaves the helper and ends the test through the framework.
void expectInvalidState(const std::function<void()>& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "accepted; expected: " << message;
    } catch (const DalvQt::DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), DalvQt::ErrorCode::INVALID_STATE);
        EXPECT_EQ(std::string(e.message()), message);
    }
}

// Keeps the order of the entries, so a comparison with the result checks their order as well as
// their names.
std::vector<std::string> names(const std::vector<ZipEntry>& entries)
{
    std::vector<std::string> result;
    for (const ZipEntry& entry : entries)
        result.push_back(entry.name);
    return result;
}

} // namespace

TEST(ZipFileWriter, WritesEntriesInOrderWithTheirBytes)
{
    ScratchFolder folder;
    const QString path = folder.file("looks.zip");
    {
        // The writer has a block of its own so that its destructor has run too before the archive
        // is read; after close() it must not touch the written file.
        ZipFileWriter writer(path.toStdString());
        ASSERT_TRUE(writer.isOk()) << writer.result().message();
        std::vector<std::uint8_t> moved = bytes("moved whole");
        // Successive writes append to the entry added last: b.cube holds "first second" until the
        // second b.cube below takes its place.
        writer.addEntry("b.cube").write(bytes("first ")).write(bytes("second"));
        // An entry that never gets a write() must still be stored, with zero bytes.
        writer.addEntry("empty.cube");
        writer.addEntry("a.cube").write(std::move(moved)).write(bytes(" and copied"));
        // Passing an rvalue hands the buffer over, so the caller's vector is left empty and cannot
        // serve a second entry.
        EXPECT_TRUE(moved.empty());
        writer.addEntry("b.cube").write(bytes("later"));
        writer.close();
        EXPECT_TRUE(writer.isOk()) << writer.result().message();
        // Closing resets the path and the open state, while result() can still be read.
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(writer.path(), "");
    }
    const std::vector<ZipEntry> entries = readZip(path);
    // A later entry of the same name replaces the earlier one in its place.
    ASSERT_EQ(names(entries), (std::vector<std::string>{"b.cube", "empty.cube", "a.cube"}));
    EXPECT_EQ(entries[0].data, "later");
    EXPECT_EQ(entries[1].data, "");
    EXPECT_EQ(entries[2].data, "moved whole and copied");
    // A second reader, independent of readZip(), tests the archive's integrity where the tool is
    // installed.
    if (hasTool("unzip")) {
        EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(path.toStdString())).exitCode, 0);
    }
}

TEST(ZipFileWriter, OpenNeedsAFolderPartAndCreatesMissingFolders)
{
    // The constructor does not throw for a path without a folder part: the writer stays closed and
    // the reason waits in result().
    ZipFileWriter bare("looks.zip");
    EXPECT_FALSE(bare.isOpen());
    EXPECT_EQ(bare.result().code(), DalvQt::ErrorCode::IO_ERROR);
    EXPECT_STREQ(bare.result().message(), "File path is invalid: looks.zip");
    // Closing a writer whose open failed keeps the failure readable.
    bare.close();
    EXPECT_STREQ(bare.result().message(), "File path is invalid: looks.zip");

    ScratchFolder folder;
    // Neither "new" nor "deeper" exists yet, so a successful open means both levels were made.
    const QString path = folder.file("new/deeper/looks.zip");
    ZipFileWriter writer(path.toStdString());
    ASSERT_TRUE(writer.isOk()) << writer.result().message();
    EXPECT_EQ(writer.path(), path.toStdString());
    writer.addEntry("x").write(bytes("x"));
    // discard() drops the archive together with its entry but leaves the folders made on opening,
    // and it does not count as a failure.
    writer.discard();
    EXPECT_TRUE(QDir(folder.file("new/deeper")).exists());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(writer.isOk());
}

TEST(ZipFileWriter, NeverOpenedWriterClosesQuietly)
{
    // Unlike addEntry() or write(), close() on a writer that was never opened is no misuse.
    ZipFileWriter writer;
    writer.close();
    EXPECT_TRUE(writer.isOk());
    EXPECT_EQ(writer.entryCount(), 0);
}

TEST(ZipFileWriter, MisuseThrows)
{
    ScratchFolder folder;
    ZipFileWriter closed;
    expectInvalidState([&] { closed.addEntry("a"); }, "ZipFileWriter is not open.");
    expectInvalidState([&] { closed.write(bytes("a")); }, "ZipFileWriter is not open.");
    // An empty span is refused as well, so the check for an open writer may not be skipped when
    // there are no bytes to add.
    expectInvalidState([&] { closed.write(std::span<const std::uint8_t>()); }, "ZipFileWriter is not open.");

    ZipFileWriter writer(folder.fileUtf8("a.zip"));
    ASSERT_TRUE(writer.isOpen());
    // The refused second open must leave the first path in place, so that the archive already
    // begun is still written where it was meant to go.
    expectInvalidState([&] { writer.open(folder.fileUtf8("b.zip")); }, "ZipFileWriter is already open.");
    EXPECT_EQ(writer.path(), folder.fileUtf8("a.zip"));
    // This writer is open but has no entry for the bytes to go to, which gives a different message
    // from the closed one above.
    expectInvalidState(
        [&] { writer.write(bytes("a")); }, "ZipFileWriter::write() called without a preceding addEntry().");
}

TEST(ZipFileWriter, EntryCountIncludesThePendingEntry)
{
    ScratchFolder folder;
    ZipFileWriter writer(folder.fileUtf8("a.zip"));
    EXPECT_EQ(writer.entryCount(), 0);
    // Entry "two" is still the one a write() would append to. Counting finished entries alone
    // would give 1 here instead of 2.
    writer.addEntry("one").addEntry("two");
    EXPECT_EQ(writer.entryCount(), 2);
    writer.discard();
    EXPECT_EQ(writer.entryCount(), 0);
}

// Every archive here is flat: a name that would walk on extraction is refused, and the failure stays.
TEST(ZipFileWriter, RefusesEntryNamesWithAPathElement)
{
    // The last name passes its length of 3, since a std::string built from the literal alone would
    // stop at the NUL and become the acceptable "a".
    const std::vector<std::string> refused{"../../x", "a/b", "a\\b", "/abs", "..", ".", "", std::string("a\0b", 3)};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        const QString path = folder.file("looks.zip");
        writeFileBytes(path, "earlier archive");
        {
            ZipFileWriter writer(path.toStdString());
            writer.addEntry("fine").write(bytes("fine"));
            // The refusal comes at once and not at close(), and it takes the accepted entry "fine"
            // with it: the count below is 0.
            writer.addEntry(name);
            EXPECT_EQ(writer.result().code(), DalvQt::ErrorCode::INVALID_ARGUMENT);
            // The message is a C string: a NUL in the name ends it.
            const std::string expected = ("Zip entry name is not a plain file name: '" + name + "'.").c_str();
            // For the name with the NUL both texts end after 'a, without the closing quote and
            // full stop.
            EXPECT_EQ(std::string(writer.result().message()), expected);
            EXPECT_EQ(writer.entryCount(), 0);
            // Accepted without effect from here on.
            writer.write(bytes("ignored")).addEntry("later").write(bytes("ignored"));
            // Closing must neither clear the first failure nor put another message over it.
            writer.close();
            EXPECT_FALSE(writer.isOk());
            EXPECT_EQ(std::string(writer.result().message()), expected);
        }
        EXPECT_EQ(fileBytes(path), "earlier archive");
        // Nothing but the earlier file may remain, so a temporary file left beside it would show
        // up here.
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"looks.zip"});
    }
}

TEST(ZipFileWriter, NonAsciiNamesAreFlaggedUtf8)
{
    ScratchFolder folder;
    const QString path = folder.file("läuft.zip");
    // toStdString() encodes as UTF-8, so the non-ASCII letters take several bytes each in the name
    // handed to the writer.
    const std::string name = QStringLiteral("Ünïcødé 光.cube").toStdString();
    {
        // There is no close() here: the end of the block writes the archive before it is read.
        ZipFileWriter writer(path.toStdString());
        writer.addEntry(name).write(bytes("data"));
        writer.addEntry("plain.cube");
    }
    const std::vector<ZipEntry> entries = readZip(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, name);
    EXPECT_TRUE(entries[0].utf8Flag);
    // The flag is set per entry. A plain ASCII name has the same bytes in UTF-8 and goes without
    // it.
    EXPECT_FALSE(entries[1].utf8Flag);
    if (!hasTool("zipinfo"))
        GTEST_SKIP() << "zipinfo is not installed";
    // zipinfo prints no line for the flag; it shows the name decoded as UTF-8.
    const CommandResult info = runCommand("zipinfo -v " + shellQuoted(path.toStdString()));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // The two spaces and the line breaks make the name match a whole line, not a part of the path
    // or of other output.
    EXPECT_NE(info.output.find("\n  " + name + "\n"), std::string::npos) << info.output;
}

// Unpacked, an entry is a file as the application writes one elsewhere: 0666 less the umask, never
// writable by everyone, as zipinfo lists the stored attributes.
TEST(ZipFileWriter, EntriesAreStoredWithTheModeOfAFileTheProcessWrites)
{
    if (!hasTool("zipinfo"))
        GTEST_SKIP() << "zipinfo is not installed";
    struct Case {
        mode_t umask;
        const char* listed;
    };
    // The masks clear bits of 0666: 022 leaves 0644, 002 leaves 0664 and 077 leaves 0600.
    for (const Case& c : {Case{022, "-rw-r--r--"}, Case{002, "-rw-rw-r--"}, Case{077, "-rw-------"}}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        ScratchFolder folder;
        const QString path = folder.file("looks.zip");
        // The umask belongs to the whole process and must be put back for later tests. The checks
        // before that are EXPECT, as a failing ASSERT would return early and leave it changed.
        const mode_t previous = umask(c.umask);
        {
            ZipFileWriter writer(path.toStdString());
            writer.addEntry("a.cube").write(bytes("a"));
            writer.addEntry("b.cube").write(bytes("b"));
            writer.close();
            EXPECT_TRUE(writer.isOk()) << writer.result().message();
        }
        // Compares the expected text with a file made under the same umask, so it has to run
        // before the umask is put back.
        EXPECT_EQ(createdFileModeText(), c.listed);
        umask(previous);
        using Listed = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(zipinfoModes(path), (Listed{{"a.cube", c.listed}, {"b.cube", c.listed}}));
    }
}

TEST(ZipFileWriter, AnEmptyArchiveLeavesAnEarlierFile)
{
    ScratchFolder folder;
    const QString path = folder.file("looks.zip");
    writeFileBytes(path, "earlier archive");
    ZipFileWriter writer(path.toStdString());
    // With no entries, close() succeeds without writing, so the earlier file is neither replaced
    // nor removed.
    writer.close();
    EXPECT_TRUE(writer.isOk());
    EXPECT_EQ(fileBytes(path), "earlier archive");

    // Without an earlier file nothing appears.
    ZipFileWriter other(folder.fileUtf8("none.zip"));
    other.close();
    EXPECT_TRUE(other.isOk());
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"looks.zip"});
}

TEST(ZipFileWriter, DestructionWritesAnOkArchiveAndDropsAFailedOne)
{
    ScratchFolder folder;
    {
        ZipFileWriter writer(folder.fileUtf8("ok.zip"));
        // The entry is still pending when the block ends, and the destructor has to write it too.
        writer.addEntry("a").write(bytes("a"));
    }
    EXPECT_EQ(names(readZip(folder.file("ok.zip"))), std::vector<std::string>{"a"});
    writeFileBytes(folder.file("failed.zip"), "earlier archive");
    {
        ZipFileWriter writer(folder.fileUtf8("failed.zip"));
        // The second name fails the whole writer, so the destructor drops the good entry "a" along
        // with it.
        writer.addEntry("a").write(bytes("a")).addEntry("../a");
    }
    EXPECT_EQ(fileBytes(folder.file("failed.zip")), "earlier archive");
    // The listing is in name order, although ok.zip was made first.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"failed.zip", "ok.zip"}));
}

// The archive is written beside the path and renamed, so a failed write keeps the earlier file whole.
TEST(ZipFileWriter, AFailedWriteKeepsTheEarlierFile)
{
    ScratchFolder folder;
    const QString path = folder.file("looks.zip");
    const QByteArray earlier(64, 'e');
    writeFileBytes(path, earlier);
    ZipFileWriter writer(path.toStdString());
    ASSERT_TRUE(writer.isOk()) << writer.result().message();
    // Bytes that do not compress, so the archive outgrows the limit.
    std::vector<std::uint8_t> noise(256 * 1024);
    // A linear congruential generator with a fixed seed gives the same bytes on every run; the
    // unsigned overflow is its modulus.
    std::uint32_t state = 12345;
    for (std::uint8_t& b : noise) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods and would compress.
        b = static_cast<std::uint8_t>(state >> 24);
    }
    writer.addEntry("big.cube").write(std::move(noise));
    {
        // Reaching the size limit makes the write of the new archive fail for any user, root too.
        const DalvLib::Testing::FileSizeLimit limit(4096);
        // The failure shows only now, as 262144 bytes of noise meet a limit of 4096. The limit
        // object lives just for this call, so the checks below run without it.
        writer.close();
    }
    EXPECT_FALSE(writer.isOk());
    EXPECT_EQ(writer.result().code(), DalvQt::ErrorCode::IO_ERROR);
    // rfind() from position 0 tests the beginning alone; the rest of the message comes from the
    // zip library and is not compared.
    EXPECT_EQ(std::string(writer.result().message()).rfind("zip_close failed: ", 0), 0u) << writer.result().message();
    // A failed close() still ends the session, so the writer does not stay open for another try.
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(fileBytes(path), earlier);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"looks.zip"});
}

TEST(ZipFileWriter, AReadOnlyFolderKeepsTheEarlierFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders (the size-limit test covers the failed write)";
    ScratchFolder folder;
    const QString path = folder.file("looks.zip");
    writeFileBytes(path, "earlier archive");
    // Mode 0555 lets the folder be listed and entered but no file be made in it. It goes back to
    // 0755 once the writer is gone, so that the folder can be changed again.
    ASSERT_EQ(::chmod(folder.path().toLocal8Bit().constData(), 0555), 0);
    {
        ZipFileWriter writer(path.toStdString());
        writer.addEntry("a").write(bytes("a"));
        writer.close();
        // Just the outcome is checked, not whether opening or closing was the step that failed.
        EXPECT_FALSE(writer.isOk());
    }
    ::chmod(folder.path().toLocal8Bit().constData(), 0755);
    EXPECT_EQ(fileBytes(path), "earlier archive");
}

// Hostile names made safe by the one sanitiser give archives that unpack inside their folder.
TEST(ZipFileWriter, SanitisedHostileNamesStayInsideTheExtractionFolder)
{
    ScratchFolder folder;
    const QString path = folder.file("hostile.zip");
    const std::vector<QString> hostile{QStringLiteral("../../x"), QStringLiteral("a\\b"), QStringLiteral("/abs"),
        QStringLiteral(".."), QStringLiteral("."), QStringLiteral("..\\..\\y"), QStringLiteral("c\td\x01")};
    {
        ZipFileWriter writer(path.toStdString());
        for (const QString& name : hostile)
            writer.addEntry(FileNameSanitizer::safeFileName(name).toStdString()).write(bytes(name.toStdString()));
        writer.close();
        ASSERT_TRUE(writer.isOk()) << writer.result().message();
    }
    const std::vector<ZipEntry> entries = readZip(path);
    // An entry replaces an earlier one of the same name, so equal counts also show that the
    // sanitised names all differ.
    ASSERT_EQ(entries.size(), hostile.size());
    for (const ZipEntry& entry : entries) {
        EXPECT_EQ(entry.name.find_first_of("/\\"), std::string::npos) << entry.name;
        // front() needs a name that is not empty, which holds because the writer refuses empty
        // ones.
        EXPECT_NE(entry.name.front(), '.') << entry.name;
    }
    if (hasTool("unzip")) {
        EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(path.toStdString())).exitCode, 0);
    }
    // The target lies two levels down so that an escape would be seen: "../../x" unpacked in
    // deep/out would land beside hostile.zip, and "../x" beside "out".
    const QString out = folder.file("deep/out");
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(extractZip(path, out));
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"deep", "hostile.zip"}));
    EXPECT_EQ(folderEntries(folder.file("deep")), std::vector<std::string>{"out"});
    // As many files as names, so no entry overwrote another on unpacking.
    EXPECT_EQ(folderEntries(out).size(), hostile.size());
}
