// Image names the tables cannot hold: shown escaped, left out with a reason.
#include "BatchRun.h"
#include "ImageNames.h"

#include <QDir>
#include <QFile>
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Each row gives a name's raw bytes and the text expected for them. The bytes C0 AF are an
// overlong form that UTF-8 forbids, so both are escaped one by one, while a backslash stays
// single: the shown text is for reading and cannot be turned back into the bytes for certain.
TEST(ImageNamesTest, ControlCharactersAndForeignBytesAreShownEscaped) {
    struct Case {
        QByteArray bytes;
        QString shown;
    };
    // A hex escape in a C++ literal takes in as many hex digits as follow, so a new row needs a
    // character such as '.' or a space after it.
    const Case cases[] = {
        {"plain name.tif", "plain name.tif"},
        {"two\nlines.tif", "two\\nlines.tif"},
        {"cr\r.tif", "cr\\r.tif"},
        {"tab\t\x01\x7F.tif", "tab\\t\\x01\\x7F.tif"},
        {"caf\xC3\xA9.tif", QString::fromUtf8("caf\xC3\xA9.tif")},  // UTF-8 stays readable
        {"latin1 \xE9.tif", "latin1 \\xE9.tif"},                    // not UTF-8
        {"\xC0\xAF overlong.tif", "\\xC0\\xAF overlong.tif"},
        {"back\\slash.tif", "back\\slash.tif"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapedName(c.bytes), c.shown) << c.bytes.toStdString();
}

TEST(ImageNamesTest, OnlyNamesWithControlCharactersAreRefused) {
    EXPECT_TRUE(unusableImageNameReason("/data/a b/img 1.tif").isEmpty());
    EXPECT_TRUE(unusableImageNameReason(QString::fromUtf8("/data/\xC3\xA9t\xC3\xA9.tif")).isEmpty());
    const QString reason = unusableImageNameReason("/data/two\r\nlines.tif");
    EXPECT_TRUE(reason.contains("\"/data/two\\r\\nlines.tif\"")) << reason.toStdString();
    // The message itself must stay on one line, not just the quoted name.
    EXPECT_FALSE(reason.contains('\n') || reason.contains('\r'));
    EXPECT_FALSE(unusableImageNameReason("/data/tab\there.tif").isEmpty());
}

TEST(ImageNamesTest, NamesThatAreNotUtf8AreNamedAsLeftOut) {
    QtTempDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    for (const char* name : {"ok.tif", "caf\xE9.tif", "caf\xE9.TIFF", "notes\xE9.txt", "\xFF.tiff"})
        std::ofstream(folder + "/" + name) << "x";
    // Three of the five are expected: ok.tif decodes, and the .txt is no image. Their order is
    // that of the raw bytes, 'T' (54) before 't' (74) and FF last.
    const std::vector<RefusedImage> refused = UndecodableBatchImages(dir.path());
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0].path, dir.path() + "/caf\\xE9.TIFF");
    EXPECT_EQ(refused[1].path, dir.path() + "/caf\\xE9.tif");
    EXPECT_EQ(refused[2].path, dir.path() + "/\\xFF.tiff");
    EXPECT_TRUE(refused[0].reason.contains("not UTF-8")) << refused[0].reason.toStdString();
}

}  // namespace
