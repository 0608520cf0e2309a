#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace LookExportTesting {

// A fresh folder under TEST_TMPDIR (or the system's temporary folder), removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    QString path() const { return mDir.path(); }
    QString file(const QString& name) const { return mDir.filePath(name); }
    std::string fileUtf8(const QString& name) const { return file(name).toStdString(); }

private:
    QTemporaryDir mDir;
};

struct CommandResult {
    int exitCode = -1;
    std::string output;
};

// Runs a shell command; its standard output and error, and its exit code.
CommandResult runCommand(const std::string& command);
bool hasTool(const char* name);
// A text as one single-quoted shell word.
std::string shellQuoted(const std::string& text);

QByteArray fileBytes(const QString& path);
void writeFileBytes(const QString& path, const QByteArray& bytes);
// The names of a folder's entries, hidden ones included, sorted.
std::vector<std::string> folderEntries(const QString& path);

struct ZipEntry {
    std::string name;
    std::string data;
    // The general-purpose flag bit 11: the name is UTF-8.
    bool utf8Flag = false;
};

// The entries of an archive in their stored order, read with Python's zipfile; empty when it cannot be
// read (the reason goes to the test log).
std::vector<ZipEntry> readZip(const QString& path);
// Unpacks with Python's zipfile; false (output in the log) when it fails.
bool extractZip(const QString& path, const QString& folder);
// Each entry's name and the permissions zipinfo lists for it ("-rw-r--r--"), in stored order; empty
// when zipinfo fails (its output goes to the test log).
std::vector<std::pair<std::string, std::string>> zipinfoModes(const QString& path);
// The permissions, as zipinfo and ls list them, of a file made now with mode 0666 under the umask.
std::string createdFileModeText();

} // namespace LookExportTesting

namespace LookExportTesting {

// An identity 3D LUT of n points per axis (red fastest).
DalvLib::Sdk::Lut3d identityLut(std::uint32_t n);
// Tonra4 in and out, an identity creative LUT; a CDL in front when given.
DalvLib::Sdk::LookDescriptor identityTonra4Look(std::uint32_t n, const DalvLib::Sdk::Cdl* cdl = nullptr);
// A custom colour management look: Tonra4 source, Rec.709 target, [CDL][creative LUT] and the SDR
// (Rec.709) and HDR (Rec.2100 PQ) display-rendering pair, all identities.
DalvLib::Sdk::LookDescriptor ccmLook(bool withCreativeLut);
DalvLib::Sdk::Cdl sampleCdl();

// Collects the texts of Qt warnings while it lives (one test thread).
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
    QStringList warnings() const;

private:
    QtMessageHandler mPrevious;
};

// The output triple of ociochecklut for one input; empty when it failed (output in the log).
std::vector<double> checkLut(const QString& lutPath, double r, double g, double b);

} // namespace LookExportTesting
