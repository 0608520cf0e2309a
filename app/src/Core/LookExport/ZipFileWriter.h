#pragma once

#include "Utils/Result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// Writes one flat zip archive from named entries whose bytes are handed over in memory (libzip).
// Failures are kept as a status (result()) so that a run of entries is checked once; only misuse
// throws DalvQt::DalvQtErrorValue INVALID_STATE. Nothing reaches the disk before close(): the archive
// is written beside the path and renamed over it then. An archive without entries, one with a failure
// status, or one abandoned by discard() or destruction in a failed state leaves an earlier file at the
// path as it was. One thread at a time.
class ZipFileWriter {
public:
    ZipFileWriter();
    // Constructs and opens; check isOk() afterwards.
    explicit ZipFileWriter(std::string_view path);
    // Open with a success status: writes the archive; otherwise abandons it. Never throws.
    ~ZipFileWriter();
    ZipFileWriter(const ZipFileWriter&) = delete;
    ZipFileWriter& operator=(const ZipFileWriter&) = delete;

    // Creates missing parent folders. Throws INVALID_STATE when already open.
    void open(std::string_view path);
    // Starts an entry (UTF-8 name) after handing the pending one to libzip. A name that is empty or
    // holds a path element ("/", "\\", ".", "..") or a NUL is refused through the status: archives
    // here are flat. Throws INVALID_STATE when closed.
    ZipFileWriter& addEntry(std::string_view name);
    // Appends to the pending entry. Throws INVALID_STATE when closed or without an entry.
    ZipFileWriter& write(std::span<const std::uint8_t> data);
    // Takes the vector's buffer over when the entry is still empty (data is left empty).
    ZipFileWriter& write(std::vector<std::uint8_t>&& data);
    // Writes the archive; the status afterwards tells whether it was written.
    void close();
    // Abandons the archive and returns the writer to a closed, successful state.
    void discard();

    bool isOpen() const;
    bool isOk() const;
    DalvQt::Result result() const;
    std::string_view path() const;
    // Entries so far, the pending one included; 0 when closed or failed.
    std::int64_t entryCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
