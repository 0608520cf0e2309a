#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>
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

} // namespace LookExportTesting
