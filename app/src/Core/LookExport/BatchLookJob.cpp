#include "Core/LookExport/BatchLookJob.h"

#include "BoundaryLayer/LibraryErrorTranslation.h"
#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/LookExport/FileNameSanitizer.h"
#include "Core/LookExport/ZipFileWriter.h"
#include "Utils/FileUtils.h"

#include "DalvLib/Look/LookFileBuilder.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

using DalvQt::ErrorCode;
using DalvQt::Result;
using DalvQt::Look::LookExportDrtPair;
using DalvQt::Look::LookExportJob;
using DalvQt::Look::LookExportLut;

namespace {

const QString kPairOnlyName = QStringLiteral("CustomLookNoCMT");

Result success() { return Result(ErrorCode::SUCCESS, "", "", 0, ""); }

Result failure(ErrorCode code, const std::string& message, int line)
{
    return Result(code, message, __FILE__, line, "");
}

QString extensionOf(DalvLib::Look::LookFileType kind)
{
    switch (kind) {
    case DalvLib::Look::LookFileType::Qvk4:
        return QStringLiteral(".qvk4");
    case DalvLib::Look::LookFileType::Qvk4c:
        return QStringLiteral(".qvk4c");
    case DalvLib::Look::LookFileType::Zorv:
        return QStringLiteral(".zorv");
    }
    throw std::runtime_error("Invalid format for Look file extension");
}

// The file name without folders and without its last extension; a name that only has a leading dot
// keeps it.
QString stemOf(const std::string& path)
{
    const QString name = QFileInfo(QString::fromStdString(path)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Files read once per job: the display LUTs and metadata files serve every look of their pair, a
// creative LUT is dropped once its last look is written.
class FileBytesCache {
public:
    const std::vector<std::uint8_t>& bytes(const std::string& path)
    {
        auto found = mFiles.find(path);
        if (found == mFiles.end())
            found = mFiles.emplace(path, FileUtils::readFileBytes(path)).first;
        return found->second;
    }
    void drop(const std::string& path) { mFiles.erase(path); }

private:
    std::map<std::string, std::vector<std::uint8_t>> mFiles;
};

} // namespace

struct BatchLookJob::State {
    int total = 0;
    int added = 0;
    QStringList skipped;
    std::optional<ZipFileWriter> archive;
    FileBytesCache files;
    // Entry names written so far, folded to lower case: unpacked on a file system that ignores case,
    // "Warm.qvk4" and "warm.qvk4" would still collide.
    QSet<QString> usedNames;
};

BatchLookJob::BatchLookJob(LookExportJob job, Hooks hooks) : mJob(std::move(job)), mHooks(std::move(hooks)) {}

BatchLookJob::~BatchLookJob() = default;

Result BatchLookJob::run()
{
    State state;
    try {
        return runSteps(state);
    } catch (const std::exception& error) {
        return failure(ErrorCode::UNKNOWN_ERROR, std::string("Unexpected exception: ") + error.what(), __LINE__);
    } catch (...) {
        return failure(ErrorCode::UNKNOWN_ERROR, "Unknown exception during export.", __LINE__);
    }
}

namespace {

struct LookResult {
    enum Kind { Written, Skipped, Stop } kind;
    Result result;
};

} // namespace

Result BatchLookJob::runSteps(State& state)
{
    if (mJob.outputPath.empty())
        return failure(ErrorCode::INVALID_ARGUMENT, "Output file path cannot be empty.", __LINE__);
    const std::filesystem::path folder = std::filesystem::path(mJob.outputPath).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(folder, error);
        if (error || status.type() == std::filesystem::file_type::not_found)
            return failure(ErrorCode::IO_ERROR, "Output directory does not exist: " + folder.string(), __LINE__);
    }

    const std::size_t creative = mJob.cmtLuts.size();
    const std::size_t pairs = mJob.drtLuts.size();
    state.total = static_cast<int>(pairs == 0 ? creative : pairs * (creative + 1));
    mHooks.setProgressRange(0, state.total + 1);
    mHooks.setProgress(0, QStringLiteral("Starting archive…"));

    state.archive.emplace(mJob.outputPath);
    if (!state.archive->isOk())
        return state.archive->result();

    // One look: build it, then write it unless the job was cancelled meanwhile.
    const auto addLookToArchive = [this, &state](const LookExportLut* cmt, const LookExportDrtPair* drt) -> LookResult {
        const QString lookName = cmt ? stemOf(cmt->lutPath) : (drt ? kPairOnlyName : QString());
        std::vector<std::uint8_t> look;
        QString extension;
        try {
            DalvQt::translateLibraryCall({}, __FILE__, __LINE__, [&] {
                DalvLib::Look::LookFileBuilder builder;
                const auto addLut = [&](const LookExportLut& lut) {
                    const std::vector<std::uint8_t>* metadata
                        = lut.metadataPath.empty() ? nullptr : &state.files.bytes(lut.metadataPath);
                    const std::vector<std::uint8_t>& cube = state.files.bytes(lut.lutPath);
                    builder.addLut(reinterpret_cast<const char*>(cube.data()), cube.size(),
                                   DalvQt::toLibraryColorSpace(static_cast<DalvQt::Types::ColorSpace>(lut.colorSpace)),
                                   QFileInfo(QString::fromStdString(lut.lutPath)).fileName().toStdString(),
                                   lut.metadataTypeId, metadata ? metadata->data() : nullptr,
                                   metadata ? metadata->size() : 0);
                };
                if (cmt)
                    addLut(*cmt);
                if (drt) {
                    addLut(drt->sdr);
                    addLut(drt->hdr);
                }
                // The kind the builder will write names the entry; the file's magic cannot tell Qvk4
                // from Qvk4c.
                const std::optional<DalvLib::Look::LookFileType> kind = builder.readyState();
                if (!kind)
                    throw std::runtime_error("Given luts don't amount to a valid Ulvo Look File.");
                extension = extensionOf(*kind);
                look = builder.build();
            });
        } catch (const DalvQt::DalvQtErrorValue&) {
            state.skipped.append(lookName);
            return {LookResult::Skipped, success()};
        }
        if (mHooks.isCancelled())
            return {LookResult::Stop, success()};

        const QString entry = FileNameSanitizer::uniqueFileName(
            FileNameSanitizer::limitFileNameLength(FileNameSanitizer::safeFileName(lookName) + extension),
            state.usedNames);
        state.archive->addEntry(entry.toStdString()).write(std::move(look));
        if (!state.archive->isOk()) {
            Result result = state.archive->result();
            state.archive->discard();
            return {LookResult::Stop, result};
        }
        ++state.added;
        mHooks.setProgress(state.added,
                           QStringLiteral("Added %1 of %2 entries (%3)").arg(state.added).arg(state.total).arg(entry));
        return {LookResult::Written, success()};
    };

    // A stop ends the job at once; a cancel abandons the archive so that an earlier file stays.
    const auto stopped = [&state](const LookResult& outcome, Result& result) {
        if (outcome.kind != LookResult::Stop)
            return false;
        if (state.archive->isOpen())
            state.archive->discard();
        result = outcome.result;
        return true;
    };
    Result result = success();
    if (pairs == 0) {
        for (const LookExportLut& cmt : mJob.cmtLuts) {
            const LookResult outcome = addLookToArchive(&cmt, nullptr);
            state.files.drop(cmt.lutPath);
            if (stopped(outcome, result))
                return result;
        }
    } else {
        for (const LookExportDrtPair& drt : mJob.drtLuts) {
            if (stopped(addLookToArchive(nullptr, &drt), result))
                return result;
        }
        for (const LookExportLut& cmt : mJob.cmtLuts) {
            for (const LookExportDrtPair& drt : mJob.drtLuts) {
                if (stopped(addLookToArchive(&cmt, &drt), result))
                    return result;
            }
            state.files.drop(cmt.lutPath);
        }
    }
    return finish(state);
}

Result BatchLookJob::finish(State& state)
{
    mHooks.setProgress(state.added, QStringLiteral("Creating archive..."));
    // Nothing written: no archive, and an earlier file at the path stays.
    if (state.added == 0)
        state.archive->discard();
    else
        state.archive->close();
    if (!state.archive->isOk())
        return state.archive->result();
    if (!state.skipped.isEmpty()) {
        const QString count = QStringLiteral("Skipped %1 look(s)").arg(state.skipped.size());
        mHooks.setProgress(state.total + 1, count + QStringLiteral(": %1").arg(state.skipped.join(QStringLiteral(", "))));
        return failure(ErrorCode::UNKNOWN_ERROR, count.toStdString(), __LINE__);
    }
    mHooks.setProgress(state.total + 1, QStringLiteral("Export completed successfully."));
    return success();
}
