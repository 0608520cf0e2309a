/*
 * Reads a whole small file into memory under a size limit, and writes one through a temporary file
 * that receives its final name as the last step. Both use plain POSIX calls, repeat those a signal
 * interrupted and continue after partial transfers. Failures leave as Error with the path and the
 * system's reason; UniqueFd closes the descriptor on those paths.
 */
#include "FileBytes.h"

#include "DalvHashList/Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace DalvHashList {

namespace {

std::string failure(const char* what, const std::filesystem::path& file, int error) {
    return std::string(what) + " \"" + file.string() + "\": " + std::strerror(error) + ".";
}

} // namespace

std::string readFileBytes(const std::filesystem::path& file, std::uint64_t maxBytes) {
    UniqueFd fd;
    fd.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd.fd < 0) throw Error(failure("Could not open", file, errno));
    struct stat info {};
    // Type and size are taken from the open descriptor, so they belong to the very file that is
    // read, even if the name is replaced meanwhile.
    if (::fstat(fd.fd, &info) != 0) throw Error(failure("Could not read the attributes of", file, errno));
    if (!S_ISREG(info.st_mode)) throw Error("\"" + file.string() + "\" is not a regular file.");
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        throw Error("\"" + file.string() + "\" is larger than a hash list may be (" + std::to_string(maxBytes >> 20) + " MiB).");
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Error(failure("Could not read", file, errno));
        if (got == 0) break; // shrank while being read: what is there is parsed
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes, bool replace) {
    // The temporary file lies in the target's own folder because neither rename nor link works
    // across file systems. mkostemp replaces the six X in place, so temp then holds the real name.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    UniqueFd fd;
    fd.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd.fd < 0) throw Error(failure("Could not write the hash list in", file.parent_path(), errno));
    // Always throws. The error number comes in as an argument, taken before unlink can change
    // errno.
    auto fail = [&](const char* what, int error) {
        ::unlink(temp.c_str());
        throw Error(failure(what, file, error));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd.fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) fail("Could not write", errno);
        done += static_cast<std::size_t>(put);
    }
    // mkostemp creates the file readable by its owner alone, hence the mode change. The sync comes
    // before the final name appears, so that name does not point at data still waiting to be
    // written.
    if (::fchmod(fd.fd, 0644) != 0 || ::fsync(fd.fd) != 0) fail("Could not write", errno);
    const int closed = ::close(fd.fd);
    // Cleared even if close failed, or the destructor would close the same number a second time.
    fd.fd = -1;
    if (closed != 0) fail("Could not write", errno);
    if (replace) {
        if (::rename(temp.c_str(), file.c_str()) != 0) fail("Could not write", errno);
    } else {
        // link refuses an existing name, so a generation is never overwritten.
        if (::link(temp.c_str(), file.c_str()) != 0) fail("Could not write", errno);
        ::unlink(temp.c_str());
    }
}

} // namespace DalvHashList
