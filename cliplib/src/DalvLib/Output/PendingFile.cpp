#include "Output/PendingFile.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace DalvLib::Output {

namespace {

std::string besideName(const std::string& finalPath)
{
    const std::filesystem::path target(finalPath);
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        DALV_THROW(INVALID_ARGUMENT, "Not a file path: '" << finalPath << "'");
    return (target.parent_path() / ("." + name + ".XXXXXX")).string();
}

} // namespace

PendingFile::PendingFile(std::string finalPath) : mFinalPath(std::move(finalPath))
{
    // Only a file is replaced: a renamed file would take the place of a device, a pipe or a folder.
    struct stat target {};
    if (::stat(mFinalPath.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
        DALV_THROW(FILE_IO_ERROR, "Failed to open file: '" << mFinalPath << "' is not a regular file");
    if (const int error = create(); error != 0)
        DALV_THROW(FILE_IO_ERROR, "Failed to open file: '" << mFinalPath << "': " << std::strerror(error));
}

PendingFile::PendingFile(std::string finalPath, int& error) : mFinalPath(std::move(finalPath))
{
    error = create();
}

int PendingFile::create()
{
    std::string name = besideName(mFinalPath);
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    // Created exclusively, so nothing that already stands under the name (a link) is followed.
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return errno;
    // mkstemp makes the file 0600; renamed, it keeps the bits of a file the writers open themselves.
    const int chmodError = fchmod(fd, static_cast<mode_t>(IoUtils::createdFileMode())) != 0 ? errno : 0;
    ::close(fd);
    if (chmodError != 0) {
        ::unlink(pattern.data());
        return chmodError;
    }
    mPath.assign(pattern.data());
    return 0;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : mFinalPath(std::move(other.mFinalPath)), mPath(std::move(other.mPath)), mCommitted(other.mCommitted)
{
    other.mCommitted = true;
}

PendingFile::~PendingFile()
{
    if (!mCommitted && !mPath.empty())
        ::unlink(mPath.c_str());
}

void PendingFile::commit()
{
    if (mCommitted)
        return;
    if (std::rename(mPath.c_str(), mFinalPath.c_str()) != 0)
        DALV_THROW(FILE_IO_ERROR, "Failed to write file '" << mFinalPath << "': " << std::strerror(errno));
    mCommitted = true;
}

} // namespace DalvLib::Output
