#pragma once

#include <string>

namespace DalvLib::Output {

// A hidden file beside a final path ("." + name + random suffix, in the same folder), so that a file
// being written never appears under its final name. commit() renames it onto the final path, replacing
// a file there; a file not committed is removed when the object goes. Throws ErrorValue FILE_IO_ERROR
// when the file cannot be created or renamed, or when the final path names something other than a file
// (a device, a pipe, a folder). One thread at a time.
class PendingFile {
public:
    explicit PendingFile(std::string finalPath);
    // Does not look at the final path and does not throw for a file that cannot be created: path() is
    // then empty and error holds the errno (else 0).
    PendingFile(std::string finalPath, int& error);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;

    const std::string& path() const { return mPath; }
    const std::string& finalPath() const { return mFinalPath; }
    void commit();

private:
    // 0 or the errno of the failure.
    int create();

    std::string mFinalPath;
    std::string mPath;
    bool mCommitted = false;
};

} // namespace DalvLib::Output
