/*
 * Shared helpers for the file browser tests: application setup, small files to browse, checksums
 * and waiting for a folder to load. A factory registered with the clip source registry accepts
 * nothing and only counts how often it is asked about each .mxf path. Tests read those counts
 * through mxfOpens. They start at zero with the process and are not reset here, so compare counts
 * before and after an action.
 */
#include "FileBrowserTestSupport.h"

#include "BoundaryTestSupport.h"
#include "Core/EmbeddedResources.h"
#include "TestHome.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "Input/MxfClipSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileSystemModel>

#include <map>
#include <mutex>
#include <string>

namespace FileBrowserTesting {

namespace {

struct OpenCounts {
    std::mutex mutex;
    std::map<std::string, int> counts;
};

// Built on first use and shared by the factory and the reader; both take its mutex before touching
// the map.
OpenCounts& openCounts()
{
    static OpenCounts instance;
    return instance;
}

// Counting happens in canHandle, and the answer is no for each path, so this factory never claims
// a clip.
class CountingFactory : public DalvLib::Input::IClipSourceFactory {
public:
    std::unique_ptr<DalvLib::Input::IClipSource> create(std::string_view) override { return nullptr; }
    bool canHandle(std::string_view path) override
    {
        // The length is checked first, since a shorter path would make the subtraction wrap and
        // substr throw. The match is case-sensitive: "a.MXF" is not counted.
        if (path.size() >= 4 && path.substr(path.size() - 4) == ".mxf") {
            const std::lock_guard lock(openCounts().mutex);
            ++openCounts().counts[std::string(path)];
        }
        return false;
    }
};

} // namespace

// The path has to be spelled exactly as the factory was given it. Looking it up with find adds no
// entry for a path not asked about.
int mxfOpens(const QString& path)
{
    const std::lock_guard lock(openCounts().mutex);
    const auto found = openCounts().counts.find(path.toStdString());
    return found == openCounts().counts.end() ? 0 : found->second;
}

void registerCountingFactory()
{
    // The static's initialiser runs once per process, so repeated calls do not register a second
    // factory.
    static const bool registered = [] {
        DalvLib::Input::ClipSourceFactory::instance().registerFactory("0-counting", std::make_unique<CountingFactory>());
        return true;
    }();
    (void)registered;
}

void ensureBrowserApplication()
{
    ensureApplication();
    static const bool registered = [] {
        registerEmbeddedResources();
        return true;
    }();
    (void)registered;
    registerCountingFactory();
}

void writeClip(const QString& path, bool finalise)
{
    DalvTools::SynthOptions options = DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 1, 3, 4);
    options.finalise = finalise;
    DalvLib::Testing::writeMxfClip(path.toStdString(), options);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// An empty result means the file could not be opened; an empty file still gives a 32-byte hash.
QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// The model lists folders in the background, so rows appear only while events are processed. The
// index is looked up again on each poll because the model may change in between. More rows than
// asked for also count as success.
bool waitForRows(QFileSystemModel& model, const QString& folder, int rows)
{
    const QModelIndex index = model.index(folder);
    if (model.canFetchMore(index))
        model.fetchMore(index);
    return BoundaryTesting::processEventsUntil([&] { return model.rowCount(model.index(folder)) >= rows; });
}

} // namespace FileBrowserTesting
