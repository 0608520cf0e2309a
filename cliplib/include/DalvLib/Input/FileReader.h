#pragma once

#include "DalvLib/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace DalvLib::Input {

// A read-only file with a stream-like face: seek, read, the byte count of the last read and a state that
// each operation replaces. Never buffers. Move-only; one thread at a time, except readAt, which touches
// neither the offset nor the state and may run on several threads at once.
class FileReader {
public:
    enum class State { Good = 0, EndOfFile = 1, Bad = 2 };

    FileReader();
    // Opens the path; never throws for a file that cannot be opened: test operator bool, ask lastError.
    explicit FileReader(std::string_view path);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // INVALID_STATE when a file is already open (that file stays open).
    void open(std::string_view path);
    void close();
    bool isOpen() const;
    std::string_view path() const;

    bool good() const;
    bool eof() const;
    explicit operator bool() const;

    // The size measured when the file was opened (0 when closed).
    std::int64_t size() const;
    // Bytes the last read transferred (0 after a failed read).
    std::int64_t gcount() const;
    // -1 when closed.
    std::int64_t tellg();

    // INVALID_STATE when closed. A seek clears EndOfFile.
    FileReader& seekg(std::int64_t offset, bool fromEnd);
    FileReader& seekg(std::int64_t offset);
    // Reads count bytes, or up to the end of the file (state EndOfFile); retries interrupted reads.
    // INVALID_STATE when closed.
    FileReader& read(void* buffer, std::size_t count);
    // Reads count bytes at offset, or up to the end of the file, without moving the offset; returns the
    // bytes read. INVALID_STATE when closed, FILE_IO_ERROR when the system read fails.
    std::size_t readAt(void* buffer, std::size_t count, std::int64_t offset) const;

    // Success unless the state is Bad; then FILE_IO_ERROR "FileReader '<path>': <system text>" of the
    // failure that set it.
    Result lastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Input
