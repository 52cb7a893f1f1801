// kelvo-guide INPUT.md OUTPUT.pdf
// Renders a Markdown user guide into an A4 PDF with DejaVu Sans, whose glyphs cover the
// Polish letters; the first level-1 heading becomes the document title. Runs without a
// display. Exit code 0 written, 1 input unreadable or output not writable, 2 usage.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <vector>

#include <cstdio>

namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

// The guides must not depend on whatever fonts the build machine prefers.
bool loadFonts() {
    bool any = false;
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                             "DejaVuSans-BoldOblique.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"})
        any = QFontDatabase::addApplicationFont(QString(kFontDir) + name) >= 0 || any;
    return any;
}

// Text width of an A4 page with the margins below, in the layout units of QTextDocument::print
// (pixels at 96 dpi): wider pictures are scaled down to it.
constexpr double kTextWidth = 640;

struct Edit {
    int position;
    int length;
    QString text;
    QTextCharFormat format;
};

// The Markdown reader gives code the platform's fixed font, which without a desktop can be a
// proportional one; code is the only text that names a family, so it gets DejaVu Sans Mono.
// Inside inline code a hyphen becomes a non-breaking one, so that an option such as "--ini"
// never splits across two lines. Pictures keep their aspect and fit the text width.
void applyFormats(QTextDocument& doc, const QDir& base) {
    std::vector<Edit> edits;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const bool codeBlock = block.blockFormat().nonBreakableLines();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                QTextImageFormat image = format.toImageFormat();
                const QImage picture(base.filePath(image.name()));
                if (picture.isNull()) {
                    std::fprintf(stderr, "kelvo-guide: cannot read the picture %s\n", qPrintable(image.name()));
                    continue;
                }
                doc.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture);
                const double width = std::min<double>(picture.width(), kTextWidth);
                image.setWidth(width);
                image.setHeight(width * picture.height() / picture.width());
                edits.push_back({fragment.position(), fragment.length(), QString(QChar::ObjectReplacementCharacter), image});
            } else if (!format.fontFamily().isEmpty()) {
                format.setFontFamily("DejaVu Sans Mono");
                format.setFontPointSize(9);
                QString text = fragment.text();
                if (!codeBlock) text.replace(QLatin1Char('-'), QChar(0x2011));
                edits.push_back({fragment.position(), fragment.length(), text, format});
            }
        }
    }
    // From the end, so that earlier positions stay valid.
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
        QTextCursor cursor(&doc);
        cursor.setPosition(e->position);
        cursor.setPosition(e->position + e->length, QTextCursor::KeepAnchor);
        if (e->format.isImageFormat()) {
            cursor.removeSelectedText();
            cursor.insertImage(e->format.toImageFormat());
        } else {
            cursor.insertText(e->text, e->format);
        }
    }
}

QString firstHeading(const QString& markdown) {
    const QRegularExpressionMatch m = QRegularExpression("^# (.+)$", QRegularExpression::MultilineOption).match(markdown);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: kelvo-guide INPUT.md OUTPUT.pdf\n");
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kelvo-guide: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());
    if (!loadFonts()) std::fprintf(stderr, "kelvo-guide: DejaVu fonts not found in %s\n", kFontDir);

    QTextDocument doc;
    QFont font("DejaVu Sans", 10);
    // Any letter spacing turns ligatures off, so "fi" stays two letters that readers can
    // search and copy.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    doc.setDefaultFont(font);
    // Pictures are named relative to the guide's own folder.
    const QDir base = QFileInfo(args[1]).absoluteDir();
    doc.setMarkdown(markdown);
    applyFormats(doc, base);

    // Written beside the target first so a failed run leaves no half document.
    const QString partial = args[2] + ".partial";
    {
        QPdfWriter writer(partial);
        writer.setTitle(firstHeading(markdown));
        writer.setCreator("KelvoExplorer");
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                         QPageLayout::Millimeter));
        doc.print(&writer);
    }
    QFile::remove(args[2]);
    if (QFileInfo(partial).size() == 0 || !QFile::rename(partial, args[2])) {
        QFile::remove(partial);
        std::fprintf(stderr, "kelvo-guide: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
