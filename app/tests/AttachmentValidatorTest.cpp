/*
 * Runs the attachment validator over real files in a temporary home and then tries its two static
 * checks on plain strings. A table row writes its own file, validated() hands the path to the
 * validator in an attachment filled with marker values, and the test compares the message and size
 * that come back. An empty message means the file was accepted. One test takes its expected MIME
 * type from the system's file tool. Tests that depend on that tool or on permission bits skip
 * themselves where the check would mean nothing.
 */
#include "AttachmentTestSupport.h"
#include "QtPrinters.h"

#include "Utils/AttachmentValidator.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A limit of 0 turns the size check off, so tests using this validator see only verdicts on name,
// type and readability.
const AttachmentValidator kSupportForm({"txt", "json", "jpg", "png"}, 0);

// Starts from values no verdict here produces, so a field the validator leaves alone can be told
// from one it sets.
DropAreaAttachment validated(const AttachmentValidator& validator, const QString& path)
{
    DropAreaAttachment attachment;
    attachment.path = path;
    attachment.size = -1; // shows whether the validator set it
    // An accepted file must come back with an empty message, which proves the validator clears old
    // text as well as writing new.
    attachment.message = "stale";
    validator.validate(attachment);
    return attachment;
}

// What `file --mime-type` says about a file; empty when the tool is missing.
QString fileToolMimeType(const QString& path)
{
    // Looked up on the PATH on each call, so a machine without the tool gives an empty string and
    // not a failed start.
    const QString tool = QStandardPaths::findExecutable("file");
    if (tool.isEmpty())
        return QString();
    QProcess process;
    process.start(tool, {"--brief", "--mime-type", path});
    // Waits ten seconds at most. The tool ends its answer with a newline, which trimmed() takes
    // off so that the type can be put into a message.
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class AttachmentValidatorTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    // Must stay above files, whose initialiser calls home.root(); members are built in the order
    // they are declared.
    TestHome home;
    AttachmentFiles files{home.root()};
};

// One row of the verdict table. make creates the file only when its row runs and returns the path
// to validate.
struct FileCase {
    const char* what;
    std::function<QString(const AttachmentFiles&)> make;
    const char* message; // the expected verdict; empty for an accepted file
    qint64 size;         // expected size; -1 when the validator leaves it unset
};

