#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryTestSupport.h"
#include "Core/Rendering/RenderEngine.h"
#include "DalvLib/Input/MxfSource.h"
#include "Input/MxfClipSupport.h"
#include "ulvomxf_support/ExternalTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace {

using BoundaryTesting::ScratchFolder;

QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

std::string quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

// The hashes of ffmpeg's framemd5 of one kind of stream, stream copy.
std::string streamMd5(const QString& path, const char* map)
{
    std::string lines = extool::run("ffmpeg -nostdin -v error -i " + quoted(path) + " -map " + map +
                                    " -c copy -f framemd5 -");
    std::string out;
    std::size_t from = 0;
    while (from < lines.size()) {
        const std::size_t end = lines.find('\n', from);
        const std::string line = lines.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? lines.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // Stream, size and hash: the time columns depend on the container's start, not on the bytes.
        std::size_t c1 = line.find(','), c4 = c1;
        for (int i = 0; i < 3 && c4 != std::string::npos; ++i)
            c4 = line.find(',', c4 + 1);
        out += line.substr(0, c1) + line.substr(c4) + "\n";
    }
    return out;
}

struct Kind {
    const char* name;
    DalvTools::SynthPicture picture;
    std::uint32_t streams;
    std::uint32_t layout;
};

class RecoveryEndToEndTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { BoundaryTesting::ensureCoreApplication(); }

    ScratchFolder dir{"recovery-e2e"};
    const DalvLib::MxfInitializer library;
};

TEST_P(RecoveryEndToEndTest, ACutCopyIsRecoveredIntoACompleteClipBesideIt)
{
    const Kind kind = GetParam();
    constexpr std::uint32_t kFrames = 7;
    DalvTools::SynthOptions options = DalvLib::Testing::smallClip(kind.picture, kind.streams, kind.layout, kFrames);
    options.seed = 42;
    const QString complete = dir.file(QStringLiteral("complete.mxf"));
    DalvLib::Testing::writeMxfClip(complete.toStdString(), options);
    options.finalise = false;
    const QString original = dir.file(QStringLiteral("original.mxf"));
    DalvLib::Testing::writeMxfClip(original.toStdString(), options);
    // The recovery works on a copy; the original recording is only compared with it afterwards.
    const QString source = dir.file(QStringLiteral("A001 ö.mxf"));
    ASSERT_TRUE(QFile::copy(original, source));
    const QByteArray before = sha256(source);

    const QString output = dir.file(QStringLiteral("A001 ö_recovered.mxf"));
    {
        DalvQt::ClipSourceCache sources;
        auto cache = std::make_shared<DalvQt::ClipCache>(&sources);
        RenderEngine engine(cache, nullptr);
        std::vector<int> statuses;
        QObject receiver;
        QObject::connect(&engine, &RenderEngine::renderJobUpdated, &receiver,
                         [&](RenderEngine::RenderJob job) { statuses.push_back(job.status); });
        engine.onClipToRecoverRequested(source, output);
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(output) && !statuses.empty(); }));
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.front(), 0);
        EXPECT_EQ(statuses.back(), 4);
        // Its announcement, its start, one update per frame and its end.
        EXPECT_EQ(statuses.size(), kFrames + 3u);
        EXPECT_EQ(statuses.at(1), 0);
    }

    EXPECT_EQ(sha256(source), before);
    EXPECT_EQ(sha256(original), before);
    {
        DalvLib::Input::MxfSource reopened(source.toStdString());
        EXPECT_TRUE(reopened.needsRecovery());
    }
    // Every picture and sound byte as the clip library reads them back equals the complete clip's.
    DalvLib::Input::MxfSource recovered(output.toStdString());
    DalvLib::Input::MxfSource reference(complete.toStdString());
    ASSERT_FALSE(recovered.needsRecovery());
    ASSERT_EQ(recovered.getFrameCount(), kFrames);
    ASSERT_EQ(recovered.getAudioChannelCount(), reference.getAudioChannelCount());
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        std::vector<std::uint8_t> a(recovered.getImageSize(f)), b(reference.getImageSize(f));
        recovered.readImage(f, DalvLib::span<std::uint8_t>(a.data(), a.size()));
        reference.readImage(f, DalvLib::span<std::uint8_t>(b.data(), b.size()));
        EXPECT_EQ(a, b) << "picture " << f;
        for (std::uint16_t c = 0; c < reference.getAudioChannelCount(); ++c) {
            std::vector<std::uint8_t> x(recovered.getAudioDataSize(f, c)), y(reference.getAudioDataSize(f, c));
            recovered.readAudioChannel(f, c, DalvLib::span<std::uint8_t>(x.data(), x.size()));
            reference.readAudioChannel(f, c, DalvLib::span<std::uint8_t>(y.data(), y.size()));
            EXPECT_EQ(x, y) << "sound " << f << " channel " << c;
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);

    if (!extool::haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
    }
    // ffmpeg reads the ProRes pictures; it skips ULVORAW and Vrx essence, whose sound it still reads.
    if (kind.picture == DalvTools::SynthPicture::ProRes) {
        const std::string packets = extool::run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                                "stream=nb_read_packets -of csv=p=0 " + quoted(output));
        EXPECT_EQ(packets, std::to_string(kFrames) + "\n");
        const std::string pictures = streamMd5(output, "0:v");
        EXPECT_FALSE(pictures.empty());
        EXPECT_EQ(pictures, streamMd5(complete, "0:v"));
    }
    if (kind.streams > 0) {
        const std::string sound = streamMd5(output, "0:a");
        EXPECT_FALSE(sound.empty());
        EXPECT_EQ(sound, streamMd5(complete, "0:a"));
    }
    if (extool::haveMediainfo()) {
        const std::string info = extool::run("mediainfo " + quoted(output) + " 2>&1");
        EXPECT_NE(info.find("ULVO"), std::string::npos) << info;
        EXPECT_NE(info.find("DalvLib"), std::string::npos) << info;
        EXPECT_NE(info.find("0.8.6-hotfix2"), std::string::npos) << info;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecoveryEndToEndTest,
                         ::testing::Values(Kind{"ulvoraw_two_streams_layout3", DalvTools::SynthPicture::UlvoRaw, 2, 3},
                                           Kind{"ulvoraw_two_streams_layout5", DalvTools::SynthPicture::UlvoRaw, 2, 5},
                                           Kind{"vrx_layout3", DalvTools::SynthPicture::Vrx, 0, 3},
                                           Kind{"vrx_layout5", DalvTools::SynthPicture::Vrx, 1, 5},
                                           Kind{"prores_layout3", DalvTools::SynthPicture::ProRes, 2, 3},
                                           Kind{"prores_layout5", DalvTools::SynthPicture::ProRes, 0, 5}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace
