#include "TestHome.h"

#include "BoundaryLayer/LookExampleClipSource.h"
#include "BoundaryLayer/ThumbnailRenderer.h"
#include "BoundaryLayer/ThumbnailSink.h"
#include "Core/EmbeddedResources.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Look/LookFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::LookDescriptor;
using DalvQt::LookExampleClipSource;
using DalvQt::ThumbnailRenderer;

// A 5-point identity 3D LUT between the given spaces, optionally after a CDL.
LookDescriptor identityLook(const ColorSpace& source, const ColorSpace& target, std::optional<float> cdlSaturation)
{
    LookDescriptor look;
    look.sourceColorSpace = source;
    look.targetColorSpace = target;
    if (cdlSaturation)
        look.operators.push_back(DalvLib::Sdk::Cdl{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, *cdlSaturation});
    DalvLib::Sdk::Lut3d lut;
    lut.meshPoints = 5;
    lut.scalingFactor = 65535;
    for (int b = 0; b < 5; ++b)
        for (int g = 0; g < 5; ++g)
            for (int r = 0; r < 5; ++r)
                for (int v : {r, g, b})
                    lut.data.push_back(static_cast<std::uint16_t>(v * 65535 / 4));
    look.operators.push_back(lut);
    return look;
}

class ThumbnailRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        registerEmbeddedResources();
        ASSERT_TRUE(mDir.isValid());
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = mDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString writeLook(const QString& name, const LookDescriptor& look)
    {
        const std::vector<std::uint8_t> bytes = DalvLib::Look::createLookFile(look);
        EXPECT_FALSE(bytes.empty()) << name.toStdString();
        return writeFile(
            name, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }

    QString qvk4(const QString& name, std::optional<float> saturation = std::nullopt)
    {
        return writeLook(name, identityLook(ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4(), saturation));
    }
    QString zorv(const QString& name)
    {
        return writeLook(name, identityLook(ColorSpace::gamvo3Tonra3(), ColorSpace::rec709Bt1886(), std::nullopt));
    }

    QTemporaryDir mDir;
};

// Largest difference of any channel between two images of one size, in 16-bit units.
int largestDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGBX64), y = b.convertToFormat(QImage::Format_RGBX64);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const std::uint16_t*>(y.constScanLine(row));
        for (int i = 0; i < x.width() * 4; ++i)
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

TEST_F(ThumbnailRendererTest, OtherSuffixesAndMissingFilesGiveNothingWithoutWarning)
{
    ThumbnailRenderer renderer;
    const QString cube
        = writeFile("look.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    QtMessageCapture capture;
    EXPECT_TRUE(renderer.renderThumbnail(QString(), GpuDevice::cpu()).isNull());
    EXPECT_TRUE(renderer.renderThumbnail(cube, GpuDevice::cpu()).isNull());
    EXPECT_TRUE(renderer.renderThumbnail(mDir.filePath("missing.qvk4"), GpuDevice::cpu()).isNull());
    EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join('\n').toStdString();
}

TEST_F(ThumbnailRendererTest, AGarbageLookGivesTheParseWarning)
{
    ThumbnailRenderer renderer;
    const QString bad = writeFile("bad.zorv", QByteArray(64, 'x'));
    QtMessageCapture capture;
    EXPECT_TRUE(renderer.renderThumbnail(bad, GpuDevice::cpu()).isNull());
    ASSERT_EQ(capture.warnings().size(), 1);
    EXPECT_TRUE(capture.warnings()[0].startsWith("renderThumbnail: exception parsing look file: "))
        << capture.warnings()[0].toStdString();
}

TEST_F(ThumbnailRendererTest, BothExamplesGiveExactly100By69AndAnUpperCaseSuffixCounts)
{
    ThumbnailRenderer renderer;
    const QImage tonra4 = renderer.renderThumbnail(qvk4("Look.QVK4"), GpuDevice::cpu());
    ASSERT_FALSE(tonra4.isNull());
    EXPECT_EQ(tonra4.size(), QSize(100, 69));
    const QImage tonra3 = renderer.renderThumbnail(zorv("look.zorv"), GpuDevice::cpu());
    ASSERT_FALSE(tonra3.isNull());
    EXPECT_EQ(tonra3.size(), QSize(100, 69));
    // Pictures, not blank frames.
    EXPECT_NE(tonra3.pixel(5, 5), tonra3.pixel(95, 60));
    EXPECT_NE(tonra4.pixel(5, 5), tonra4.pixel(95, 60));
}

TEST_F(ThumbnailRendererTest, ZeroSaturationGivesAGreyThumbnail)
{
    ThumbnailRenderer renderer;
    const QImage grey = renderer.renderThumbnail(qvk4("grey.qvk4", 0.0f), GpuDevice::cpu());
    ASSERT_FALSE(grey.isNull());
    const QImage image = grey.convertToFormat(QImage::Format_RGBX64);
    int largest = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, p += 4)
            largest = std::max({largest, std::abs(p[0] - p[1]), std::abs(p[1] - p[2]), std::abs(p[0] - p[2])});
    }
    EXPECT_LE(largest, 655) << "a channel differs by more than 1 %";
    // The coloured look is not grey.
    const QImage colour = renderer.renderThumbnail(qvk4("colour.qvk4", 1.0f), GpuDevice::cpu());
    EXPECT_GT(largestDifference(colour, grey), 655);
}

