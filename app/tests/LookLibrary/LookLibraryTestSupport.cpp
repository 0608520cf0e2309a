/*
 * Gives tests real look files on disk, an adapter that counts how often they are loaded, and ways
 * to wait for and list a file-system model. The look builders make descriptors that LookFolder
 * turns into bytes and writes below its temporary folder; LookFileSdk reads such a file back and
 * parses it. For a model, recordLoadedFolders goes first, then waitUntilLoaded, then listedNames,
 * which sees only the rows the model already holds.
 */
#include "LookLibraryTestSupport.h"

#include "LookTestSupport.h"

#include "DalvLib/Look/LookFiles.h"
#include "DalvLib/Sdk/JsonForm.h"
#include "Utils/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <exception>
#include <map>
#include <mutex>

namespace LookLibraryTesting {

using DalvLib::Sdk::LookDescriptor;
using namespace DalvQt::Types;

// The count goes up before the read, so a load that fails is counted too. The lock ends with the
// inner block, so reading and parsing on one thread do not hold up another.
std::optional<LookDescriptor> LookFileSdk::loadLookFile(const QString& path)
{
    {
        const std::lock_guard lock(mMutex);
        ++mLoads[path];
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            ++mGuiThreadLoads;
    }
    try {
        const std::vector<std::uint8_t> bytes = FileUtils::readFileBytes(path.toStdString());
        return DalvLib::Look::parseUlvoLook(bytes.data(), bytes.size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int LookFileSdk::loads(const QString& path) const
{
    const std::lock_guard lock(mMutex);
    // A path never loaded gives 0. The key is the string as it was passed to loadLookFile, so
    // another spelling of the same path is counted apart.
    return mLoads.value(path);
}

int LookFileSdk::loadsOnGuiThread() const
{
    const std::lock_guard lock(mMutex);
    return mGuiThreadLoads;
}

LookDescriptor zorvLook(const std::string& lutName)
{
    return LookTesting::look(
        {LookTesting::cdl(1.1f), LookTesting::lut(lutName), LookTesting::transformTo(Video_REC709)}, Tonra_WideGamut_V3,
        Video_REC709);
}

LookDescriptor qvk4Look(const std::string& lutName, bool withCdl)
{
    std::vector<DalvLib::Sdk::LookOperator> operators;
    if (withCdl)
        operators.push_back(LookTesting::identityCdl());
    operators.push_back(LookTesting::lut(lutName));
    operators.push_back(LookTesting::transformTo(Video_REC709));
    return LookTesting::look(operators, Tonra_WideGamut_V4, Video_REC709);
}

LookDescriptor qvk4cLook(const std::string& lutName)
{
    return LookTesting::look(
        {LookTesting::identityCdl(), LookTesting::lut(lutName), LookTesting::drt(Video_REC709, Video_REC2100_PQ)},
        Tonra_WideGamut_V4, Video_REC709);
}

LookFolder::LookFolder()
    : mDir(QDir::tempPath() + QStringLiteral("/dalvlooks-XXXXXX"))
{
}

QString LookFolder::writeLook(const QString& relative, const LookDescriptor& look)
{
    // The same look is written by many tests, and burning its LUT takes a while: made once a process.
    static std::mutex mutex;
    // Shared by every LookFolder in the process; entries stay until it ends.
    static std::map<std::string, std::vector<std::uint8_t>> made;
    const std::string key = look.fileName.value_or(std::string()) + '\n' + DalvLib::Sdk::toJson(look);
    std::vector<std::uint8_t> bytes;
    {
        // Held while the file is made, so a second thread asking for the same look waits and then
        // finds it. The bytes are copied out, which leaves the disk write outside the lock.
        const std::lock_guard lock(mutex);
        auto found = made.find(key);
        if (found == made.end())
            found = made.emplace(key, DalvLib::Look::createLookFile(look)).first;
        bytes = found->second;
    }
    return writeBytes(relative, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

QString LookFolder::writeBytes(const QString& relative, const QByteArray& bytes)
{
    const QString path = mDir.filePath(relative);
    // Opening a file does not create its parent folders, so "sub/a.zorv" needs "sub" made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An existing file is replaced. A failed open or a short write gives an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QString LookFolder::makeFolder(const QString& relative)
{
    const QString path = mDir.filePath(relative);
    QDir().mkpath(path);
    return path;
}

namespace {

constexpr const char* kLoadedFolders = "dalvTestLoadedFolders";

} // namespace

void recordLoadedFolders(QFileSystemModel* model)
{
    // Even an empty list makes the property valid, which is how waitUntilLoaded tells a recorded
    // model from one without records.
    model->setProperty(kLoadedFolders, QStringList{});
    QObject::connect(model, &QFileSystemModel::directoryLoaded, model, [model](const QString& path) {
        QStringList loaded = model->property(kLoadedFolders).toStringList();
        loaded << QDir::cleanPath(path);
        model->setProperty(kLoadedFolders, loaded);
    });
}

bool waitUntilLoaded(QFileSystemModel* model, const QString& folder)
{
    const QModelIndex index = model->index(folder);
    // An unknown path fails at once instead of using up the ten seconds.
    if (!index.isValid())
        return false;
    const QString clean = QDir::cleanPath(folder);
    const bool recorded = model->property(kLoadedFolders).isValid();
    // Made before fetchMore, so that a read started there cannot finish unnoticed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    if (model->canFetchMore(index))
        model->fetchMore(index);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (recorded) {
            if (model->property(kLoadedFolders).toStringList().contains(clean))
                return true;
        } else {
            for (const QList<QVariant>& call : loaded) {
                if (QDir::cleanPath(call.at(0).toString()) == clean)
                    return true;
            }
            // Already read before the spy existed: the rows are there.
            if (model->rowCount(index) > 0 && !model->canFetchMore(index) && loaded.isEmpty() && timer.elapsed() > 200)
                return true;
        }
        // Runs the event loop, through which the model delivers its reads; a plain sleep would
        // wait in vain.
        QTest::qWait(recorded ? 1 : 10);
    }
    return false;
}

QStringList listedNames(const QAbstractItemModel* model, const QModelIndex& root)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex child = model->index(row, 0, root);
        const QString name = child.data(Qt::DisplayRole).toString();
        names << name;
        for (const QString& below : listedNames(model, child))
            names << name + QLatin1Char('/') + below;
    }
    // Sorted as whole strings, so the result does not depend on the model's row order: "sub-b"
    // lands between "sub" and "sub/a", as '-' sorts before '/'.
    names.sort();
    return names;
}

} // namespace LookLibraryTesting