TEST_F(AttachmentValidatorTest, EachFileGetsItsVerdict)
{
    // 10485760 is 10 * 1024 * 1024, which the message shows as 10 MB. The limit itself is still
    // accepted; 10485761 is the first size refused.
    const AttachmentValidator limited({"txt", "json", "jpg", "png"}, 10485760);
    // The size column also pins how far validation gets: refusals for name, type or a missing file
    // leave it at -1, while a file over the limit has its real size set.
    const std::vector<FileCase> cases = {
        {"plain text", [](const AttachmentFiles& f) { return f.write("notes.txt", "hello\n"); }, "", 6},
        {"upper-case suffix", [](const AttachmentFiles& f) { return f.write("NOTES.TXT", "hello\n"); }, "", 6},
        {"blank in the name", [](const AttachmentFiles& f) { return f.write("my report.txt", "x\n"); }, "", 2},
        {"json", [](const AttachmentFiles& f) { return f.write("log.json", "{\"a\": 1}\n"); }, "", 9},
        {"png", [](const AttachmentFiles& f) { return f.write("shot.png", pngBytes()); }, "", pngBytes().size()},
        {"empty text file", [](const AttachmentFiles& f) { return f.write("empty.txt", ""); }, "", 0},
        {"one byte over the limit",
         [](const AttachmentFiles& f) { return f.write("big.txt", QByteArray(10485761, 'a')); },
         "File is too large. Maximum allowed size is 10 MB.", 10485761},
        {"exactly the limit", [](const AttachmentFiles& f) { return f.write("edge.txt", QByteArray(10485760, 'a')); },
         "", 10485760},
        {"double dot", [](const AttachmentFiles& f) { return f.write("report..txt"); },
         "Filename contains unsafe characters.", -1},
        {"accent", [](const AttachmentFiles& f) { return f.write("résumé.txt"); },
         "Filename contains unsafe characters.", -1},
        {"semicolon", [](const AttachmentFiles& f) { return f.write("a;rm.txt"); },
         "Filename contains unsafe characters.", -1},
        {"backslash", [](const AttachmentFiles& f) { return f.write("dir\\name.txt"); },
         "Filename contains unsafe characters.", -1},
        {"control character", [](const AttachmentFiles& f) { return f.write("bell\a.txt"); },
         "Filename contains unsafe characters.", -1},
        {"wrong suffix", [](const AttachmentFiles& f) { return f.write("bundle.zip", "PK"); },
         "Unsupported file type. Allowed types: ", -1},
        {"no suffix", [](const AttachmentFiles& f) { return f.write("README"); },
         "Unsupported file type. Allowed types: ", -1},
        {"png renamed to txt", [](const AttachmentFiles& f) { return f.write("photo.txt", pngBytes()); },
         "MIME type 'image/png' does not match file extension 'txt'.", -1},
        {"text named json is taken as json", [](const AttachmentFiles& f) { return f.write("data.json", "just words\n"); },
         "", 11},
        {"binary named txt", [](const AttachmentFiles& f) { return f.write("noise.txt", QByteArray("\x01\x02\x00\xff\x10", 5)); },
         "MIME type 'application/octet-stream' does not match file extension 'txt'.", -1},
        {"json named txt", [](const AttachmentFiles& f) { return f.write("data.txt", "{\"a\": 1}\n"); }, "", 9},
        {"missing file", [](const AttachmentFiles& f) { return f.missing("never.txt"); }, "File does not exist.", -1},
        {"directory", [](const AttachmentFiles& f) { QDir().mkpath(f.missing("folder.txt")); return f.missing("folder.txt"); },
         "File does not exist.", -1},
        {"link to a missing file",
         [](const AttachmentFiles& f) {
             // The first argument is the target, the second the link's name. The target is never
             // written, so the link exists but leads nowhere.
             QFile::link(f.missing("target.txt"), f.missing("dangling.txt"));
             return f.missing("dangling.txt");
         },
         "File does not exist.", -1},
        {"link to a png, named txt",
         [](const AttachmentFiles& f) {
             // The suffix comes from the link's name and the type from the file it leads to, so a
             // link cannot disguise its target's content.
             QFile::link(f.write("real.png", pngBytes()), f.missing("alias.txt"));
             return f.missing("alias.txt");
         },
         "MIME type 'image/png' does not match file extension 'txt'.", -1},
        {"link to text",
         [](const AttachmentFiles& f) {
             // The expected size of 3 is that of the target's "abc", not of the link itself.
             QFile::link(f.write("real.txt", "abc"), f.missing("alias2.txt"));
             return f.missing("alias2.txt");
         },
         "", 3},
        {"fifo",
         [](const AttachmentFiles& f) {
             ::mkfifo(QFile::encodeName(f.missing("pipe.txt")).constData(), 0600);
             // Opening a fifo for reading blocks until a writer appears, so the validator has to
             // refuse it before it opens anything.
             return f.missing("pipe.txt");
         },
         "File does not exist.", -1},
    };
    // The rows share one folder, so each needs its own file name: a repeated one would overwrite
    // an earlier file or make QFile::link fail.
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.make(files);
        const DropAreaAttachment result = validated(limited, path);
        const QString expected = QString::fromUtf8(c.message);
        // The order of the listed suffixes is not fixed, so only the start of this message is
        // compared. The other messages must match in full, the empty one included.
        if (expected.endsWith("Allowed types: "))
            EXPECT_TRUE(result.message.startsWith(expected)) << result.message.toStdString();
        else
            EXPECT_EQ(result.message, expected);
        EXPECT_EQ(result.size, c.size);
    }
}

TEST_F(AttachmentValidatorTest, TheFileToolSeesTheSameTypeAsTheValidator)
{
    if (QStandardPaths::findExecutable("file").isEmpty())
        GTEST_SKIP() << "the file tool is not installed (scripts/install-deps.sh installs it)";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* suffix;
    };
    // Every row is a mismatch on purpose, because only the mismatch message carries the type the
    // validator detected.
    const std::vector<Case> cases = {
        {"photo.txt", pngBytes(), "txt"},
        {"picture.json", pngBytes(), "json"},
        {"noise.txt", QByteArray("\x01\x02\x00\xff\x10", 5), "txt"},
        {"photo.jpg", QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", 15), "jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.write(c.name, c.bytes);
        const QString seen = fileToolMimeType(path);
        // The expected text is built from the tool's answer, so a tool that names a type
        // differently on some system does not break the test.
        EXPECT_EQ(validated(kSupportForm, path).message,
                  QString("MIME type '%1' does not match file extension '%2'.").arg(seen, c.suffix));
    }
}

