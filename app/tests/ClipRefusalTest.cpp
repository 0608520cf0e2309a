#include "Core/Clip/ClipRefusal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct RefusalCase {
    const char* name;
    std::optional<DalvLib::ResultCode> code; // empty: no error known
    const char* message;
    const char* sentence;
};

class ClipRefusalTest : public ::testing::TestWithParam<RefusalCase> { };

// One sentence that names the file and says why, from what the clip library said.
TEST_P(ClipRefusalTest, NamesTheFileAndTheReason)
{
    const RefusalCase& c = GetParam();
    std::optional<DalvLib::Result> failure;
    if (c.code)
        failure = DalvLib::Result(*c.code, c.message, "reader.cpp", 12);
    const QString path = QStringLiteral("/home/u/T\u00e5g \u00f6ver \u00e4ngen/Sm\u00f6rg\u00e5s clip.mov");
    EXPECT_EQ(ClipRefusal::text(path, failure).toStdString(),
        std::string("\u201cSm\u00f6rg\u00e5s clip.mov\u201d cannot be shown: ") + c.sentence);
}

using DalvLib::ResultCode;

INSTANTIATE_TEST_SUITE_P(Errors, ClipRefusalTest,
    ::testing::Values(
        RefusalCase{"NoSubDescriptor", ResultCode::INVALID_FORMAT, "MXF file misses the mandatory ULVO Clip SubDescriptor.",
            "it is not a camera clip: the camera's clip sub-descriptor is missing."},
        RefusalCase{"NoTimecodeTrack", ResultCode::QUICKTIME_ERROR,
            "Quicktime reader error: no 'trak' atom for timecode track found.",
            "it is not a camera clip: it has no timecode track."},
        RefusalCase{"FfmpegCompressor", ResultCode::INVALID_VALUE,
            "Error converting a universal label: invalid value Lavc60.31.102 prores_ks for VideoCodec",
            "it is not a camera clip: its video was not recorded by a camera."},
        RefusalCase{"NoKeys", ResultCode::QUICKTIME_ERROR,
            "Quicktime reader error: could not find 'keys' atom to extract metadata",
            "it is not a camera clip: its camera metadata is missing."},
        RefusalCase{"NoTracks", ResultCode::QUICKTIME_ERROR, "Quicktime reader error: no 'trak' atoms found.",
            "it is damaged or not a QuickTime movie: no tracks were found."},
        RefusalCase{"Unreadable", ResultCode::INVALID_STATE,
            "Can't seekg, file not open. FileReader '/x/a.mov': Permission denied",
            "the file cannot be read (Permission denied)."},
        RefusalCase{"ReadFailed", ResultCode::FILE_IO_ERROR,
            "QrvSource: failed to open /x/A.0000001.qrv for reading: FileReader '/x/A.0000001.qrv': No such file or directory",
            "the file cannot be read (No such file or directory)."},
        RefusalCase{"VanishedWhileOpening", ResultCode::UNKNOWN_ERROR,
            "Error FILE_IO_ERROR in file QrvSource.cpp:96: \"QrvSource: failed to open /x/A.0000000.qrv for reading: "
            "Error FILE_IO_ERROR in file FileReader.cpp:227: \"FileReader '/x/A.0000000.qrv': No such file or "
            "directory\"\"",
            "the file cannot be read (No such file or directory)."},
        RefusalCase{"NoSourceKind", ResultCode::TYPE_NOT_SUPPORTED,
            "Failed to create a clip source for /x/a.txt: file type not supported",
            "it is not a clip of a supported kind."},
        RefusalCase{"Damaged", ResultCode::MXF_ERROR, "ulvomxf_open failed: -9 (bad partition pack at 0)",
            "it is damaged or not a clip."},
        RefusalCase{"NothingKnown", std::nullopt, "", "it could not be opened."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

} // namespace
