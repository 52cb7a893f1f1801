// kelvo-guide INPUT.md OUTPUT.pdf
// Renders a Markdown user guide into an A4 PDF with DejaVu Sans, whose glyphs cover the
// Polish letters; the first level-1 heading becomes the document title. Runs without a
// display. Exit code 0 written, 1 input unreadable or output not writable, 2 usage.

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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

// The Markdown reader gives code the platform's fixed font, which without a desktop can be a
// proportional one; code is the only text that names a family, so it gets DejaVu Sans Mono.
void applyFonts(QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.fontFamily().isEmpty()) {
                format.setFontFamily("DejaVu Sans Mono");
                format.setFontPointSize(9);
                QTextCursor cursor(&doc);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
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
    doc.setMarkdown(markdown);
    applyFonts(doc);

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
