/*
 * Checks how FileUtils::readFileBytes behaves on real files in a scratch folder. Contents that can
 * be read come back byte for byte, while a missing file and one above the size limit raise an
 * ErrorValue with the code FILE_IO_ERROR and a message naming the path.
 */
#include "BoundaryTestSupport.h"
#include "DalvLib/ErrorValue.h"
#include "Utils/FileUtils.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using BoundaryTesting::ScratchFolder;

TEST(FileUtils, ReadsTheWholeFile)
{
    ScratchFolder dir("fileutils");
    for (const QByteArray& content : {QByteArray(), QByteArray("a"), QByteArray(70001, 'z')}) {
        // The non-ASCII name makes the path pass through toStdString as UTF-8. The path stays the
        // same in each pass, so Truncate clears the previous content.
        const QString path = dir.file(QStringLiteral("Datei ä.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        const auto bytes = FileUtils::readFileBytes(path.toStdString());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                  content);
    }
}

TEST(FileUtils, AMissingFileThrowsTheReadersError)
{
    ScratchFolder dir("fileutils");
    try {
        FileUtils::readFileBytes(dir.file("none.qvk4").toStdString());
        FAIL() << "missing file read";
    } catch (const DalvLib::ErrorValue& e) {
        EXPECT_EQ(e.code(), DalvLib::ResultCode::FILE_IO_ERROR);
        EXPECT_NE(std::string(e.message()).find("none.qvk4"), std::string::npos) << e.message();
    }
}

TEST(FileUtils, AFileAboveTheLimitIsRefusedBeforeReading)
{
    ScratchFolder dir("fileutils");
    const std::string path = dir.file("huge.bin").toStdString();
    { QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly); }
    // Sparse: no disk space is used.
    std::filesystem::resize_file(path, FileUtils::kMaxReadFileBytes + 1);
    try {
        FileUtils::readFileBytes(path);
        FAIL() << "file above the limit read";
    } catch (const DalvLib::ErrorValue& e) {
        EXPECT_EQ(e.code(), DalvLib::ResultCode::FILE_IO_ERROR);
        // The limit is 268435456 bytes (2^28), so one byte more is the smallest size refused. The
        // message gives both numbers, and comparing it whole pins its wording.
        EXPECT_EQ(std::string(e.message()),
                  "'" + path + "' is too large to read: 268435457 bytes (at most 268435456).");
    }
}

} // namespace
