/*
 * Checks the look that an empty descriptor is extended to for one Tonra wide gamut type, and the
 * embedded cube that should leave colours alone. The first test reads the operators straight from
 * the descriptor; the second copies the cube to a temporary file and lets an external tool
 * evaluate it. The fixture registers the embedded resources before each test body, since the cube
 * is opened through a resource path.
 */
#include "TestHome.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/EmbeddedResources.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <variant>

namespace {

using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::Lut3d;

class DefaultLookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        registerEmbeddedResources();
    }
};

TEST_F(DefaultLookTest, EmptyTonra4LookGetsTheIdentityCdlAndTheUnityCube)
{
    LookDescriptor base;
    base.targetColorSpace = ColorSpace::rec709Bt1886();
    const LookDescriptor extended
        = DalvQt::LookDescriptorUtils::extendDefaultLookDescriptor(base, DalvQt::Types::Tonra_WideGamut_V4);
    // The assert guards front() and back() below. The order matters too: std::get throws if the
    // first operator isn't the CDL or the last isn't the cube.
    ASSERT_EQ(extended.operators.size(), 2u);
    const Cdl& cdl = std::get<Cdl>(extended.operators.front());
    EXPECT_EQ(cdl.slope, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(cdl.offset, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(cdl.power, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(cdl.saturation, 1.0f);
    const Lut3d& lut = std::get<Lut3d>(extended.operators.back());
    ASSERT_EQ(lut.meshPoints, 33u);
    // 33 nodes on each of three axes with three channels give 107811 floats. Checked before the
    // loop, which indexes back from the end.
    ASSERT_EQ(lut.data.size(), 33u * 33 * 33 * 3);
    // The last node is white.
    for (std::size_t c = 1; c <= 3; ++c)
        EXPECT_EQ(lut.data[lut.data.size() - c], lut.scalingFactor);
    EXPECT_EQ(extended.sourceColorSpace, ColorSpace::gamvo4Tonra4());
    EXPECT_EQ(extended.targetColorSpace, ColorSpace::rec709Bt1886());
    EXPECT_EQ(DalvQt::LookDescriptorUtils::lookType(extended), DalvQt::Types::Qvk4);
}

// OpenColorIO reads the embedded cube as an identity.
TEST_F(DefaultLookTest, OciochecklutPassesColoursThroughTheUnityCube)
{
    const QString checker = QStandardPaths::findExecutable(QStringLiteral("ociochecklut"));
    if (checker.isEmpty())
        GTEST_SKIP() << "ociochecklut is not installed";
    QFile resource(QStringLiteral(":/luts/unity_33.cube"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray bytes = resource.readAll();
    ASSERT_EQ(bytes.size(), 1185936);

    // Another process can't open a Qt resource path, so the bytes need a real file; the directory
    // is deleted when the test ends.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dalv-unity-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("unity_33.cube"));
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    ASSERT_EQ(copy.write(bytes), bytes.size());
    // Closing flushes the buffered bytes before the tool reads the file.
    copy.close();

    QProcess process;
    process.start(checker, {path, QStringLiteral("0.25"), QStringLiteral("0.5"), QStringLiteral("0.75")});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // simplified() turns line ends and runs of blanks into single spaces, so the split gives one
    // string per channel.
    const QStringList values
        = QString::fromLocal8Bit(process.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    ASSERT_EQ(values.size(), 3) << values.join(QLatin1Char(' ')).toStdString();
    const double expected[] = {0.25, 0.5, 0.75};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(values[c].toDouble(), expected[c], 1e-6) << c;
}

} // namespace
