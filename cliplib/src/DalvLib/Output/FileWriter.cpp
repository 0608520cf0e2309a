#include "DalvLib/Output/FileWriter.h"

#include "DalvLib/ErrorValue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace DalvLib::Output {

namespace {

// Large frames go to the page cache in pieces of this size: one write call of many megabytes makes the
// kernel look for folios as large, which costs far more than the copy when memory is fragmented.
constexpr std::size_t kMaxWrite = std::size_t{1} << 20;

} // namespace

struct FileWriter::Impl {
    std::string path;
    int fd = -1;
    bool good = true;
};

FileWriter::FileWriter() : mImpl(std::make_unique<Impl>()) {}

FileWriter::FileWriter(std::string_view path) : FileWriter() { open(path); }

FileWriter::~FileWriter() { close(); }

FileWriter& FileWriter::open(std::string_view path)
{
    if (mImpl->fd >= 0)
        DALV_THROW(INVALID_STATE, "FileWriter is already open with '" << mImpl->path << "'.");
    mImpl->path = std::string(path);
    // The native file-system path is the UTF-8 text itself.
    mImpl->fd = ::open(mImpl->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    mImpl->good = mImpl->fd >= 0;
    return *this;
}

bool FileWriter::isOpen() const { return mImpl->fd >= 0; }

bool FileWriter::good() const { return mImpl->good; }

std::int64_t FileWriter::tellp()
{
    if (mImpl->fd < 0)
        return -1;
    const off_t at = ::lseek(mImpl->fd, 0, SEEK_CUR);
    mImpl->good = at >= 0;
    return at;
}

FileWriter& FileWriter::seekp(std::uint64_t offset, bool fromEnd)
{
    if (mImpl->fd < 0)
        DALV_THROW(INVALID_STATE, "Can't seekp, file not open. " << status().message());
    // From the end the offset is a two's-complement distance back from the end.
    const off_t at = ::lseek(mImpl->fd, static_cast<off_t>(offset), fromEnd ? SEEK_END : SEEK_SET);
    mImpl->good = at >= 0;
    return *this;
}

FileWriter& FileWriter::write(const void* data, std::size_t size)
{
    if (mImpl->fd < 0)
        DALV_THROW(INVALID_STATE, "Can't write, file not open. " << status().message());
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(mImpl->fd, bytes + done, std::min(size - done, kMaxWrite));
        // A signal that arrives before any byte is written interrupts the call: write the rest again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            mImpl->good = false;
            return *this;
        }
        done += static_cast<std::size_t>(n);
    }
    mImpl->good = true;
    return *this;
}

void FileWriter::close()
{
    mImpl->good = true;
    if (mImpl->fd >= 0) {
        if (::close(mImpl->fd) != 0)
            mImpl->good = false;
        mImpl->fd = -1;
    }
}

Result FileWriter::status() const
{
    if (mImpl->good)
        return Result(ResultCode::SUCCESS, "", __FILE__, __LINE__);
    return Result(ResultCode::FILE_IO_ERROR, "FileWriter '" + mImpl->path + "': " + std::strerror(errno), __FILE__,
                  __LINE__);
}

} // namespace DalvLib::Output
