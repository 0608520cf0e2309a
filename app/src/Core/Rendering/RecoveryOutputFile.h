#pragma once

#include <string>

// The file a recovery job writes: a hidden file in the output's folder (".<base>.XXXXXX.<suffix>", so
// a sink chosen by suffix still fits), created empty and exclusively, and published under the final
// name only by publish(), which never replaces anything standing there (a final name already taken is
// refused at construction). Removed unless published. While the object lives it holds an exclusive
// flock on the file it created, which tells RecoveryLeftovers that the job is alive.
// Throws DalvLib::ErrorValue FILE_IO_ERROR naming the path. One thread at a time.
class RecoveryOutputFile {
public:
    explicit RecoveryOutputFile(std::string finalPath);
    ~RecoveryOutputFile();
    RecoveryOutputFile(const RecoveryOutputFile&) = delete;
    RecoveryOutputFile& operator=(const RecoveryOutputFile&) = delete;

    const std::string& path() const { return mPath; }
    const std::string& finalPath() const { return mFinalPath; }
    void publish();
    // Publishes an aborted recovery's frames under the first free name of RecoveryOutputName::partialPath
    // and returns that path; never replaces anything.
    std::string publishPartial();

private:
    std::string mFinalPath;
    std::string mPath;
    int mLockFd = -1;
    bool mPublished = false;
};
