#pragma once
// Scratch folders, small files and outside tools for the hash-list tests.

#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace HashListTest {

namespace fs = std::filesystem;

inline fs::path scratchFolder(const std::string& name) {
    const char* dir = std::getenv("TEST_TMPDIR");
    const fs::path base = fs::path(dir ? dir : fs::temp_directory_path().string()) /
                          ("hashlist-" + std::to_string(::getpid()));
    const fs::path folder = base / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

inline void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xff);
    return bytes;
}

inline std::string shellQuoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Standard output of a shell command; the exit status in *status.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline bool haveTool(const std::string& tool) {
    int status = 0;
    run("command -v " + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

// The first whitespace-separated word of a tool's output (xxhsum and md5sum print the hash first).
inline std::string firstWord(const std::string& text) {
    const auto end = text.find_first_of(" \t\n");
    return text.substr(0, end);
}

// The published schemas: DALV_ASCMHL_SCHEMAS in the environment, else the data folder beside the repository.
inline fs::path schemaFolder() {
    const char* dir = std::getenv("DALV_ASCMHL_SCHEMAS");
    return fs::path(dir && *dir ? dir : BuildPaths::ascmhlSchemas());
}

} // namespace HashListTest
