#include "DalvLib/ErrorValue.h"
#include "DalvLib/Output/FileWriter.h"
#include "Input/InputTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using DalvLib::ErrorValue;
using DalvLib::ResultCode;
using DalvLib::Output::FileWriter;
using DalvLib::Testing::ScratchDir;

TEST(FileWriter, AMissingFolderLeavesItClosedWithTheSystemText)
{
    ScratchDir dir("filewriter");
    const std::string path = dir / "missing/clip.mxf";
    FileWriter w(path);
    EXPECT_FALSE(w.isOpen());
    EXPECT_FALSE(w.good());
    const DalvLib::Result r = w.status();
    EXPECT_EQ(r.code(), ResultCode::FILE_IO_ERROR);
    EXPECT_EQ(std::string(r.message()), "FileWriter '" + path + "': " + std::strerror(ENOENT));
}

TEST(FileWriter, OpeningTruncatesAndASecondOpenNamesTheFirstFile)
{
    ScratchDir dir("filewriter");
    const std::string first = dir / "a.bin";
    DalvLib::Testing::writeFile(first, std::vector<std::uint8_t>(50, 7));
    FileWriter w;
    w.open(first);
    ASSERT_TRUE(w.good());
    EXPECT_EQ(std::filesystem::file_size(first), 0u);
    try {
        w.open(dir / "b.bin");
        FAIL() << "second open accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
        EXPECT_EQ(std::string(e.message()), "FileWriter is already open with '" + first + "'.");
    }
    EXPECT_TRUE(w.isOpen());
    EXPECT_FALSE(std::filesystem::exists(dir / "b.bin"));
}

TEST(FileWriter, MisuseWhileClosedThrows)
{
    FileWriter w;
    const std::uint8_t byte = 1;
    try {
        w.write(&byte, 1);
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
        EXPECT_EQ(std::string(e.message()), "Can't write, file not open. ");
    }
    try {
        w.seekp(3);
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(std::string(e.message()), "Can't seekp, file not open. ");
    }
    EXPECT_EQ(w.tellp(), -1);
    w.close();
    EXPECT_TRUE(w.good());
}

TEST(FileWriter, SeekingPastTheEndLeavesZerosAndTellGivesTheLength)
{
    ScratchDir dir("filewriter");
    const std::string path = dir / "seek.bin";
    FileWriter w(path);
    w.seekp(100);
    ASSERT_TRUE(w.good());
    const std::uint8_t four[4] = {1, 2, 3, 4};
    w.write(four, 4);
    ASSERT_TRUE(w.good());
    w.seekp(0, true);
    EXPECT_EQ(w.tellp(), 104);
    w.close();
    ASSERT_TRUE(w.good());
    const auto bytes = DalvLib::Testing::readFile(path);
    ASSERT_EQ(bytes.size(), 104u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100), std::vector<std::uint8_t>(100, 0));
    EXPECT_EQ(bytes[100], 1);
    EXPECT_EQ(bytes[103], 4);
    // The same object opens again after close.
    w.open(path);
    EXPECT_TRUE(w.isOpen());
}

TEST(FileWriter, AFullDeviceGivesFileIoErrorAndASeekClearsIt)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    FileWriter w("/dev/full");
    ASSERT_TRUE(w.good());
    const std::vector<std::uint8_t> bytes(4096, 9);
    w.write(bytes.data(), bytes.size());
    EXPECT_FALSE(w.good());
    const DalvLib::Result r = w.status();
    EXPECT_EQ(r.code(), ResultCode::FILE_IO_ERROR);
    EXPECT_EQ(std::string(r.message()), std::string("FileWriter '/dev/full': ") + std::strerror(ENOSPC));
    w.seekp(0);
    EXPECT_TRUE(w.good());
    EXPECT_TRUE(w.status().isSuccess());
}

void ignoreSignal(int) {}

// A slow reader on a FIFO and a stream of signals without SA_RESTART: the writer's system calls come back
// short or with EINTR, and every byte still arrives in order.
TEST(FileWriter, ShortAndInterruptedWritesAreContinued)
{
    ScratchDir dir("filewriter");
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::vector<std::uint8_t> bytes(1u << 21);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::vector<std::uint8_t> received;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            received.insert(received.end(), chunk, chunk + n);
        }
        ::close(fd);
    });

    bool good = false;
    {
        FileWriter w(fifo);
        EXPECT_TRUE(w.good());
        std::atomic<bool> writing{true};
        const pthread_t writerThread = ::pthread_self();
        std::thread signaller([&] {
            while (writing.load()) {
                ::pthread_kill(writerThread, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        w.write(bytes.data(), bytes.size());
        good = w.good();
        writing.store(false);
        signaller.join();
        w.close();
    }
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(good);
    EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

} // namespace
