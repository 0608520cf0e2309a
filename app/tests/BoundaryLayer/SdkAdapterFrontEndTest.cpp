// The SDK adapter over the clip library's render front end, on a clip of the clip generator.
#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryLayer/SdkAdapter.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/Look/LookFiles.h"
#include "Input/MxfClipSupport.h"
#include "Render/RecordingSink.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using BoundaryTesting::MessageLog;
using BoundaryTesting::ScratchFolder;
using DalvQt::ErrorCode;
using DalvQt::SdkAdapter;

// Gives each test its own scratch folder. The non-ASCII letters in folder and file name make the
// clip's path pass through QString and std::string conversions, and clipName must still return it
// unchanged.
class SdkAdapterFrontEndTest : public ::testing::Test {
protected:
    QString writeClip()
    {
        QDir(dir.path()).mkpath(QStringLiteral("Aufnahmen ä"));
        const QString path = dir.file(QStringLiteral("Aufnahmen ä/Vrx ß.mxf"));
        DalvLib::Testing::writeMxfClip(path.toStdString(),
                                       DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 1, 3, 5));
        return path;
    }

    ScratchFolder dir{"sdkfrontend"};
};

TEST_F(SdkAdapterFrontEndTest, AClipConfiguresRendersAndAnEmptyRequestIsRefused)
{
    const QString path = writeClip();
    std::shared_ptr<DalvLib::Input::IClipSource> clip = DalvQt::DalvLibUtils::createClipSource(path);
    ASSERT_TRUE(clip);
    SdkAdapter adapter;
    const auto sink = std::make_shared<DalvLib::Testing::RecordingSink>();
    adapter.setClipSource(clip);
    EXPECT_TRUE(adapter.isConfigured());
    EXPECT_EQ(adapter.clipName(), path);
    adapter.setTargetSink(sink, nullptr);
    adapter.selectGpuDevice(1, 0, nullptr);

    // Hands over the same clip again after sink and device are set. The adapter must stay
    // configured, and the render below shows that the sink is still connected.
    adapter.setClipSource(clip);
    EXPECT_TRUE(adapter.isConfigured());
    EXPECT_EQ(adapter.clipName(), path);

    // Starts at frame 0 and asks for three frames, so pushes 0, 1 and 2 must carry those frame
    // numbers, each with 64 * 32 * 8 = 16384 image bytes.
    adapter.render(0, 3, 1);
    adapter.waitForRendering();
    const auto pushes = sink->pushes();
    ASSERT_EQ(pushes.size(), 3u);
    for (std::size_t i = 0; i < pushes.size(); ++i) {
        EXPECT_EQ(pushes[i].frameMetadata.frameNo, i);
        EXPECT_EQ(pushes[i].image.size(), 64u * 32u * 8u);
    }

    // Created after the good render, so it collects the lines of the refused request alone.
    MessageLog log;
    try {
        adapter.render(0, 0, 1);
        FAIL() << "an empty request was queued";
    } catch (const DalvQt::DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), ErrorCode::DALVLIB_UNEXPECTED_ERROR);
        EXPECT_NE(std::string(e.message()).find("push Request zero frameCount"), std::string::npos) << e.message();
        EXPECT_STREQ(e.hint(), "");
    }
    // The refusal writes two lines although its final hint is empty, and it leaves the clip
    // configured.
    EXPECT_EQ(log.debugs().size(), 2);
    EXPECT_TRUE(adapter.isConfigured());
    EXPECT_EQ(adapter.clipName(), path);
    adapter.waitForRendering();
    // Still the three earlier pushes: the refused request delivered nothing.
    EXPECT_EQ(sink->pushCount(), 3u);
}

TEST_F(SdkAdapterFrontEndTest, LookFilesAreReadWhateverTheState)
{
    const QString lookPath = dir.file(QStringLiteral("Blick ö.qvk4"));
    BoundaryTesting::writeIdentityLookFile(lookPath);
    // The helper can record a failure without stopping the test, so stop here before relying on
    // its file.
    ASSERT_FALSE(::testing::Test::HasFailure());

    SdkAdapter adapter;
    const auto before = adapter.loadLookFile(lookPath);
    ASSERT_TRUE(before);
    adapter.setClipSource(DalvQt::DalvLibUtils::createClipSource(writeClip()));
    const auto after = adapter.loadLookFile(lookPath);
    ASSERT_TRUE(after);
    EXPECT_EQ(std::get<DalvLib::Sdk::Lut3d>(after->operators.front()).data,
              std::get<DalvLib::Sdk::Lut3d>(before->operators.front()).data);
    // A missing file and one that does not parse both give an empty result, not an exception.
    EXPECT_FALSE(adapter.loadLookFile(dir.file(QStringLiteral("missing.qvk4"))));
    const QString garbage = dir.file(QStringLiteral("garbage.qvk4"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("4KVQ and then nothing a look file holds");
    g.close();
    EXPECT_FALSE(adapter.loadLookFile(garbage));
}

} // namespace
