#include "Core/Clip/ClipRefusal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <string_view>

namespace ClipRefusal {

namespace {

const QLatin1String kFrameToken("%07d");
constexpr int kListingThreads = 4;

// The names learnt per pattern, the learnings in hand, and the test's lister, under one mutex.
struct SequenceNames {
    QMutex mutex;
    QHash<QString, QString> known;
    QHash<QString, QFuture<QString>> learning;
    FolderLister lister;
};

// Never destroyed: a listing stalled on a share may still end after the statics went.
SequenceNames& sequenceNames()
{
    static SequenceNames* const names = new SequenceNames;
    return *names;
}

// Listings of their own: one may hang on a share that stalls, and must hold no thread of the global pool,
// which Qt's painting and the clip openings use. Never joined at exit, for the same reason.
QThreadPool& listingPool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(kListingThreads);
        return created;
    }();
    return *pool;
}

struct SequencePattern {
    QString folder;
    QString fileName;
    QString prefix;
    QString suffix;
};

// A path with one frame token in its file name.
std::optional<SequencePattern> sequencePattern(const QString& clipPath)
{
    const QFileInfo info(clipPath);
    const QString fileName = info.fileName();
    const qsizetype token = fileName.indexOf(kFrameToken);
    if (token < 0 || fileName.indexOf(kFrameToken, token + 1) >= 0)
        return std::nullopt;
    return SequencePattern{info.path(), fileName, fileName.left(token), fileName.mid(token + kFrameToken.size())};
}

