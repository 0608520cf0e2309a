/*
 * Compares data compiled into the application's Qt resources with the files it was generated from,
 * and runs the look parsers over it. The fixture starts the application and registers the
 * resources before each test body, so resource paths resolve there. The picture tests reuse that
 * fixture and run once per listed picture. The last test goes through a folder on disk instead,
 * and checks both which looks lie in it and how they parse.
 */
#include "TestHome.h"
#include "BuildPaths.h"

#include "Core/EmbeddedResources.h"
#include "Utils/AppPaths.h"

#include "DalvLib/Look/LookFiles.h"

#include <QDir>
#include <QFile>
#include <QResource>

#include <gtest/gtest.h>

#include <variant>

namespace {

using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::Lut3d;

// A file that cannot be opened gives an empty array, so a comparison with a filled resource fails
// there instead of stopping the test.
QByteArray generated(const QString& name)
{
    QFile file(QString::fromUtf8(BuildPaths::lookAssetsDir()) + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class EmbeddedResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        registerEmbeddedResources();
    }
};

TEST_F(EmbeddedResourcesTest, UnityCubeReadsAsTheGeneratedIdentity)
{
    QFile cube(QStringLiteral(":/luts/unity_33.cube"));
    ASSERT_TRUE(cube.open(QIODevice::ReadOnly));
    const QByteArray text = cube.readAll();
    // The header line takes 15 bytes and each of the 35937 entries 33, so 15 + 35937 * 33 =
    // 1185936. A change of line ending or number of decimals shows up here first.
    EXPECT_EQ(text.size(), 1185936);
    EXPECT_EQ(text, generated(QStringLiteral("unity_33.cube")));
    EXPECT_TRUE(text.startsWith("LUT_3D_SIZE 33\n0.00000000 0.00000000 0.00000000\n"));
    EXPECT_TRUE(text.endsWith("\n1.00000000 1.00000000 1.00000000\n"));

    const auto look = DalvLib::Look::parseCubeLook(text.constData(), static_cast<std::size_t>(text.size()),
        ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4());
    // front() on an empty list is undefined, so this check has to end the test before the next
    // line.
    ASSERT_FALSE(look.operators.empty());
    const Lut3d& lut = std::get<Lut3d>(look.operators.front());
    ASSERT_EQ(lut.meshPoints, 33u);
    // The first channel runs fastest: i = 34 gives the indices 1, 1, 0 and so the expected values
    // 1/32, 1/32 and 0. The tolerance is half a step of a 16-bit value.
    for (std::uint32_t i = 0; i < 33 * 33 * 33; ++i) {
        const std::uint32_t index[3] = {i % 33, i / 33 % 33, i / (33 * 33)};
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(lut.data[i * 3 + c] / double(lut.scalingFactor), index[c] / 32.0, 0.5 / 65535) << i;
        }
    }
}

struct ExamplePicture {
    const char* name;
    int width;
    int height;
};

class ExamplePictureTest : public EmbeddedResourcesTest, public ::testing::WithParamInterface<ExamplePicture> { };

// Stored as they are, so the bytes can be served from the resource in place.
TEST_P(ExamplePictureTest, IsStoredUncompressedWithTheGeneratedPixels)
{
    const ExamplePicture& picture = GetParam();
    const QString name = QString::fromLatin1(picture.name) + QStringLiteral(".rgbf");
    const QResource resource(QStringLiteral(":/images/") + name);
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    // Each pixel takes 12 bytes: 384 x 267 gives 1230336. The cast comes first so that the whole
    // product is worked out in 64 bits.
    ASSERT_EQ(resource.size(), qint64(picture.width) * picture.height * 12);
    ASSERT_NE(resource.data(), nullptr);
    // fromRawData wraps the resource's memory without copying it, so the resource object has to
    // outlive the comparison.
    EXPECT_EQ(
        QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size()), generated(name));
}

// The last argument names each case after its picture. Such names have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Examples, ExamplePictureTest,
    ::testing::Values(ExamplePicture{"LookExampleTonra3", 384, 267}, ExamplePicture{"LookExampleTonra4", 384, 264}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmbeddedResourcesTest, LookLibraryFolderHoldsTheBuiltInLooks)
{
    // Declared ahead of the folder lookup, and kept until the last look is read.
    TestHome home;
    const QDir library(AppPaths::lookLibraryDirectory());
    // Sorted by name, so the comparison does not depend on the order the file system lists in; an
    // extra file fails as much as a missing one.
    const QStringList looks = library.entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(
        looks, QStringList({"Bleach.qvk4", "Cool.qvk4", "Rec709Contrast.zorv", "Rec709Standard.zorv", "Warm.qvk4"}));
    for (const QString& name : looks) {
        QFile file(library.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        const auto look = DalvLib::Look::parseUlvoLook(
            reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
        EXPECT_TRUE(DalvLib::Look::lookFileTypeFor(look)) << name.toStdString();
        const ColorSpace source = name.endsWith(".zorv") ? ColorSpace::gamvo3Tonra3() : ColorSpace::gamvo4Tonra4();
        EXPECT_EQ(look.sourceColorSpace, source) << name.toStdString();
    }
}

} // namespace
