// Build tool: typesets a plain-text file (first line the title, blank lines between paragraphs)
// into an A4 PDF.
// Usage: dalv_textpdf <in.txt> <out.pdf>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

// Turns the text into a small HTML document, an h2 heading and one p per paragraph, and lets
// QTextDocument lay it out on the pages of a QPdfWriter. It returns 2 for wrong arguments and 1
// for a file error.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <in.txt> <out.pdf>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    // Text mode has turned CRLF into a single newline, so the blank-line split works for both line
    // endings.
    const QStringList paragraphs = QString::fromUtf8(input.readAll()).trimmed().split(QStringLiteral("\n\n"));
    QString html = QStringLiteral("<h2>%1</h2>").arg(paragraphs.value(0).toHtmlEscaped());
    for (qsizetype i = 1; i < paragraphs.size(); ++i) {
        // simplified joins a paragraph's lines with spaces; escaping keeps characters such as <
        // from being read as markup.
        html += QStringLiteral("<p>%1</p>").arg(paragraphs[i].simplified().toHtmlEscaped());
    }

    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setTitle(paragraphs.value(0));
    writer.setCreator(QStringLiteral("dalv_textpdf"));
    QTextDocument document;
    document.setHtml(html);
    document.print(&writer);
    // print returns no result, so the output file itself is examined.
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.exists() || output.size() == 0) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
