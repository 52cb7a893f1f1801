// The user guides and the desktop entry of the program folder.
#include "Run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include "TempDir.h"

namespace {

// The final dash sends the text to standard output. A failed run is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value, and the caller goes on with whatever
// text came out.
QString pdfText(const QString& pdf) {
    const RunResult r = runProgram("pdftotext", {"-enc", "UTF-8", pdf, "-"});
    EXPECT_EQ(r.exitCode, 0) << pdf.toStdString();
    // Lines break where the page does: compare words, not layout.
    return QString::fromUtf8(r.out).simplified();
}

struct GuideCase {
    const char* file;
    std::vector<const char*> headings;
};

TEST(UserGuides, BothGuidesHoldTheirMainHeadings) {
    const std::vector<GuideCase> guides = {
        {"KelvoExplorer.pdf",
         {"KelvoExplorer User Guide", "1. Getting started", "2. The settings file", "3. The pages of the window",
          "4. Single run", "5. Batch run", "6. Output files and folders", "7. Reports, spreadsheets and erasing",
          "8. The 3D view", "9. Online update", "How a publisher signs a package", "10. Troubleshooting"}},
        {"KelvoExplorerPL.pdf",
         {"KelvoExplorer – podręcznik użytkownika", "1. Pierwsze kroki", "2. Plik ustawień", "3. Strony okna",
          "4. Pojedynczy przebieg", "5. Przebieg wsadowy", "6. Pliki i foldery wyników",
          "7. Raporty, arkusze kalkulacyjne i usuwanie wyników", "8. Widok 3D", "9. Aktualizacja online",
          "Jak wydawca podpisuje pakiet", "10. Rozwiązywanie problemów"}},
    };
    for (const GuideCase& g : guides) {
        const QString text = pdfText(QDir(KELVO_PROGRAM_FOLDER).filePath(g.file));
        // The headings are UTF-8 bytes and must be decoded before the search. Each one is looked
        // for anywhere in the text, so their order is not checked.
        for (const char* heading : g.headings)
            EXPECT_TRUE(text.contains(QString::fromUtf8(heading))) << g.file << ": " << heading;
    }
}

TEST(UserGuides, PolishGuideKeepsItsOwnLetters) {
    const QString text = pdfText(QDir(KELVO_PROGRAM_FOLDER).filePath("KelvoExplorerPL.pdf"));
    // Splitting by an empty string yields the single characters plus an empty piece at either end,
    // which SkipEmptyParts drops.
    for (const QString& letter : QString::fromUtf8("ąćęłńóśźżŚ").split(QString(), Qt::SkipEmptyParts))
        EXPECT_TRUE(text.contains(letter)) << letter.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Usuwanie zebranych wyników")));
    // fromUtf8 puts U+FFFD in place of bytes it cannot decode.
    EXPECT_FALSE(text.contains(QChar(0xFFFD)));
}

// Splits each line at its first =, so a value may contain more of them. Lines without one, such as
// a group header, are skipped. Groups are not told apart, and a repeated key keeps its last value.
// Values stay exactly as written in the file, with no escapes resolved.
QMap<QString, QString> desktopKeys(const QString& file) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QMap<QString, QString> keys;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) keys[line.left(eq)] = line.mid(eq + 1);
    }
    return keys;
}

// The folder is compared with Exec as it stands, so it must not contain characters that need
// escaping there. Blanks are fine because the command is in quotes. A missing key reads as an
// empty string and fails its check.
void expectEntryFor(const QString& entry, const QString& folder) {
    const QMap<QString, QString> keys = desktopKeys(entry);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "KelvoExplorer");
    EXPECT_EQ(keys["Exec"], "\"" + folder + "/KelvoExplorer\"");
    EXPECT_EQ(keys["Path"], folder);
    EXPECT_EQ(keys["Icon"], folder + "/KelvoExplorer.svg");
    EXPECT_TRUE(QFileInfo(keys["Icon"]).isFile()) << keys["Icon"].toStdString();
}

