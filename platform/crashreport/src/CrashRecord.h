#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A crash record as the crash handler writes it: "key value" lines, then "maps" and the memory map
// to the end of the file.
class CrashRecord {
public:
    static constexpr std::size_t kMaxBytes = 4u * 1024u * 1024u;
    static constexpr std::size_t kMaxFrames = 128;

    // Nullopt for anything but a whole record.
    static std::optional<CrashRecord> parse(const std::string& bytes);

    int signal = 0;
    int code = 0;
    std::uint64_t address = 0;
    std::uint64_t thread = 0;
    std::int64_t time = 0;
    std::string release;
    std::vector<std::uint64_t> frames;
    std::string maps;
};
