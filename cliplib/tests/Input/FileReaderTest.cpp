/*
 * Exercises FileReader on real files: the position and end-of-file state of sequential reads, the
 * errors of readers that are closed or failed to open, and reads at explicit offsets. Where a test
 * needs content it mostly uses a 100-byte file in which each byte equals its own offset, so a
 * value that was read also tells where it came from. The ScratchDir is declared before the reader,
 * so the reader is destroyed first and the folder is removed afterwards.
 */
#include "DalvLib/Input/FileReader.h"
#include "InputTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;

namespace {

std::string hundredBytes(const ScratchDir& dir)
{
    std::vector<std::uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    const std::string path = dir / "hundred.bin";
    writeFile(path, bytes);
    return path;
}

TEST(FileReader, ShortReadAtTheEndThenASeekClearsEndOfFile)
{
    ScratchDir dir;
    FileReader reader(hundredBytes(dir));
    ASSERT_TRUE(reader.good());
    EXPECT_EQ(reader.size(), 100);
    std::uint8_t buffer[100] = {};
    // Only 40 bytes lie behind offset 60, so the request for 100 comes back short with the values
    // 60 to 99. That sets eof() but leaves the reader true as a bool.
    reader.seekg(60).read(buffer, 100);
    EXPECT_EQ(reader.gcount(), 40);
    EXPECT_TRUE(reader.eof());
    EXPECT_TRUE(static_cast<bool>(reader));
    EXPECT_EQ(buffer[0], 60);
    EXPECT_EQ(buffer[39], 99);
    reader.seekg(10);
    EXPECT_FALSE(reader.eof());
    reader.read(buffer, 20);
    EXPECT_TRUE(reader.good());
    EXPECT_EQ(reader.gcount(), 20);
    EXPECT_EQ(reader.tellg(), 30);
    // With true as second argument the offset counts from the end: 100 - 5 = 95.
    reader.seekg(-5, true);
    EXPECT_EQ(reader.tellg(), 95);
}

TEST(FileReader, AMissingFileDoesNotThrowAndExplainsItself)
{
    ScratchDir dir;
    const std::string path = dir / "absent.bin";
    FileReader reader(path);
    EXPECT_FALSE(static_cast<bool>(reader));
    EXPECT_FALSE(reader.isOpen());
    const Result error = reader.lastError();
    EXPECT_EQ(error.code(), ResultCode::FILE_IO_ERROR);
    EXPECT_EQ(std::string(error.message()), "FileReader '" + path + "': No such file or directory");
    EXPECT_EQ(reader.tellg(), -1);
}

TEST(FileReader, ClosedReadersRefuseSeeksAndReads)
{
    FileReader reader;
    EXPECT_TRUE(reader.lastError().isSuccess());
    std::uint8_t b = 0;
    EXPECT_DALV_ERROR(reader.seekg(0), INVALID_STATE, "Can't seekg, file not open. ");
    EXPECT_DALV_ERROR(reader.read(&b, 1), INVALID_STATE, "Can't read, file not open. ");
    EXPECT_DALV_ERROR(reader.readAt(&b, 1, 0), INVALID_STATE, "Can't read, file not open. ");
    EXPECT_EQ(reader.size(), 0);
}

TEST(FileReader, ASecondOpenIsRefusedAndKeepsTheFirstFile)
{
    ScratchDir dir;
    const std::string path = hundredBytes(dir);
    FileReader reader(path);
    // "other" does not exist, yet the error is about the open state, so that check comes before
    // any attempt on the new path.
    EXPECT_DALV_ERROR(reader.open(dir / "other"), INVALID_STATE, "FileReader is already open with '" + path + "'.");
    EXPECT_EQ(reader.path(), path);
    std::uint8_t b = 0;
    reader.seekg(7).read(&b, 1);
    EXPECT_EQ(b, 7);
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.size(), 0);
}

TEST(FileReader, SizeIsMeasuredAtOpening)
{
    ScratchDir dir;
    const std::string path = hundredBytes(dir);
    FileReader reader(path);
    // The temporary stream closes at the end of the statement, so ten more bytes are on disk
    // before size() is asked again.
    std::ofstream(path, std::ios::app) << "more bytes";
    EXPECT_EQ(reader.size(), 100);
    FileReader moved(std::move(reader));
    EXPECT_EQ(moved.size(), 100);
    EXPECT_FALSE(reader.isOpen());
}

TEST(FileReader, ReadAtBeyondFourGibibytesLeavesTheOffsetAlone)
{
    ScratchDir dir;
    const std::string path = dir / "sparse.bin";
    // An offset cut to 32 bits would land at 12345, inside the hole of zeros, and "MARK" would not
    // be found.
    const std::int64_t at = (std::int64_t{1} << 32) + 12345;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, at + 4096), 0);
        ASSERT_EQ(::pwrite(fd, "MARK", 4, at), 4);
        ::close(fd);
    }
    FileReader reader(path);
    ASSERT_TRUE(reader.good());
    EXPECT_EQ(reader.size(), at + 4096);
    reader.seekg(3);
    char text[4] = {};
    EXPECT_EQ(reader.readAt(text, 4, at), 4u);
    EXPECT_EQ(std::string(text, 4), "MARK");
    EXPECT_EQ(reader.tellg(), 3);
    char tail[16];
    // The file ends at at + 4096, so 6 of the 16 bytes exist here; wholly past the end the result
    // is 0 and not an error.
    EXPECT_EQ(reader.readAt(tail, sizeof tail, at + 4090), 6u); // up to the end of the file
    EXPECT_EQ(reader.readAt(tail, sizeof tail, at + 8192), 0u);
}

} // namespace
