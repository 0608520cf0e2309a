#include "Core/LookExport/ZipFileWriter.h"

#include "Utils/DalvQtErrorValue.h"

#include "DalvLib/IoUtils.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

using DalvQt::ErrorCode;
using DalvQt::Result;

Result success()
{
    return Result(ErrorCode::SUCCESS, "", "", 0, "");
}

[[noreturn]] void throwInvalidState(const char* message, int line)
{
    throw DalvQt::DalvQtErrorValue(Result(ErrorCode::INVALID_STATE, message, __FILE__, line, ""));
}

// Every archive here is flat: an entry name is one file name, never a path to walk on extraction.
bool isFlatEntryName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace

struct ZipFileWriter::Impl {
    zip_t* mZip = nullptr;
    std::string mPath;
    Result mResult = success();
    // libzip reads the entry buffers only in zip_close; a deque keeps their addresses while it grows.
    std::deque<std::vector<std::uint8_t>> mBuffers;
    std::vector<std::uint8_t> mPendingData;
    std::string mPendingName;
    bool mHasPending = false;
    // Unix attributes of every entry: unpacked, it is a file as this process writes one.
    zip_uint32_t mEntryAttributes = 0;

    void fail(ErrorCode code, const std::string& message, int line)
    {
        mResult = Result(code, message, __FILE__, line, "");
    }

    // Hands the pending entry to libzip; false when the writer may not go on.
    bool flushPending()
    {
        if (!mHasPending)
            return true;
        mBuffers.push_back(std::move(mPendingData));
        mPendingData = {};
        const std::vector<std::uint8_t>& data = mBuffers.back();
        zip_source_t* source = zip_source_buffer(mZip, data.data(), data.size(), 0);
        if (source == nullptr) {
            fail(ErrorCode::IO_ERROR, "zip_source_buffer failed for entry '" + mPendingName + "'.", __LINE__);
            return false;
        }
        const zip_int64_t index = zip_file_add(mZip, mPendingName.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            fail(ErrorCode::IO_ERROR,
                "zip_file_add failed for entry '" + mPendingName + "': " + zip_strerror(mZip), __LINE__);
            return false;
        }
        if (zip_file_set_external_attributes(mZip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mEntryAttributes)
            < 0) {
            fail(ErrorCode::IO_ERROR,
                "zip_file_set_external_attributes failed for entry '" + mPendingName + "': " + zip_strerror(mZip),
                __LINE__);
            return false;
        }
        mPendingName.clear();
        mHasPending = false;
        return true;
    }

    // Everything but the status.
    void clearArchive()
    {
        mZip = nullptr;
        mPath.clear();
        mBuffers.clear();
        mPendingData.clear();
        mPendingName.clear();
        mHasPending = false;
    }
};

ZipFileWriter::ZipFileWriter() : mImpl(std::make_unique<Impl>()) {}

ZipFileWriter::ZipFileWriter(std::string_view path) : ZipFileWriter()
{
    open(path);
}

ZipFileWriter::~ZipFileWriter()
{
    if (!isOpen())
        return;
    try {
        if (isOk()) {
            close();
            return;
        }
    } catch (...) {
    }
    try {
        discard();
    } catch (...) {
    }
}

void ZipFileWriter::open(std::string_view path)
{
    if (isOpen())
        throwInvalidState("ZipFileWriter is already open.", __LINE__);
    const std::string pathText(path);
    const std::filesystem::path parent = std::filesystem::path(pathText).parent_path();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(parent, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        error.clear();
        std::filesystem::create_directories(parent, error);
        if (error || parent.empty()) {
            mImpl->fail(ErrorCode::IO_ERROR, "File path is invalid: " + pathText, __LINE__);
            return;
        }
    }
    int code = 0;
    zip_t* archive = zip_open(pathText.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        mImpl->fail(ErrorCode::IO_ERROR,
            "Failed to open zip archive '" + pathText + "': " + zip_error_strerror(&zipError), __LINE__);
        zip_error_fini(&zipError);
        return;
    }
    mImpl->clearArchive();
    mImpl->mZip = archive;
    mImpl->mPath = pathText;
    mImpl->mResult = success();
    mImpl->mEntryAttributes = static_cast<zip_uint32_t>(S_IFREG | DalvLib::IoUtils::createdFileMode()) << 16;
}

