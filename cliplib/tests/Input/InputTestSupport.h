#pragma once

#include "DalvLib/ErrorValue.h"
#include "QrvFrameWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace DalvLib::Testing {

// A folder of its own below the test temporary folder, removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name = "input")
    {
        std::random_device rd;
        mPath = std::filesystem::path(testing::TempDir()) / ("dalv_" + name + "_" + std::to_string(rd()));
        std::filesystem::create_directories(mPath);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

// The whole file in one read (a character at a time takes seconds for a clip in the sanitizer build); empty
// when it cannot be read.
inline std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Changes the bytes of a file in place.
inline void patchFile(const std::string& path, const std::function<void(std::vector<std::uint8_t>&)>& change)
{
    std::vector<std::uint8_t> bytes = readFile(path);
    change(bytes);
    writeFile(path, bytes);
}

inline void setLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Runs f and returns the ErrorValue it throws; a test failure when it throws nothing.
template <typename F>
ErrorValue errorOf(F&& f)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        return e;
    }
    ADD_FAILURE() << "no ErrorValue thrown";
    return ErrorValue(ResultCode::SUCCESS, "", "", 0);
}

#define EXPECT_DALV_ERROR(statement, expectedCode, expectedText)                                  \
    do {                                                                                          \
        const ::DalvLib::ErrorValue e_ = ::DalvLib::Testing::errorOf([&] { statement; });         \
        EXPECT_EQ(e_.code(), ::DalvLib::ResultCode::expectedCode) << e_.message();                \
        EXPECT_EQ(std::string(e_.message()), std::string(expectedText));                          \
    } while (false)

} // namespace DalvLib::Testing
