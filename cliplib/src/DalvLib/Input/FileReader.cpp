/*
 * Reads a file through a POSIX descriptor with a stream-like state: good, end of file or failed.
 * System errors in open, seekg and read are not thrown but kept as state, to be checked with good
 * or the bool conversion and explained by lastError; reading or seeking without an open file
 * throws. read moves the file position, while readAt takes its own offset, changes neither
 * position nor state and throws on failure. A moved-from reader has no Impl, answers queries with
 * neutral values and can be opened again.
 */
#include "DalvLib/Input/FileReader.h"

#include "DalvLib/ErrorValue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace DalvLib::Input {

namespace {

// Linux moves at most this many bytes in one read.
constexpr std::size_t kMaxChunk = 0x7ffff000;

std::string systemText(int error)
{
    char buffer[256];
    // The GNU variant returns a pointer that may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

} // namespace

struct FileReader::Impl {
    std::string path;
    std::int64_t size = 0;
    std::int64_t gcount = 0;
    int descriptor = -1;
    State state = State::Good;
    int error = 0; // errno of the failure that set Bad

    // Must directly follow the failed call, before anything else can change errno.
    void fail()
    {
        error = errno;
        state = State::Bad;
    }
};

FileReader::FileReader() : mImpl(std::make_unique<Impl>()) {}

FileReader::FileReader(std::string_view path) : FileReader()
{
    open(path);
}

FileReader::FileReader(FileReader&& other) noexcept : mImpl(std::move(other.mImpl)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept
{
    // Without this check an assignment to itself would close the file.
    if (this != &other) {
        close();
        mImpl = std::move(other.mImpl);
    }
    return *this;
}

FileReader::~FileReader()
{
    if (mImpl)
        close();
}

void FileReader::open(std::string_view path)
{
    if (!mImpl)
        mImpl = std::make_unique<Impl>();
    Impl& d = *mImpl;
    if (d.descriptor >= 0)
        DALV_THROW(INVALID_STATE, "FileReader is already open with '" << d.path << "'.");
    d.path = std::string(path);
    const std::filesystem::path native(d.path);
    d.descriptor = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (d.descriptor < 0) {
        d.fail();
        return;
    }
    // The end position is the size; the second seek goes back so that the first read starts at 0.
    const off_t end = ::lseek(d.descriptor, 0, SEEK_END);
    if (end < 0) {
        d.fail();
        return;
    }
    d.size = end;
    if (::lseek(d.descriptor, 0, SEEK_SET) < 0)
        d.fail();
    else
        d.state = State::Good;
}

void FileReader::close()
{
    if (!mImpl)
        return;
    Impl& d = *mImpl;
    d.size = 0;
    // Reset before closing, so that a failed close can still leave Bad. The path is kept for
    // messages.
    d.state = State::Good;
    if (d.descriptor >= 0) {
        if (::close(d.descriptor) != 0)
            d.fail();
        // Cleared even if close failed: Linux has released the number by then, and closing it
        // again could hit another file.
        d.descriptor = -1;
    }
}

bool FileReader::isOpen() const
{
    return mImpl && mImpl->descriptor >= 0;
}

std::string_view FileReader::path() const
{
    return mImpl ? std::string_view(mImpl->path) : std::string_view();
}

bool FileReader::good() const
{
    return !mImpl || mImpl->state == State::Good;
}

bool FileReader::eof() const
{
    return mImpl && mImpl->state == State::EndOfFile;
}

FileReader::operator bool() const
{
    // Unlike good, this stays true at the end of the file, so a short read does not count as a
    // failure.
    return !mImpl || mImpl->state != State::Bad;
}

std::int64_t FileReader::size() const
{
    return mImpl ? mImpl->size : 0;
}

std::int64_t FileReader::gcount() const
{
    return mImpl ? mImpl->gcount : 0;
}

// Success also clears an earlier end-of-file or failed state, as seekg does.
std::int64_t FileReader::tellg()
{
    if (!isOpen())
        return -1;
    const off_t at = ::lseek(mImpl->descriptor, 0, SEEK_CUR);
    if (at < 0)
        mImpl->fail();
    else
        mImpl->state = State::Good;
    return at;
}

FileReader& FileReader::seekg(std::int64_t offset, bool fromEnd)
{
    // After a failed open the state is still Bad, so lastError adds the reason to the message.
    if (!isOpen())
        DALV_THROW(INVALID_STATE, "Can't seekg, file not open. " << lastError().message());
    if (::lseek(mImpl->descriptor, offset, fromEnd ? SEEK_END : SEEK_SET) < 0)
        mImpl->fail();
    else
        mImpl->state = State::Good;
    return *this;
}

FileReader& FileReader::seekg(std::int64_t offset)
{
    return seekg(offset, false);
}

FileReader& FileReader::read(void* buffer, std::size_t count)
{
    if (!isOpen())
        DALV_THROW(INVALID_STATE, "Can't read, file not open. " << lastError().message());
    Impl& d = *mImpl;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // One call may return less than asked, so the loop runs until count bytes or the end of
        // the file. A request for 3221225472 bytes takes at least two calls, for 2147479552 and
        // 1073745920 bytes.
        const ssize_t n = ::read(d.descriptor, out + done, std::min(count - done, kMaxChunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            d.fail();
            // Zero even if earlier rounds have already stored bytes in the buffer.
            d.gcount = 0;
            return *this;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    d.gcount = static_cast<std::int64_t>(done);
    d.state = done < count ? State::EndOfFile : State::Good;
    return *this;
}

std::size_t FileReader::readAt(void* buffer, std::size_t count, std::int64_t offset) const
{
    if (!isOpen())
        DALV_THROW(INVALID_STATE, "Can't read, file not open. " << lastError().message());
    if (offset < 0)
        DALV_THROW(INVALID_ARGUMENT, "FileReader '" << mImpl->path << "': read at negative offset " << offset);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // A position beyond the range of int64 counts as the end of the file.
        std::int64_t at = 0;
        if (__builtin_add_overflow(offset, static_cast<std::int64_t>(done), &at))
            break;
        const ssize_t n = ::pread(mImpl->descriptor, out + done, std::min(count - done, kMaxChunk), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because building the message may change errno.
            const int error = errno;
            DALV_THROW(FILE_IO_ERROR, "FileReader '" << mImpl->path << "': " << systemText(error));
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result FileReader::lastError() const
{
    if (!mImpl || mImpl->state != State::Bad)
        return Result(ResultCode::SUCCESS, "", "", 0);
    return Result(ResultCode::FILE_IO_ERROR, "FileReader '" + mImpl->path + "': " + systemText(mImpl->error), __FILE__,
                  __LINE__);
}

} // namespace DalvLib::Input