ZipFileWriter& ZipFileWriter::addEntry(std::string_view name)
{
    if (!isOpen())
        throwInvalidState("ZipFileWriter is not open.", __LINE__);
    if (!isOk() || !mImpl->flushPending())
        return *this;
    if (!isFlatEntryName(name)) {
        mImpl->fail(ErrorCode::INVALID_ARGUMENT,
            "Zip entry name is not a plain file name: '" + std::string(name) + "'.", __LINE__);
        return *this;
    }
    mImpl->mPendingName = std::string(name);
    mImpl->mPendingData.clear();
    mImpl->mHasPending = true;
    return *this;
}

ZipFileWriter& ZipFileWriter::write(std::span<const std::uint8_t> data)
{
    if (!isOpen())
        throwInvalidState("ZipFileWriter is not open.", __LINE__);
    // After a failure every entry operation is accepted without effect, so a run is checked once.
    if (!isOk())
        return *this;
    if (!mImpl->mHasPending)
        throwInvalidState("ZipFileWriter::write() called without a preceding addEntry().", __LINE__);
    mImpl->mPendingData.insert(mImpl->mPendingData.end(), data.begin(), data.end());
    return *this;
}

ZipFileWriter& ZipFileWriter::write(std::vector<std::uint8_t>&& data)
{
    if (!isOpen())
        throwInvalidState("ZipFileWriter is not open.", __LINE__);
    if (!isOk())
        return *this;
    if (!mImpl->mHasPending)
        throwInvalidState("ZipFileWriter::write() called without a preceding addEntry().", __LINE__);
    if (data.empty())
        return *this;
    if (mImpl->mPendingData.empty()) {
        mImpl->mPendingData = std::move(data);
        data.clear();
    } else {
        mImpl->mPendingData.insert(mImpl->mPendingData.end(), data.begin(), data.end());
    }
    return *this;
}

void ZipFileWriter::close()
{
    if (!isOpen())
        return;
    if (isOk())
        mImpl->flushPending();
    if (isOk() && zip_get_num_entries(mImpl->mZip, 0) == 0) {
        // libzip would delete an earlier file at the path for an empty archive: leave it alone.
        zip_discard(mImpl->mZip);
    } else if (isOk()) {
        if (zip_close(mImpl->mZip) != 0) {
            mImpl->fail(ErrorCode::IO_ERROR, std::string("zip_close failed: ") + zip_strerror(mImpl->mZip), __LINE__);
            zip_discard(mImpl->mZip);
        }
    } else {
        zip_discard(mImpl->mZip);
    }
    mImpl->clearArchive();
}

void ZipFileWriter::discard()
{
    if (mImpl->mZip != nullptr)
        zip_discard(mImpl->mZip);
    try {
        mImpl->clearArchive();
        mImpl->mResult = success();
    } catch (...) {
        mImpl->mZip = nullptr;
    }
}

bool ZipFileWriter::isOpen() const
{
    return mImpl->mZip != nullptr;
}

bool ZipFileWriter::isOk() const
{
    return mImpl->mResult.isSuccess();
}

DalvQt::Result ZipFileWriter::result() const
{
    return mImpl->mResult;
}

std::string_view ZipFileWriter::path() const
{
    return mImpl->mPath;
}

std::int64_t ZipFileWriter::entryCount() const
{
    if (!isOpen() || !isOk())
        return 0;
    return zip_get_num_entries(mImpl->mZip, 0) + (mImpl->mHasPending ? 1 : 0);
}
