#include "LookExportTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace LookExportTesting {

ScratchFolder::ScratchFolder()
    : mDir(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/lookexport-XXXXXX"))
{
    QDir().mkpath(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()));
    if (!mDir.isValid())
        ADD_FAILURE() << "no scratch folder: " << mDir.errorString().toStdString();
}

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool hasTool(const char* name)
{
    return runCommand(std::string("command -v ") + name + " >/dev/null").exitCode == 0;
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::vector<std::string> folderEntries(const QString& path)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path.toStdString(), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<ZipEntry> readZip(const QString& path)
{
    // One line per entry: flag bits, name and data, each hex-encoded.
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                               "    for i in z.infolist():\n"
                               "        print(i.flag_bits, i.filename.encode().hex(), z.read(i).hex())\n";
    const CommandResult run
        = runCommand("python3 -c " + shellQuoted(script) + " " + shellQuoted(path.toStdString()));
    std::vector<ZipEntry> entries;
    if (run.exitCode != 0) {
        ADD_FAILURE() << "zipfile cannot read " << path.toStdString() << ": " << run.output;
        return entries;
    }
    const auto unhex = [](const std::string& hex) {
        return QByteArray::fromHex(QByteArray::fromStdString(hex)).toStdString();
    };
    std::size_t start = 0;
    while (start < run.output.size()) {
        std::size_t end = run.output.find('\n', start);
        if (end == std::string::npos)
            end = run.output.size();
        const std::string line = run.output.substr(start, end - start);
        start = end + 1;
        const std::size_t a = line.find(' ');
        const std::size_t b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        ZipEntry entry;
        entry.utf8Flag = (std::stoul(line.substr(0, a)) & 0x800u) != 0;
        entry.name = unhex(line.substr(a + 1, b - a - 1));
        entry.data = unhex(line.substr(b + 1));
        entries.push_back(entry);
    }
    return entries;
}

} // namespace LookExportTesting
