/*
 * Checks the library's SPIR-V modules, with both tests run once for each Module entry in the list
 * at the end. One test looks at the header words, then hands the binary to spirv-val as a file.
 * The other walks the instruction stream in memory and needs no external tool.
 */
#include "shaders/Shaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Module {
    const char* name;
    std::span<const std::uint32_t> (*code)();
    std::uint32_t executionModel; // 0 vertex, 4 fragment
};

class ShaderTest : public ::testing::TestWithParam<Module> { };

TEST_P(ShaderTest, IsAValidVulkanModule)
{
    const std::span<const std::uint32_t> code = GetParam().code();
    // The SPIR-V header takes five words, so a sixth means that instructions follow.
    ASSERT_GT(code.size(), 5u);
    EXPECT_EQ(code[0], 0x07230203u);
    EXPECT_EQ(code[1], 0x00010000u); // SPIR-V 1.0

    if (std::system("command -v spirv-val >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "spirv-val not installed (scripts/install-deps.sh installs spirv-tools)";
    }
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::filesystem::path dir = tmp != nullptr ? tmp : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / (std::string(GetParam().name) + ".spv");
    {
        // The inner scope closes the stream, so the file is complete on disk before spirv-val
        // opens it.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size_bytes()));
    }
    const std::string command = "spirv-val --target-env vulkan1.0 '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::remove(file);
}

TEST_P(ShaderTest, HasOneMainEntryPointOfItsStage)
{
    const std::span<const std::uint32_t> code = GetParam().code();
    int entryPoints = 0;
    for (std::size_t at = 5; at < code.size();) {
        // An instruction's first word holds its length in the high half and its opcode in the low
        // half: 0x0005000F is five words of opcode 15.
        const std::uint32_t words = code[at] >> 16;
        const std::uint32_t opcode = code[at] & 0xFFFF;
        // A length of zero would keep the loop on the same word for ever.
        ASSERT_GT(words, 0u);
        ASSERT_LE(at + words, code.size());
        if (opcode == 15) { // OpEntryPoint
            ++entryPoints;
            EXPECT_EQ(code[at + 1], GetParam().executionModel);
            // The name follows the execution model and the function id, hence offset 3; it is
            // nul-terminated and packed into words.
            EXPECT_STREQ(reinterpret_cast<const char*>(&code[at + 3]), "main");
        }
        at += words;
    }
    EXPECT_EQ(entryPoints, 1);
}

INSTANTIATE_TEST_SUITE_P(Modules, ShaderTest,
    ::testing::Values(Module{"QuadVertexShader", &UlvoVulkanLib::Shaders::QuadVertexShader, 0},
        Module{"RgbaFragmentShader", &UlvoVulkanLib::Shaders::RgbaFragmentShader, 4},
        Module{"MonoFragmentShader", &UlvoVulkanLib::Shaders::MonoFragmentShader, 4}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