// The file browser's range from the folder's files of the sequence; empty when none is there.
QString listedSequenceName(const SequencePattern& pattern)
{
    FolderLister lister;
    {
        const QMutexLocker lock(&sequenceNames().mutex);
        lister = sequenceNames().lister;
    }
    const QString filter = pattern.prefix + QLatin1Char('*') + pattern.suffix;
    const QStringList names
        = lister ? lister(pattern.folder, filter) : QDir(pattern.folder).entryList({filter}, QDir::Files | QDir::System);
    qint64 low = -1;
    qint64 high = -1;
    for (const QString& name : names) {
        if (!name.startsWith(pattern.prefix) || !name.endsWith(pattern.suffix)
            || name.size() < pattern.prefix.size() + pattern.suffix.size())
            continue;
        const QStringView digits
            = QStringView(name).mid(pattern.prefix.size(), name.size() - pattern.prefix.size() - pattern.suffix.size());
        if (digits.size() < 7 || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            continue;
        const qint64 number = digits.toLongLong();
        low = low < 0 ? number : std::min(low, number);
        high = std::max(high, number);
    }
    if (low < 0)
        return {};
    return pattern.prefix + QStringLiteral("[%1-%2]").arg(low, 7, 10, QLatin1Char('0')).arg(high, 7, 10, QLatin1Char('0'))
        + pattern.suffix;
}

// A refusal recognised by a piece of the library's message, first match wins.
struct KnownRefusal {
    const char* fragment;
    const char* reason;
};

constexpr std::array<KnownRefusal, 14> kKnownRefusals = {{
    {"misses the mandatory ULVO Clip SubDescriptor",
        QT_TRANSLATE_NOOP("ClipRefusal", "it is not a camera clip: the camera's clip sub-descriptor is missing")},
    {"misses the mandatory ULVO",
        QT_TRANSLATE_NOOP("ClipRefusal", "it is not a camera clip: a camera sub-descriptor is missing")},
    {"no 'trak' atom for timecode track found",
        QT_TRANSLATE_NOOP("ClipRefusal", "it is not a camera clip: it has no timecode track")},
    {"for VideoCodec", QT_TRANSLATE_NOOP("ClipRefusal", "it is not a camera clip: its video was not recorded by a camera")},
    {"could not find 'keys' atom", QT_TRANSLATE_NOOP("ClipRefusal", "it is not a camera clip: its camera metadata is missing")},
    {"com.ulvo.camera.", QT_TRANSLATE_NOOP("ClipRefusal", "it is not a camera clip: its camera metadata is incomplete")},
    {"only PCM audio supported", QT_TRANSLATE_NOOP("ClipRefusal", "its sound is not PCM, which is not supported")},
    {"no 'trak' atoms found",
        QT_TRANSLATE_NOOP("ClipRefusal", "it is damaged or not a QuickTime movie: no tracks were found")},
    {"no 'trak' atom for video track found",
        QT_TRANSLATE_NOOP("ClipRefusal", "it is damaged or not a camera clip: it has no video track")},
    {"lies outside the file", QT_TRANSLATE_NOOP("ClipRefusal", "it is damaged: the file is cut short")},
    {"past the end of the file", QT_TRANSLATE_NOOP("ClipRefusal", "it is damaged: the file is cut short")},
    {"beyond the file", QT_TRANSLATE_NOOP("ClipRefusal", "it is damaged: the file is cut short")},
    {"file not open", QT_TRANSLATE_NOOP("ClipRefusal", "the file cannot be read")},
    {"FileReader '", QT_TRANSLATE_NOOP("ClipRefusal", "the file cannot be read")},
}};

// The rest by the error's kind.
struct CodeReason {
    DalvLib::ResultCode code;
    const char* reason;
};

constexpr std::array<CodeReason, 4> kCodeReasons = {{
    {DalvLib::ResultCode::FILE_IO_ERROR, QT_TRANSLATE_NOOP("ClipRefusal", "the file cannot be read")},
    {DalvLib::ResultCode::TYPE_NOT_SUPPORTED, QT_TRANSLATE_NOOP("ClipRefusal", "it is not a clip of a supported kind")},
    {DalvLib::ResultCode::NOT_IMPLEMENTED, QT_TRANSLATE_NOOP("ClipRefusal", "its format is not supported")},
    {DalvLib::ResultCode::OPERATION_NOT_SUPPORTED, QT_TRANSLATE_NOOP("ClipRefusal", "its format is not supported")},
}};

const char* const kDamaged = QT_TRANSLATE_NOOP("ClipRefusal", "it is damaged or not a clip");
const char* const kUnknown = QT_TRANSLATE_NOOP("ClipRefusal", "it could not be opened");
const char* const kNoMemory = QT_TRANSLATE_NOOP("ClipRefusal", "there is not enough memory to show it");
const char* const kViewerFailed = QT_TRANSLATE_NOOP("ClipRefusal", "the viewer failed to prepare it");

// Pieces of a message that say memory ran out, wherever it ran out.
constexpr std::array<std::string_view, 5> kNoMemoryFragments
    = {"bad_alloc", "MEMORY_ACCESS_ERROR", "Couldn't alloc", "OUT_OF_HOST_MEMORY", "OUT_OF_DEVICE_MEMORY"};

// Library codes that speak of the file's bytes, not of the viewer.
constexpr std::array<DalvLib::ResultCode, 8> kFileCodes
    = {DalvLib::ResultCode::FILE_IO_ERROR, DalvLib::ResultCode::INVALID_FORMAT, DalvLib::ResultCode::MXF_ERROR,
        DalvLib::ResultCode::QUICKTIME_ERROR, DalvLib::ResultCode::VRX_ERROR, DalvLib::ResultCode::JSON_ERROR,
        DalvLib::ResultCode::EXR_ERROR, DalvLib::ResultCode::TYPE_NOT_SUPPORTED};

QString refusalTr(const char* text)
{
    return QCoreApplication::translate("ClipRefusal", text);
}

// The system's own words after a file reader's "FileReader '<path>': ", if the message has them.
QString readerSystemText(std::string_view message)
{
    const std::size_t reader = message.find("FileReader '");
    if (reader == std::string_view::npos)
        return {};
    const std::size_t end = message.find("': ", reader);
    if (end == std::string_view::npos)
        return {};
    // A message quoted inside another ends at the quote.
    std::string_view text = message.substr(end + 3);
    text = text.substr(0, text.find('"'));
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.remove_suffix(1);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString refusalReason(const std::optional<DalvLib::Result>& failure)
{
    if (!failure)
        return refusalTr(kUnknown);
    const std::string_view message = failure->message();
    for (const KnownRefusal& known : kKnownRefusals) {
        if (message.find(known.fragment) == std::string_view::npos)
            continue;
        QString reason = refusalTr(known.reason);
        if (const QString system = readerSystemText(message); !system.isEmpty())
            reason += QStringLiteral(" (%1)").arg(system);
        return reason;
    }
    for (const CodeReason& known : kCodeReasons) {
        if (failure->code() != known.code)
            continue;
        QString reason = refusalTr(known.reason);
        if (const QString system = readerSystemText(message); !system.isEmpty())
            reason += QStringLiteral(" (%1)").arg(system);
        return reason;
    }
    return refusalTr(kDamaged);
}

// The code a library error's full text starts with ("Error <name> in file ...").
std::optional<DalvLib::ResultCode> libraryCodeOf(std::string_view message)
{
    constexpr std::string_view prefix = "Error ";
    if (message.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view rest = message.substr(prefix.size());
    const std::string_view name = rest.substr(0, rest.find_first_of(" :"));
    for (int code = 0; code <= static_cast<int>(DalvLib::ResultCode::VRX_ERROR); ++code) {
        const auto candidate = static_cast<DalvLib::ResultCode>(code);
        if (name == DalvLib::resultCodeName(candidate))
            return candidate;
    }
    return std::nullopt;
}

// The innermost words of an error's text: a library error's quoted message, an exception's quoted text.
QString innerText(std::string_view message)
{
    for (;;) {
        if (libraryCodeOf(message)) {
            const std::size_t open = message.find(": \"");
            if (open == std::string_view::npos || message.back() != '"')
                break;
            message = message.substr(open + 3, message.size() - open - 4);
            continue;
        }
        constexpr std::string_view exception = "std::exception '";
        if (message.substr(0, exception.size()) == exception && message.size() > exception.size()
            && message.back() == '\'') {
            message = message.substr(exception.size(), message.size() - exception.size() - 1);
            continue;
        }
        break;
    }
    while (!message.empty() && (message.back() == '.' || message.back() == ' '))
        message.remove_suffix(1);
    return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

bool hasKnownRefusal(std::string_view message)
{
    return std::any_of(kKnownRefusals.cbegin(), kKnownRefusals.cend(),
        [&](const KnownRefusal& known) { return message.find(known.fragment) != std::string_view::npos; });
}

QString preparationReason(std::string_view message)
{
    const bool noMemory = std::any_of(kNoMemoryFragments.cbegin(), kNoMemoryFragments.cend(),
        [&](std::string_view fragment) { return message.find(fragment) != std::string_view::npos; });
    if (noMemory)
        return refusalTr(kNoMemory);
    const std::optional<DalvLib::ResultCode> code = libraryCodeOf(message);
    const bool fileFault = code && std::find(kFileCodes.cbegin(), kFileCodes.cend(), *code) != kFileCodes.cend();
    if (fileFault || hasKnownRefusal(message))
        return refusalReason(DalvLib::Result(code.value_or(DalvLib::ResultCode::UNKNOWN_ERROR), message, "", 0));
    const QString inner = innerText(message);
    QString reason = refusalTr(kViewerFailed);
    if (!inner.isEmpty())
        reason += QStringLiteral(" (%1)").arg(inner);
    return reason;
}

QString refusedFileName(const QString& clipPath)
{
    const QFileInfo info(clipPath);
    return info.fileName().isEmpty() ? clipPath : sequenceName(clipPath);
}

} // namespace

QString sequenceName(const QString& clipPath)
{
    const std::optional<SequencePattern> pattern = sequencePattern(clipPath);
    if (!pattern)
        return QFileInfo(clipPath).fileName();
    {
        const QMutexLocker lock(&sequenceNames().mutex);
        if (const auto known = sequenceNames().known.constFind(clipPath); known != sequenceNames().known.cend())
            return known.value();
    }
    // Not listed here: the caller may be the window's thread, and a folder whose frames cannot be read is
    // most likely on a share that stalls.
    return QString(pattern->fileName).replace(kFrameToken, QLatin1String("#######"));
}

QFuture<QString> learnSequenceName(const QString& clipPath)
{
    const std::optional<SequencePattern> pattern = sequencePattern(clipPath);
    if (!pattern)
        return QtFuture::makeReadyFuture(QFileInfo(clipPath).fileName());
    SequenceNames& names = sequenceNames();
    const QMutexLocker lock(&names.mutex);
    if (const auto known = names.known.constFind(clipPath); known != names.known.cend())
        return QtFuture::makeReadyFuture(known.value());
    if (const auto learning = names.learning.constFind(clipPath); learning != names.learning.cend())
        return learning.value();
    QFuture<QString> future = QtConcurrent::run(&listingPool(), [clipPath, pattern = *pattern] {
        const QString name = listedSequenceName(pattern);
        SequenceNames& names = sequenceNames();
        const QMutexLocker lock(&names.mutex);
        names.learning.remove(clipPath);
        // A sequence without files now is asked again at its next activation.
        if (!name.isEmpty())
            names.known.insert(clipPath, name);
        return name;
    });
    names.learning.insert(clipPath, future);
    return future;
}

void setFolderLister(FolderLister lister)
{
    const QMutexLocker lock(&sequenceNames().mutex);
    sequenceNames().lister = std::move(lister);
}

QString text(const QString& clipPath, const std::optional<DalvLib::Result>& failure)
{
    return refusalTr("\u201c%1\u201d cannot be shown: %2.").arg(refusedFileName(clipPath), refusalReason(failure));
}

QString preparationText(const QString& clipPath, std::string_view message)
{
    return refusalTr("\u201c%1\u201d cannot be shown: %2.").arg(refusedFileName(clipPath), preparationReason(message));
}

QString notAnsweringText(const QString& clipPath)
{
    return refusalTr("\u201c%1\u201d cannot be shown: its volume is not answering.").arg(refusedFileName(clipPath));
}

QString frameText(const QString& clipPath, const std::optional<DalvLib::Result>& failure)
{
    return refusalTr("A frame of \u201c%1\u201d can no longer be read: %2.")
        .arg(refusedFileName(clipPath), refusalReason(failure));
}

} // namespace ClipRefusal
