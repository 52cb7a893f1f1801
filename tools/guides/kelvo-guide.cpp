// kelvo-guide INPUT.md OUTPUT.pdf
// Renders a Markdown user guide into an A4 PDF with DejaVu Sans, whose glyphs cover the
// Polish letters; the first level-1 heading becomes the document title. Runs without a
// display. Exit code 0 written, 1 input unreadable, output not writable or no DejaVu Sans,
// 2 usage.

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

#include <fontconfig/fontconfig.h>

namespace {

struct Face {
    const char* file;  ///< its name in a program folder's fonts/
    const char* family;
    const char* style;  ///< as fontconfig names it
};

constexpr Face kFaces[] = {
    {"DejaVuSans.ttf", "DejaVu Sans", "Book"},
    {"DejaVuSans-Bold.ttf", "DejaVu Sans", "Bold"},
    {"DejaVuSans-Oblique.ttf", "DejaVu Sans", "Oblique"},
    {"DejaVuSans-BoldOblique.ttf", "DejaVu Sans", "Bold Oblique"},
    {"DejaVuSansMono.ttf", "DejaVu Sans Mono", "Book"},
    {"DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono", "Bold"},
};

// The file of `face` as fontconfig knows it, wherever the system keeps it; empty when it has
// no face of that family and style (it would offer a stand-in of another family).
QString fontconfigFile(FcConfig* config, const Face& face) {
    QString file;
    const QByteArray name = QByteArray(face.family) + ":style=" + face.style;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.constData()));
    if (pattern && FcConfigSubstitute(config, pattern, FcMatchPattern)) {
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8 *family = nullptr, *style = nullptr, *path = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                FcPatternGetString(match, FC_STYLE, 0, &style) == FcResultMatch &&
                FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
                qstrcmp(reinterpret_cast<const char*>(family), face.family) == 0 &&
                qstrcmp(reinterpret_cast<const char*>(style), face.style) == 0)
                file = QFile::decodeName(reinterpret_cast<const char*>(path));
            FcPatternDestroy(match);
        }
    }
    if (pattern) FcPatternDestroy(pattern);
    return file;
}

// The guides must not depend on whatever fonts the build machine prefers: each face comes
// from the fonts/ folder of the program folder the guide is written into, as the reports
// take theirs, else from wherever fontconfig finds it. Returns the faces not found.
QStringList loadFonts(const QDir& programFolder) {
    QStringList missing;
    FcConfig* config = FcInitLoadConfigAndFonts();
    for (const Face& face : kFaces) {
        QString file = programFolder.filePath(QStringLiteral("fonts/") + face.file);
        if (!QFileInfo(file).isFile()) file = config ? fontconfigFile(config, face) : QString();
        if (file.isEmpty() || QFontDatabase::addApplicationFont(file) < 0)
            missing << QStringLiteral("%1 %2").arg(face.family, face.style);
    }
    if (config) FcConfigDestroy(config);
    return missing;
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
                edits.push_back(
                    {fragment.position(), fragment.length(), QString(QChar::ObjectReplacementCharacter), image});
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
    const QRegularExpressionMatch m =
        QRegularExpression("^# (.+)$", QRegularExpression::MultilineOption).match(markdown);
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
    const QDir programFolder = QFileInfo(args[2]).absoluteDir();
    const QStringList missing = loadFonts(programFolder);
    if (missing.contains(QStringLiteral("DejaVu Sans Book"))) {
        // Another face would lose the Polish letters or change the layout: no guide then.
        std::fprintf(stderr, "kelvo-guide: DejaVu Sans is neither in %s nor known to fontconfig\n",
                     qPrintable(QDir::toNativeSeparators(programFolder.filePath("fonts"))));
        return 1;
    }
    for (const QString& face : missing)
        std::fprintf(stderr, "kelvo-guide: %s not found: its text is drawn from the regular face\n", qPrintable(face));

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
