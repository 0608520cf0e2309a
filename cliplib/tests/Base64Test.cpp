/*
 * Checks the Base64 encoder and decoder against fixed strings and against the coreutils tool. The
 * random test encodes the same bytes both ways, compares the texts and then decodes back to the
 * input.
 */
#include "DalvLib/Base64.h"
#include "DalvLib/ErrorValue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

using namespace DalvLib;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s)
{
    return {s.begin(), s.end()};
}

TEST(Base64, PaddingOfShortInputs)
{
    const std::uint8_t data[] = {'a', 'b', 'c'};
    EXPECT_EQ(base64Encode(data, 0), "");
    // One leftover byte gives two characters and two '='; two leftover bytes give three characters
    // and one '='.
    EXPECT_EQ(base64Encode(data, 1), "YQ==");
    EXPECT_EQ(base64Encode(data, 2), "YWI=");
    EXPECT_EQ(base64Encode(data, 3), "YWJj");
}

TEST(Base64, DecodeSkipsPaddingAndBreaks)
{
    EXPECT_TRUE(base64Decode("").empty());
    EXPECT_EQ(base64Decode("YQ=="), bytesOf("a"));
    // Four line breaks bring the length to 8, so the input still passes the multiple-of-4 check
    // that the five characters below fail.
    EXPECT_EQ(base64Decode("YWJj\n\n\n\n"), bytesOf("abc"));
    try {
        base64Decode("YWJjZ");
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_FORMAT);
        EXPECT_STREQ(e.message(), "Base64: Input data size is not a multiple of 4.");
    }
}

// coreutils base64 as the oracle, over random inputs of sizes 0 to 40 and a few larger ones.
TEST(Base64, EqualsCoreutilsOnRandomInputs)
{
    if (std::system("base64 --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "coreutils base64 not found";
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps test runs going on at the same time from sharing files.
    const std::string in = (dir / ("dalv_b64_in_" + std::to_string(::getpid()))).string();
    const std::string out = in + ".txt";
    // The fixed seed makes each run use the same bytes.
    std::mt19937 rng(7);
    // The sizes cover all three remainders modulo 3, for example 3, 4 and 5, and so each padding
    // form.
    for (std::size_t size : {0, 1, 2, 3, 4, 5, 17, 40, 1000, 4099}) {
        std::vector<std::uint8_t> data(size);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the command reads it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                  static_cast<std::streamsize>(size));
        // -w0 turns off line wrapping, which would otherwise put breaks into the expected text.
        ASSERT_EQ(std::system(("base64 -w0 '" + in + "' > '" + out + "'").c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::string text = base64Encode(data.data(), data.size());
        EXPECT_EQ(text, expected) << size;
        EXPECT_EQ(base64Decode(text), data) << size;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}

} // namespace