TEST_F(ThumbnailRendererTest, TwoThreadsRenderOneAfterTheOther)
{
    ThumbnailRenderer renderer;
    const QString a = qvk4("a.qvk4", 0.0f), b = zorv("b.zorv");
    const QImage alone = renderer.renderThumbnail(a, GpuDevice::cpu());
    const QImage aloneB = renderer.renderThumbnail(b, GpuDevice::cpu());
    QImage first, second;
    std::thread one([&] { first = renderer.renderThumbnail(a, GpuDevice::cpu()); });
    std::thread two([&] { second = renderer.renderThumbnail(b, GpuDevice::cpu()); });
    one.join();
    two.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, aloneB);
}

TEST_F(ThumbnailRendererTest, ADeviceChangeRetargetsBothRenderers)
{
    ThumbnailRenderer renderer;
    const QString a = qvk4("a.qvk4"), b = zorv("b.zorv");
    const QImage cpuA = renderer.renderThumbnail(a, GpuDevice::cpu());
    const QImage cpuB = renderer.renderThumbnail(b, GpuDevice::cpu());
    QtMessageCapture capture;
    const QImage metalB = renderer.renderThumbnail(b, GpuDevice::metal());
    const QImage metalA = renderer.renderThumbnail(a, GpuDevice::metal());
    ASSERT_FALSE(metalA.isNull());
    ASSERT_FALSE(metalB.isNull());
    EXPECT_LE(largestDifference(cpuA, metalA), 256);
    EXPECT_LE(largestDifference(cpuB, metalB), 256);
    EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join('\n').toStdString();
    EXPECT_FALSE(renderer.renderThumbnail(a, GpuDevice::cpu()).isNull());
}

TEST(ThumbnailFit, ASquareFrameIsCutToTheCentredRows)
{
    QImage square(384, 384, QImage::Format_RGBX64);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 384; ++x)
            square.setPixelColor(x, y, QColor(0, y * 255 / 383, 0));
    const QImage thumbnail = ThumbnailRenderer::fitThumbnail(square);
    ASSERT_EQ(thumbnail.size(), QSize(100, 69));
    // 100 x 100, rows 15 to 83 kept: the first row is the 16th of the scaled picture.
    const QImage scaled = square.scaled(100, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(thumbnail.pixelColor(50, 0), scaled.pixelColor(50, 15));
    EXPECT_EQ(thumbnail.pixelColor(50, 68), scaled.pixelColor(50, 83));
    EXPECT_EQ(ThumbnailRenderer::fitThumbnail(QImage(384, 267, QImage::Format_RGBX64)).size(), QSize(100, 69));
}

