/*
 * Reads a whole file into memory under a size limit, and renames a file without overwriting
 * another. Reading reports trouble by throwing, publishing by its return value.
 */
#include "Utils/FileUtils.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/FileReader.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace FileUtils {

std::vector<std::uint8_t> readFileBytes(std::string_view path)
{
    DalvLib::Input::FileReader reader(path);
    if (const DalvLib::Result status = reader.lastError(); !status.isSuccess())
        throw DalvLib::ErrorValue(status);
    if (!reader.isOpen())
        DALV_THROW(FILE_IO_ERROR, "Could not open '" << path << "'.");
    const std::int64_t size = reader.size();
    // The negative test comes first, so the cast only sees real sizes. Exactly 268435456 bytes
    // still passes.
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxReadFileBytes)
        DALV_THROW(FILE_IO_ERROR, "'" << path << "' is too large to read: " << size << " bytes (at most "
                                      << kMaxReadFileBytes << ").");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    if (!bytes.empty())
        reader.read(bytes.data(), bytes.size());
    if (const DalvLib::Result status = reader.lastError(); !status.isSuccess())
        throw DalvLib::ErrorValue(status);
    // The buffer was zero-filled to the announced size, so a short read, say 900 of 1000 bytes,
    // must throw or its last 100 bytes would pass as file content.
    if (reader.gcount() != size)
        DALV_THROW(FILE_IO_ERROR, "'" << path << "' changed while it was read: " << reader.gcount() << " of "
                                      << size << " bytes.");
    return bytes;
}

Publish publishNoReplace(const std::string& from, const std::string& to)
{
    // The kernel checks the target and renames in one step, so no other process can create the
    // target in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Publish::Done;
    if (errno == EEXIST)
        return Publish::TargetExists;
    // Only EINVAL and ENOSYS go on to the hard link. EXDEV ends here because a link cannot cross
    // file systems either; for other errors errno is left as the rename set it.
    if (errno != EINVAL && errno != ENOSYS)
        return errno == EXDEV ? Publish::Unsupported : Publish::Failed;
    // No RENAME_NOREPLACE on this file system: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Publish::Done;
    }
    if (errno == EEXIST)
        return Publish::TargetExists;
    return Publish::Unsupported;
}

} // namespace FileUtils
