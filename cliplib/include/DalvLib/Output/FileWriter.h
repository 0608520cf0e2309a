#pragma once

#include "DalvLib/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace DalvLib::Output {

// A positional writer over one file descriptor. Misuse (writing or seeking while closed, opening twice)
// throws INVALID_STATE; input/output failures only clear the good flag, which each operation sets from
// its own outcome. status() turns a failure into FILE_IO_ERROR. No lock of its own.
class FileWriter {
public:
    FileWriter();
    // Opens the path; a failed open does not throw (test good()).
    explicit FileWriter(std::string_view path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Write-only, created or truncated, mode 0644.
    FileWriter& open(std::string_view path);
    bool isOpen() const;
    bool good() const;
    // -1 while closed.
    std::int64_t tellp();
    FileWriter& seekp(std::uint64_t offset, bool fromEnd = false);
    // Writes all bytes at the current offset, continuing after short and interrupted write calls; stops at
    // the first failing one.
    FileWriter& write(const void* data, std::size_t size);
    void close();
    // SUCCESS when good, else FILE_IO_ERROR with the path and the current errno text.
    Result status() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Output