// The guide tool takes DejaVu from the fonts/ folder of the program folder it writes into,
// else from wherever fontconfig finds it, and makes no guide in another face. Each case runs
// it with a fontconfig of its own, which knows the fonts of one folder only.
TEST(GuideTool, TakesDejaVuFromTheProgramFolderOrFontconfigOnly) {
    QtTempDir tmp;
    const QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("elsewhere") && root.mkpath("nowhere"));
    // The three faces match the plain, bold and slanted text in the Markdown written below.
    const char* const faces[] = {"DejaVu Sans:style=Book", "DejaVu Sans:style=Bold", "DejaVu Sans:style=Oblique"};
    for (const char* face : faces) {  // the system's files, moved where no fixed path finds them
        // fc-match answers with the nearest font even when the face is not installed. The format
        // prints the bare path without a line end, so the output can be used directly.
        const RunResult found = runProgram("fc-match", {"-f", "%{file}", face});
        ASSERT_EQ(found.exitCode, 0) << face;
        const QString file = QString::fromLocal8Bit(found.out);
        // QFile::copy does not overwrite, so the test stops here if two faces resolve to the same
        // file.
        ASSERT_TRUE(QFile::copy(file, root.filePath("elsewhere/" + QFileInfo(file).fileName()))) << face;
    }
    // Writes a configuration that lists one font folder and keeps the cache inside the test's own
    // folder, then returns its path. Both values go into a single arg call, so a percent sign in
    // the first path cannot be taken for a placeholder.
    const auto conf = [&](const char* name, const char* folder) {
        const QString path = root.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                .arg(root.filePath(folder), root.filePath("cache"))
                .toUtf8());
        return path;
    };
    QFile md(root.filePath("guide.md"));
    ASSERT_TRUE(md.open(QIODevice::WriteOnly));
    // The escaped bytes are the UTF-8 form of the word looked for in the finished PDF.
    md.write("# Przewodnik\n\n**Pogrubiony** tekst, *pochylony* i `--kod`: za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87.\n");
    md.close();

    // The configuration files are written while this table is being filled, so they exist before
    // the first run. The last two cases share the empty folder and differ only in whether the
    // program folder brings the font.
    const struct {
        const char* name;
        QString fontconfig;
        bool programFonts;  // the program folder has its fonts/DejaVuSans.ttf
        int exitCode;
    } cases[] = {
        {"found by fontconfig", conf("elsewhere.conf", "elsewhere"), false, 0},
        {"in the program folder", conf("nowhere.conf", "nowhere"), true, 0},
        {"nowhere", conf("nowhere.conf", "nowhere"), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root.filePath(c.name);
        // The fonts folder exists in all three cases; only its content differs.
        ASSERT_TRUE(root.mkpath(QString(c.name) + "/fonts"));
        if (c.programFonts) {
            // Only the regular face is copied, which is why bold and oblique are checked for the
            // fontconfig case alone.
            ASSERT_TRUE(QFile::copy(KELVO_PROGRAM_FOLDER "/fonts/DejaVuSans.ttf", folder + "/fonts/DejaVuSans.ttf"));
        }
        QProcess guide;
        // Starting from the system's environment keeps the other variables, such as the search
        // path. The offscreen platform lets the tool run without a display. runProgram offers
        // neither an environment nor the error output, so the process is handled here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FONTCONFIG_FILE", c.fontconfig);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        guide.setProcessEnvironment(env);
        guide.start(KELVO_GUIDE_TOOL, {md.fileName(), folder + "/guide.pdf"});
        ASSERT_TRUE(guide.waitForFinished(120000));
        const QString said = QString::fromLocal8Bit(guide.readAllStandardError());
        EXPECT_EQ(guide.exitCode(), c.exitCode) << said.toStdString();
        // Failure must leave no PDF behind, so the font checks below are skipped for this case.
        if (c.exitCode != 0) {
            EXPECT_TRUE(said.contains("DejaVu Sans is neither in " + folder + "/fonts nor known to fontconfig"))
                << said.toStdString();
            EXPECT_FALSE(QFile::exists(folder + "/guide.pdf"));
            continue;
        }
        const RunResult fonts = runProgram("pdffonts", {folder + "/guide.pdf"});
        ASSERT_EQ(fonts.exitCode, 0);
        // The blank after the name ends the match there, so DejaVuSans-Bold alone would not
        // satisfy it.
        EXPECT_TRUE(fonts.out.contains("DejaVuSans ")) << fonts.out.toStdString();
        EXPECT_TRUE(pdfText(folder + "/guide.pdf").contains(QString::fromUtf8("zażółć")));
        if (QString(c.name) == "found by fontconfig") {
            EXPECT_TRUE(fonts.out.contains("DejaVuSans-Bold ")) << fonts.out.toStdString();
            EXPECT_TRUE(fonts.out.contains("DejaVuSans-Oblique ")) << fonts.out.toStdString();
        }
    }
}

TEST(DesktopEntry, TheBuildsEntryStartsTheBuildsProgramFolder) {
    expectEntryFor(KELVO_BUILD_DIR "/KelvoExplorer.desktop", KELVO_PROGRAM_FOLDER);
}

TEST(DesktopEntry, AnInstalledFolderGetsAnEntryOfItsOwn) {
    QtTempDir tmp;
    // The blank in the folder name checks that the installed entry still holds one quoted command.
    const QString prefix = tmp.filePath("Kelvo Explorer");
    ASSERT_EQ(runProgram(CMAKE_COMMAND_PATH, {"--install", KELVO_BUILD_DIR, "--prefix", prefix}).exitCode, 0);
    expectEntryFor(QDir(prefix).filePath("KelvoExplorer.desktop"), prefix);
    EXPECT_TRUE(QFileInfo(QDir(prefix).filePath("KelvoExplorer")).isExecutable());
}

// A folder with blanks, quotes and a dollar sign must still start the right program.
TEST(DesktopEntry, ExecIsQuotedForAnyFolderName) {
    QtTempDir tmp;
    // Quote, dollar and percent each have a meaning of their own in an Exec line. The name reaches
    // CMake in an argument vector with no shell between, so nothing is expanded on the way.
    const QString folder = tmp.filePath("my \"lab\" $HOME 100%");
    const QString out = tmp.filePath("entry.desktop");
    // In CMake's script mode the -D definitions have to come before -P, or the script does not see
    // them.
    ASSERT_EQ(runProgram(CMAKE_COMMAND_PATH, {"-DTEMPLATE=" KELVO_DESKTOP_TEMPLATE, "-DFOLDER=" + folder,
                                              "-DOUTPUT=" + out, "-P", KELVO_DESKTOP_SCRIPT})
                  .exitCode,
              0);
    // The map holds the raw text of the file. A quote in the folder name first becomes \" for the
    // Exec quoting and then \\" because the file format doubles the backslash; likewise $ ends as
    // \\$ and % as %%.
    const QMap<QString, QString> keys = desktopKeys(out);
    // Inside the quotes: \" and \$ escaped, each backslash doubled by the file format, % doubled.
    EXPECT_EQ(keys["Exec"], "\"" + tmp.path() + "/my \\\\\"lab\\\\\" \\\\$HOME 100%%/KelvoExplorer\"");
    // Path is not a command line, so the same folder name stands here without the Exec quoting.
    EXPECT_EQ(keys["Path"], folder);
}

}  // namespace