TEST_F(AttachmentValidatorTest, UnsupportedTypeListsEveryAllowedSuffixOnce)
{
    const AttachmentValidator validator({"TXT", "json", "txt"}, 0);
    const QStringList allowed = validator.allowedSuffixes();
    // The set comparison ignores order but would hide a repeated entry, so the count is checked as
    // well: "TXT" and "txt" must end up as one suffix.
    EXPECT_EQ(QSet<QString>(allowed.begin(), allowed.end()), (QSet<QString>{"txt", "json"}));
    EXPECT_EQ(allowed.size(), 2);
    const QString message = validated(validator, files.write("a.zip", "PK")).message;
    EXPECT_TRUE(message == "Unsupported file type. Allowed types: txt, json" ||
                message == "Unsupported file type. Allowed types: json, txt")
        << message.toStdString();

    // With nothing allowed every file is refused, and the message stops after the colon and blank.
    const AttachmentValidator none({}, 0);
    EXPECT_EQ(validated(none, files.write("b.txt")).message, "Unsupported file type. Allowed types: ");
}

TEST_F(AttachmentValidatorTest, NoLimitAcceptsAnySizeAndTheLimitRoundsToWholeMegabytes)
{
    EXPECT_EQ(validated(kSupportForm, files.write("big.txt", QByteArray(3 << 20, 'a'))).message, QString());
    // 1572864 is 1.5 * 1048576. The file below is one byte larger, and the message rounds the
    // limit up to 2 MB although the check uses the exact bytes.
    const AttachmentValidator oneAndAHalf({"txt"}, 1572864); // 1.5 MB shows rounded
    const DropAreaAttachment result = validated(oneAndAHalf, files.write("c.txt", QByteArray(1572865, 'a')));
    EXPECT_EQ(result.message, "File is too large. Maximum allowed size is 2 MB.");
    EXPECT_EQ(result.size, 1572865);
}

TEST_F(AttachmentValidatorTest, AnUnreadableFileIsRefused)
{
    // Permission bits do not stop root from reading, so the file would be accepted there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString path = files.write("secret.txt", "x");
    // Write permission alone leaves the owner unable to read. The name and suffix are fine, so the
    // refusal can only come from reading.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const DropAreaAttachment result = validated(kSupportForm, path);
    EXPECT_EQ(result.message, "File cannot be read.");
    EXPECT_EQ(result.size, -1);
}

struct NameCase {
    const char* name;
    bool safe;
};

TEST(AttachmentValidatorNames, SafeNamesAreAsciiWordsDotsHyphensAndBlanks)
{
    // Single dots pass but two in a row do not. The name ending in a newline guards against a
    // pattern closed with $, which would match just before it.
    const std::vector<NameCase> cases = {
        {"notes.txt", true},  {"my report.txt", true}, {"a-b_c.1.json", true}, {"x", true},
        {"", false},          {"..", false},          {"a..b", false},        {"a/b.txt", false},
        {"a\\b.txt", false},  {"résumé.txt", false},  {"a;b.txt", false},     {"tab\t.txt", false},
        {"line.txt\n", false}, {"$(x).txt", false},    {"*.txt", false},
    };
    for (const NameCase& c : cases) {
        const QString name = QString::fromUtf8(c.name, qsizetype(std::strlen(c.name)));
        EXPECT_EQ(AttachmentValidator::isSafeFileName(name), c.safe) << c.name;
    }
    // Needs the explicit length of 8: strlen would stop at the null character and test the
    // acceptable name "nul".
    EXPECT_FALSE(AttachmentValidator::isSafeFileName(QString::fromUtf8("nul\0.txt", 8)));
}

struct MimeCase {
    const char* suffix;
    const char* mime;
    bool matches;
};

TEST(AttachmentValidatorMime, SuffixDecidesTheFamily)
{
    // An empty suffix matches any type, and jpg accepts image/png because only the image family
    // counts. "TXT" matches nothing, so callers must pass the suffix in lower case.
    const std::vector<MimeCase> cases = {
        {"", "application/zip", true},        {"txt", "text/plain", true},       {"txt", "text/x-log", true},
        {"txt", "application/json", false},   {"json", "application/json", true}, {"json", "text/plain", false},
        {"jpg", "image/jpeg", true},          {"jpg", "image/png", true},         {"png", "image/png", true},
        {"png", "text/plain", false},         {"TXT", "text/plain", false},       {"zip", "application/zip", false},
    };
    for (const MimeCase& c : cases)
        EXPECT_EQ(AttachmentValidator::mimeMatchesSuffix(c.suffix, c.mime), c.matches) << c.suffix << " " << c.mime;
}

} // namespace
