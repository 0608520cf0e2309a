#include "Core/Rendering/RecoveryOutputFile.h"

#include "Core/Rendering/RecoveryOutputName.h"

#include "DalvLib/ErrorValue.h"
#include "Utils/FileUtils.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

RecoveryOutputFile::RecoveryOutputFile(std::string finalPath) : mFinalPath(std::move(finalPath))
{
    const std::filesystem::path target(mFinalPath);
    const std::string stem = target.stem().string();
    const std::string suffix = target.extension().string();
    if (stem.empty() || stem == "." || stem == "..")
        DALV_THROW(FILE_IO_ERROR, "Not a file path: '" << mFinalPath << "'");
    // Nothing standing under the name is ever replaced; refused before anything is written.
    struct stat existing {};
    if (::lstat(mFinalPath.c_str(), &existing) == 0)
        DALV_THROW(FILE_IO_ERROR, "'" << mFinalPath << "' already exists; it is kept as it is");
    const std::string name = (target.parent_path() / ("." + stem + ".XXXXXX" + suffix)).string();
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        DALV_THROW(FILE_IO_ERROR, "Failed to create a file beside '" << mFinalPath << "': " << std::strerror(errno));
    mPath.assign(pattern.data());
    const int chmodError = fchmod(fd, 0644) != 0 ? errno : 0;
    if (chmodError != 0) {
        ::close(fd);
        ::unlink(mPath.c_str());
        DALV_THROW(FILE_IO_ERROR, "Failed to create a file beside '" << mFinalPath << "': " << std::strerror(chmodError));
    }
    // A file system without locks still writes: its leftovers are then taken as a live job's and kept.
    ::flock(fd, LOCK_EX | LOCK_NB);
    mLockFd = fd;
}

RecoveryOutputFile::~RecoveryOutputFile()
{
    if (!mPublished && !mPath.empty())
        ::unlink(mPath.c_str());
    if (mLockFd >= 0)
        ::close(mLockFd);
}

void RecoveryOutputFile::publish()
{
    if (mPublished)
        return;
    switch (FileUtils::publishNoReplace(mPath, mFinalPath)) {
    case FileUtils::Publish::Done:
        mPublished = true;
        return;
    case FileUtils::Publish::TargetExists:
        DALV_THROW(FILE_IO_ERROR, "'" << mFinalPath << "' appeared while the clip was recovered; it is kept as it is");
    case FileUtils::Publish::Unsupported:
    case FileUtils::Publish::Failed:
        break;
    }
    DALV_THROW(FILE_IO_ERROR, "Failed to name the recovered clip '" << mFinalPath << "': " << std::strerror(errno));
}

std::string RecoveryOutputFile::publishPartial()
{
    if (mPublished)
        DALV_THROW(INVALID_STATE, "'" << mFinalPath << "' is published already");
    const QString finalPath = QString::fromStdString(mFinalPath);
    for (int n = 1; n <= RecoveryOutputName::kMaxSuffix; ++n) {
        const std::string candidate = RecoveryOutputName::partialPath(finalPath, n).toStdString();
        switch (FileUtils::publishNoReplace(mPath, candidate)) {
        case FileUtils::Publish::Done:
            mPublished = true;
            return candidate;
        case FileUtils::Publish::TargetExists:
            continue;
        case FileUtils::Publish::Unsupported:
        case FileUtils::Publish::Failed:
            DALV_THROW(FILE_IO_ERROR, "Failed to name the partly recovered clip '" << candidate
                                                                                   << "': " << std::strerror(errno));
        }
    }
    DALV_THROW(FILE_IO_ERROR, "No free name for the partly recovered clip beside '" << mFinalPath << "'");
}
