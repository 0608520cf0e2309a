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
            "QrvSource: failed to open /x/A.0000001.qrv for reading: FileReader '/x/A.0000001.qrv': No such file or "
            "directory",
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

struct PreparationCase {
    const char* name;
    const char* message;
    const char* sentence;
};

class ClipPreparationTest : public ::testing::TestWithParam<PreparationCase> { };

// A good file whose preparation failed is not told as damaged; a fault of the file still is.
TEST_P(ClipPreparationTest, TellsTheViewersFailureApartFromTheFiles)
{
    const PreparationCase& c = GetParam();
    EXPECT_EQ(ClipRefusal::preparationText(QStringLiteral("/clips/Scene 1.2.mxf"), c.message).toStdString(),
        std::string("\u201cScene 1.2.mxf\u201d cannot be shown: ") + c.sentence);
}

INSTANTIATE_TEST_SUITE_P(Failures, ClipPreparationTest,
    ::testing::Values(PreparationCase{"Settings", "decoder not configured",
                          "the viewer failed to prepare it (decoder not configured)."},
        PreparationCase{"ChainError",
            "Error INVALID_STATE in file SdkAdapter.cpp:40: \"no device selected for the render chain.\"",
            "the viewer failed to prepare it (no device selected for the render chain)."},
        PreparationCase{"Exception", "std::exception 'vkCreateImage failed'",
            "the viewer failed to prepare it (vkCreateImage failed)."},
        PreparationCase{"NothingSaid", "", "the viewer failed to prepare it."},
        PreparationCase{"BadAlloc", "std::bad_alloc", "there is not enough memory to show it."},
        PreparationCase{"HostMemory",
            "Error MEMORY_ACCESS_ERROR in file ImageSdkRenderChain.cpp:488: \"Couldn't alloc host memory: -3\"",
            "there is not enough memory to show it."},
        PreparationCase{
            "DeviceMemory", "std::exception 'VK_ERROR_OUT_OF_DEVICE_MEMORY'", "there is not enough memory to show it."},
        PreparationCase{"BadBytes", "Error MXF_ERROR in file Reader.cpp:9: \"ulvomxf_open failed: -9\"",
            "it is damaged or not a clip."},
        PreparationCase{"CutShort", "Error INVALID_FORMAT in file IndexReader.cpp:70: \"frame 9 lies beyond the file\"",
            "it is damaged: the file is cut short."},
        PreparationCase{"Vanished",
            "Error FILE_IO_ERROR in file FileReader.cpp:227: \"FileReader '/clips/Scene 1.2.mxf': No such file or "
            "directory\"",
            "the file cannot be read (No such file or directory)."}),
    [](const ::testing::TestParamInfo<PreparationCase>& info) { return std::string(info.param.name); });

} // namespace
