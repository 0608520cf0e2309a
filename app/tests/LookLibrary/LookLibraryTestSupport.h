#pragma once

#include "GatedSdkAdapter.h"

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QFileSystemModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>
#include <string>

namespace LookLibraryTesting {

// Loads look files as the real adapter does (the bytes parsed by the clip library) and counts the loads
// per path, and those made on the application's thread.
class LookFileSdk : public BoundaryTesting::GatedSdkAdapter {
public:
    std::optional<DalvLib::Sdk::LookDescriptor> loadLookFile(const QString& path) override;
    int loads(const QString& path) const;
    int loadsOnGuiThread() const;

private:
    mutable std::mutex mMutex; // guards everything below
    QHash<QString, int> mLoads;
    int mGuiThreadLoads = 0;
};

DalvLib::Sdk::LookDescriptor zorvLook(const std::string& lutName = "zorv-lut");
DalvLib::Sdk::LookDescriptor qvk4Look(const std::string& lutName = "qvk4-lut", bool withCdl = true);
DalvLib::Sdk::LookDescriptor qvk4cLook(const std::string& lutName = "custom-lut");

// A temporary folder of look files written by the clip library's look writer.
class LookFolder {
public:
    LookFolder();
    QString path() const { return mDir.path(); }
    QString file(const QString& relative) const { return mDir.filePath(relative); }
    QString writeLook(const QString& relative, const DalvLib::Sdk::LookDescriptor& look);
    QString writeBytes(const QString& relative, const QByteArray& bytes);
    QString makeFolder(const QString& relative);

private:
    QTemporaryDir mDir;
};

// Notes every folder the model finishes reading from now on; call it before the model is given a root path
// or its events are processed, so that waitUntilLoaded knows a folder read before it was called.
void recordLoadedFolders(QFileSystemModel* model);
// Waits until the model has read the folder (it must lie below the model's root path). A model whose reads
// are recorded answers as soon as the folder's read is in; one without waits 200 ms for a read when the
// folder already shows rows.
bool waitUntilLoaded(QFileSystemModel* model, const QString& folder);
// The names below the proxy index, depth first, as paths relative to it ("sub/nested/a.zorv").
QStringList listedNames(const QAbstractItemModel* model, const QModelIndex& root);

} // namespace LookLibraryTesting