TEST_F(ThumbnailRendererTest, ExampleSourcesServeOneFrameOfTheirPicture)
{
    struct Case {
        LookExampleClipSource::Example example;
        const char* name;
        std::int64_t width, height;
        DalvLib::Sdk::TransferCurve curve;
    };
    for (const Case& c : {Case{LookExampleClipSource::Example::Tonra3, "LookExampleTonra3", 384, 267,
                              DalvLib::Sdk::TransferCurve::Tonra3},
             Case{LookExampleClipSource::Example::Tonra4, "LookExampleTonra4", 384, 264,
                 DalvLib::Sdk::TransferCurve::Tonra4}}) {
        LookExampleClipSource source(c.example);
        const std::size_t size = static_cast<std::size_t>(c.width * c.height * 12);
        EXPECT_EQ(source.getPath(), c.name);
        EXPECT_EQ(source.getImageSize(5), size);
        EXPECT_EQ(source.getFrameCount(), 1u);
        EXPECT_EQ(source.getCodecFamily(), DalvLib::CodecFamily::PixelImages);
        EXPECT_EQ(source.getAudioChannelCount(), 0);
        const DalvLib::StaticMetadata sm = source.getStaticMetadata();
        EXPECT_EQ(sm.application.pixelFormat, DalvLib::PixelFormat::RgbFloatInterleaved);
        EXPECT_EQ(sm.imageSize.storedSize.width, c.width);
        EXPECT_EQ(sm.imageSize.storedSize.height, c.height);
        EXPECT_EQ(sm.color.sceneColorEncoding.sceneColorEncodingTransferCurve, c.curve);
        EXPECT_EQ(sm.projectRate.timebase, "24/1");
        EXPECT_EQ(source.getDynamicMetadata(3).pitch, 384u * 12);

        QFile file(QStringLiteral(":/images/") + c.name + ".rgbf");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray expected = file.readAll();
        std::vector<std::uint8_t> buffer(size + 4, 0xAB);
        DalvLib::DynamicMetadata dm;
        source.readFrame(0, buffer, {}, dm);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(size)), expected);
        EXPECT_EQ(buffer[size], 0xAB);
        std::vector<std::uint8_t> small(size - 1, 0);
        source.readImage(0, small);
        EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(ThumbnailSink, KeepsAnRgbx64CopyAndRefusesShortBlocks)
{
    DalvQt::Detail::ThumbnailSink sink;
    DalvLib::StaticMetadata sm;
    sm.imageSize.storedSize = {2, 3};
    std::vector<std::uint16_t> samples(3 * 2 * 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(1000 * i);
    auto block
        = std::make_shared<DalvLib::HostMemBlock>(reinterpret_cast<std::uint8_t*>(samples.data()), samples.size() * 2);
    DalvLib::DynamicMetadata dm;
    sink.open(sm);
    sink.push(0, block, {}, dm, sm);
    const QImage image = sink.image();
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.format(), QImage::Format_RGBX64);
    EXPECT_EQ(image.pixelColor(1, 1).rgba64().green(), 17000);
    samples[4 * 4 + 1] = 1; // the sink keeps its own copy
    EXPECT_EQ(sink.image().pixelColor(1, 1).rgba64().green(), 17000);

    auto shortBlock = std::make_shared<DalvLib::HostMemBlock>(reinterpret_cast<std::uint8_t*>(samples.data()), 40);
    sink.push(1, shortBlock, {}, dm, sm);
    EXPECT_TRUE(sink.image().isNull());

    sink.push(2, block, {}, dm, sm);
    sink.close();
    EXPECT_FALSE(sink.isOpen());
    sink.resetImage();
    sink.push(3, block, {}, dm, sm);
    EXPECT_TRUE(sink.image().isNull());
    EXPECT_EQ(
        sink.supportedPixelFormats(), std::vector<DalvLib::PixelFormat>{DalvLib::PixelFormat::RgbaUShortInterleaved});
}

} // namespace

namespace {

// The application's own export of the maker's look with a colour correction: CDL, the unity cube and
// the display transform, written with source and target Tonra4.
TEST_F(ThumbnailRendererTest, AnExportedGradeOfTheMakersLookHasAPicture)
{
    ThumbnailRenderer renderer(nullptr);
    LookDescriptor look = identityLook(ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4(), 1.0f);
    std::get<DalvLib::Sdk::Cdl>(look.operators.front()).slope = {1.3f, 1.0f, 0.9f};
    look.operators.push_back(DalvLib::Sdk::ColorSpaceTransform(ColorSpace::rec709Bt1886()));
    const QImage graded = renderer.renderThumbnail(writeLook("graded.qvk4", look), GpuDevice::cpu());
    ASSERT_FALSE(graded.isNull());
    EXPECT_EQ(graded.size(), QSize(100, 69));
    const QImage plain = renderer.renderThumbnail(qvk4("plain.qvk4", 1.0f), GpuDevice::cpu());
    ASSERT_FALSE(plain.isNull());
    EXPECT_GT(largestDifference(graded, plain), 0);
}

} // namespace
