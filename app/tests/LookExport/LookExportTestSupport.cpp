#include "LookExportTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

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

bool extractZip(const QString& path, const QString& folder)
{
    const std::string script = "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n";
    const CommandResult run = runCommand("python3 -c " + shellQuoted(script) + " " + shellQuoted(path.toStdString())
        + " " + shellQuoted(folder.toStdString()));
    if (run.exitCode != 0)
        ADD_FAILURE() << "zipfile cannot unpack " << path.toStdString() << ": " << run.output;
    return run.exitCode == 0;
}

std::vector<std::pair<std::string, std::string>> zipinfoModes(const QString& path)
{
    // One line per entry: permissions, version, system, size, ..., name (-T: one-word dates).
    const CommandResult run = runCommand("zipinfo -s -T " + shellQuoted(path.toStdString()));
    std::vector<std::pair<std::string, std::string>> modes;
    if (run.exitCode != 0) {
        ADD_FAILURE() << "zipinfo cannot list " << path.toStdString() << ": " << run.output;
        return modes;
    }
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string mode, version, system, size, flags, method, date, name;
        if (!(words >> mode >> version >> system >> size >> flags >> method >> date))
            continue;
        if (mode.size() != 10 || (mode[0] != '-' && mode[0] != 'd'))
            continue;
        std::getline(words >> std::ws, name);
        modes.emplace_back(name, mode);
    }
    return modes;
}

std::string createdFileModeText()
{
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = 0666 & ~mask;
    std::string text = "-";
    for (int shift = 6; shift >= 0; shift -= 3) {
        text += (mode >> shift) & 4 ? 'r' : '-';
        text += (mode >> shift) & 2 ? 'w' : '-';
        text += (mode >> shift) & 1 ? 'x' : '-';
    }
    return text;
}

DalvLib::Sdk::Lut3d identityLut(std::uint32_t n)
{
    DalvLib::Sdk::Lut3d lut;
    lut.meshPoints = n;
    lut.scalingFactor = 65535;
    lut.data.reserve(std::size_t{n} * n * n * 3);
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r)
                for (const std::uint32_t v : {r, g, b})
                    lut.data.push_back(static_cast<std::uint16_t>((v * 65535u + (n - 1) / 2) / (n - 1)));
    return lut;
}

DalvLib::Sdk::Cdl sampleCdl()
{
    DalvLib::Sdk::Cdl cdl;
    cdl.slope = {1.2f, 1.0f, 0.8f};
    cdl.offset = {0.01f, 0.0f, -0.02f};
    cdl.power = {1.1f, 1.0f, 0.9f};
    cdl.saturation = 0.7f;
    return cdl;
}

DalvLib::Sdk::LookDescriptor identityTonra4Look(std::uint32_t n, const DalvLib::Sdk::Cdl* cdl)
{
    DalvLib::Sdk::LookDescriptor look;
    look.description = "identity";
    look.sourceColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    if (cdl != nullptr)
        look.operators.emplace_back(*cdl);
    look.operators.emplace_back(identityLut(n));
    return look;
}

DalvLib::Sdk::LookDescriptor ccmLook(bool withCreativeLut)
{
    DalvLib::Sdk::LookDescriptor look;
    look.sourceColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = DalvLib::Sdk::ColorSpace::rec709Bt1886();
    look.operators.emplace_back(sampleCdl());
    if (withCreativeLut)
        look.operators.emplace_back(identityLut(17));
    DalvLib::Sdk::CustomDrtLuts pair;
    pair.sdr.lut3d = identityLut(9);
    pair.sdr.targetColorSpace = DalvLib::Sdk::ColorSpace::rec709Bt1886();
    pair.hdr.lut3d = identityLut(5);
    pair.hdr.targetColorSpace = DalvLib::Sdk::ColorSpace::rec2020Pq();
    look.operators.emplace_back(DalvLib::Sdk::ColorSpaceTransform(pair));
    return look;
}

namespace {
QStringList gWarnings;

void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        gWarnings << message;
}
} // namespace

WarningCapture::WarningCapture() : mPrevious(qInstallMessageHandler(captureWarning))
{
    gWarnings.clear();
}

WarningCapture::~WarningCapture()
{
    qInstallMessageHandler(mPrevious);
}

QStringList WarningCapture::warnings() const
{
    return gWarnings;
}

std::vector<double> checkLut(const QString& lutPath, double r, double g, double b)
{
    std::ostringstream command;
    command << "ociochecklut " << shellQuoted(lutPath.toStdString()) << ' ' << r << ' ' << g << ' ' << b;
    const CommandResult run = runCommand(command.str());
    std::vector<double> values;
    if (run.exitCode != 0) {
        ADD_FAILURE() << command.str() << ": " << run.output;
        return values;
    }
    std::istringstream text(run.output);
    double v;
    while (text >> v)
        values.push_back(v);
    if (values.size() != 3) {
        ADD_FAILURE() << command.str() << ": " << run.output;
        values.clear();
    }
    return values;
}

} // namespace LookExportTesting
