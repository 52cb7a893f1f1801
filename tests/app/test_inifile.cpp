/*
 * Checks reading and writing of settings by putting exact bytes on disk, going through an IniFile,
 * and looking at the values it returns or the bytes it leaves. The file has to exist before an
 * IniFile is built, because the constructor throws otherwise, so the tests mostly begin with
 * put(). Reads answer problems with the caller's default, while writes throw. An open IniFile must
 * follow changes made to the file behind its back, so several tests rewrite or remove the file
 * while the object lives.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QtTempDir dir;
    QString path() const { return dir.filePath("settings.ini"); }

    // Replaces the whole file. The QFile closes on return, so the text is on disk before the
    // caller opens it.
    void put(const QByteArray& text) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // An unreadable file and an empty one both give an empty array.
    QByteArray contents() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(IniFileTest, OpeningFailsForMissingFileOrFolderAndCreatesNothing) {
    // The braces matter: with parentheses the statement would declare a function named path and
    // construct nothing, so nothing could throw.
    EXPECT_THROW(IniFile{path()}, std::runtime_error);
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_THROW(IniFile{dir.path()}, std::runtime_error);
}

TEST_F(IniFileTest, IntegerValuesAcceptOnlyDecimal32BitText) {
    struct Case {
        const char* value;
        int expected;
    };
    // 99 stands for the default, so it marks the texts that must be rejected. Blanks and a pair of
    // quotes around the number are dropped, but trailing letters, fractions and hex are refused as
    // a whole. 2147483647 is the largest 32-bit value; one more falls back to the default and does
    // not wrap.
    const Case cases[] = {
        {"12", 12}, {"  7  ", 7}, {"-3", -3},    {"+4", 4},   {"0", 0},     {"2147483647", 2147483647}, {"\"42\"", 42},
        {"", 99},   {"abc", 99},  {"12abc", 99}, {"1.5", 99}, {"0x10", 99}, {"2147483648", 99},
    };
    for (const Case& c : cases) {
        put(QByteArray("[S]\nk=") + c.value + "\n");
        EXPECT_EQ(IniFile(path()).readInteger("S", "k", 99), c.expected) << "value '" << c.value << "'";
    }
    put("[S]\n");
    EXPECT_EQ(IniFile(path()).readInteger("S", "k", 99), 99);
    EXPECT_TRUE(IniFile(path()).readBool("S", "k", true));
    // A number other than 0 counts as true, even -1. For a, b and c the default is the opposite of
    // the expected result, so a fallback cannot pass for a value that was read.
    put("[S]\na=0\nb=5\nc=-1\nd=x\n");
    IniFile ini(path());
    EXPECT_FALSE(ini.readBool("S", "a", true));
    EXPECT_TRUE(ini.readBool("S", "b", false));
    EXPECT_TRUE(ini.readBool("S", "c", false));
    EXPECT_FALSE(ini.readBool("S", "d", false));
}

TEST_F(IniFileTest, NamesMatchWithoutCaseAndOnlyInTheirSection) {
    // The text opens with a UTF-8 byte order mark, has a key before any section, mixes line ends
    // and holds the section Files twice in different case.
    put("\xEF\xBB\xBF"
        "orphan=1\n; comment=2\n[Files]\r\n  LastLoad = C:/a b/x.tif  \r\n"
        "[Other]\nkey=other\nquoted=' spaced '\nhalf=\"open\n[FILES]\nlastload=second\n[Empty]\n");
    IniFile ini(path());
    // Blanks around key and value go, the one inside the path stays, and the first of the two
    // matching sections wins over the later value "second".
    EXPECT_EQ(ini.readString("files", "LASTLOAD", "d"), "C:/a b/x.tif");
    // A matching pair of quotes is removed and keeps the blanks inside it; a single quote, as in
    // the next check, is part of the value.
    EXPECT_EQ(ini.readString("Other", "quoted", "d"), " spaced ");
    EXPECT_EQ(ini.readString("Other", "half", "d"), "\"open");
    EXPECT_EQ(ini.readString("Files", "key", "d"), "d");
    EXPECT_EQ(ini.readString("Other", "key", "d"), "other");
    // An empty section name does not reach keys that stand before the first section.
    EXPECT_EQ(ini.readString("", "orphan", "d"), "d");
    EXPECT_EQ(ini.readString("Empty", "x", "d"), "d");
}

TEST_F(IniFileTest, LongValuesAreCut) {
    put("[S]\nk=" + QByteArray(3000, 'v') + "\n");
    // An overlong value is shortened, not replaced by the default. The 3000 has to stay above the
    // limit for this to prove anything.
    EXPECT_EQ(IniFile(path()).readString("S", "k", "").size(), IniFile::MaxValueLength);
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
    put("[BinThrMicro]\nbthr3=20\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readInteger("BinThrMicro", "bthr3", 0), 20);
    put("[BinThrMicro]\nbthr3=25\n");
    EXPECT_EQ(ini.readInteger("BinThrMicro", "bthr3", 0), 25);
}

TEST_F(IniFileTest, WritesKeepEverythingElseByteForByte) {
    put("; my notes\n[Files]\nLastLoad=old.tif\nUnknown=keep me\n\n[Work]\nReport=0\n# not a key\n");
    IniFile ini(path());
    // The key line is replaced with the caller's spelling, while the section header keeps its own.
    // The value may contain = because a line is split at its first one.
    ini.writeString("FILES", "lastload", "new path/with = sign.tif");
    ini.writeBool("Work", "Report", true);
    // A new key goes to the end of its section, here after the comment line; a new section, as in
    // the next call, goes to the end of the file.
    ini.writeInteger("Work", "Extra", -5);
    ini.writeInteger("Basic", "Profile", 7);
    EXPECT_EQ(contents(),
              "; my notes\n[Files]\nlastload=new path/with = sign.tif\nUnknown=keep me\n\n"
              "[Work]\nReport=1\n# not a key\nExtra=-5\n[Basic]\nProfile=7\n");
    EXPECT_EQ(ini.readString("Files", "LastLoad", ""), "new path/with = sign.tif");
}

TEST_F(IniFileTest, NewKeyGoesInsideItsSectionAndWindowsLineEndsStay) {
    put("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    IniFile ini(path());
    // The key goes after the last filled line of [A], before the blank line that separates the
    // sections, and takes over the \r\n line end.
    ini.writeString("a", "z", "3");
    EXPECT_EQ(contents(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(IniFileTest, WriteIsVisibleAtOnceToAnotherReader) {
    put("[Files]\n");
    IniFile writer(path());
    writer.writeString("Files", "LastLoad", "/data/img.tif");
    // The writer is still alive here, so the value must reach the disk during the write and not
    // when the object is destroyed.
    EXPECT_EQ(IniFile(path()).readString("Files", "LastLoad", ""), "/data/img.tif");
    EXPECT_TRUE(contents().contains("LastLoad=/data/img.tif"));
}

TEST_F(IniFileTest, WriteKeepsPermissionsAndReplacesTheFileAtomically) {
    put("[S]\nk=1\n");
    // 0640 differs from the usual 0644, so a replacement file that did not take over the old mode
    // would show.
    ASSERT_EQ(::chmod(path().toLocal8Bit().constData(), 0640), 0);
    IniFile ini(path());
    ini.writeInteger("S", "k", 2);
    struct stat st {};
    ASSERT_EQ(::stat(path().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.ini"});  // no leftovers
}

TEST_F(IniFileTest, ReadOnlyFileIsNeverReplaced) {
    put("[S]\nk=1\n");
    IniFile ini(path());
    // The folder stays writable, so renaming a new file over this one would succeed; the writer
    // has to respect the mode of the file itself.
    ASSERT_EQ(::chmod(path().toLocal8Bit().constData(), 0444), 0);
    EXPECT_THROW(ini.writeInteger("S", "k", 2), std::runtime_error);
    EXPECT_EQ(contents(), "[S]\nk=1\n");
    EXPECT_EQ(ini.readInteger("S", "k", 0), 1);
}

TEST_F(IniFileTest, WriteIntoAVanishedFolderThrows) {
    const QString sub = dir.filePath("sub");
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString file = QDir(sub).filePath("s.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Opened while the file still exists, since the constructor would throw later. Afterwards a
    // write throws, but a read gives its default.
    IniFile ini(file);
    ASSERT_TRUE(QDir(sub).removeRecursively());
    EXPECT_THROW(ini.writeInteger("S", "k", 2), std::runtime_error);
    EXPECT_EQ(ini.readInteger("S", "k", 7), 7);
}

TEST_F(IniFileTest, LineBreaksCannotSmuggleInOtherKeys) {
    put("[Files]\nLastLoad=a.tif\n");
    IniFile ini(path());
    // A line break would start a new section, = would end the key early and ] the section name.
    // These are refused as bad arguments, a different exception from a failed write, and the file
    // stays untouched.
    EXPECT_THROW(ini.writeString("Files", "LastLoad", "x.tif\n[Basic]\nProfile=0"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("Files", "Last=Load", "x"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("Fi]les", "k", "x"), std::invalid_argument);
    EXPECT_EQ(contents(), "[Files]\nLastLoad=a.tif\n");
}

}  // namespace
