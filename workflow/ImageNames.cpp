/*
 * Finds image names and folder entries that cannot go through the tables and gives each a readable
 * form and a reason. escapedName walks raw bytes one UTF-8 sequence at a time, and the functions
 * that take a QString pass it their text as UTF-8 bytes. UndecodableBatchImages walks the folder
 * with std::filesystem, which hands over names as the system stores them, and judges an entry by
 * its name and file type without opening it.
 */
#include "ImageNames.h"

#include "BatchRun.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

bool isControl(uint c) { return c < 0x20 || c == 0x7F; }

QString escapeOf(uint c) {
    switch (c) {
        case '\n':
            return QStringLiteral("\\n");
        case '\r':
            return QStringLiteral("\\r");
        case '\t':
            return QStringLiteral("\\t");
        default:
            // Only the two digits are put in upper case, the x stays small: the byte 0x1b becomes
            // \x1B.
            return QStringLiteral("\\x") + QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
}

// Length of the UTF-8 sequence at `i`, 0 when it is not one.
int utf8Length(const QByteArray& b, int i) {
    const auto u = [&](int k) { return static_cast<unsigned char>(b[k]); };
    const unsigned char c = u(i);
    // The high bits of the first byte give the length: 0xC3 >> 5 is 0x6, so two bytes. A
    // continuation byte (0x80 to 0xBF) fits no case and gives 0.
    int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the name is refused here, which also keeps the reads of the
    // following bytes inside the array.
    if (n == 0 || i + n > b.size()) return 0;
    for (int k = 1; k < n; ++k)
        if ((u(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    if (n == 2 && c < 0xC2) return 0;
    // The second byte decides: after E0 a byte below A0 would encode less than U+0800, which two
    // bytes can hold; after ED a byte from A0 up would give a surrogate, U+D800 or higher.
    if (n == 3 && ((c == 0xE0 && u(i + 1) < 0xA0) || (c == 0xED && u(i + 1) >= 0xA0))) return 0;
    if (n == 4 && ((c == 0xF0 && u(i + 1) < 0x90) || c > 0xF4 || (c == 0xF4 && u(i + 1) >= 0x90))) return 0;
    return n;
}

bool isUtf8(const QByteArray& b) {
    for (int i = 0; i < b.size();) {
        const int n = utf8Length(b, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool hasImageExtension(const std::string& name) {
    std::string lower = name;
    // Only A to Z are changed, so the result does not depend on the locale and the bytes of a name
    // that is not UTF-8 stay as they are.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    const auto endsWith = [&lower](const char* ext) {
        const std::string e(ext);
        // The size must be strictly larger, so a file called just ".tif" does not count as an
        // image.
        return lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    return endsWith(".tif") || endsWith(".tiff");
}

}  // namespace

QString escapedName(const QByteArray& bytes) {
    QString text;
    for (int i = 0; i < bytes.size();) {
        const int n = utf8Length(bytes, i);
        if (n == 0) {
            text += escapeOf(static_cast<unsigned char>(bytes[i]));
            // Moves on by a single byte, so that valid text right after a bad byte is still read:
            // the bytes 61 FF 62 become a\xFFb.
            ++i;
            continue;
        }
        if (n == 1 && isControl(static_cast<unsigned char>(bytes[i])))
            text += escapeOf(static_cast<unsigned char>(bytes[i]));
        else
            text += QString::fromUtf8(bytes.constData() + i, n);
        i += n;
    }
    return text;
}

bool hasControlCharacter(const QString& path) {
    return std::any_of(path.begin(), path.end(), [](QChar c) { return isControl(c.unicode()); });
}

QString shownImagePath(const QString& path) { return hasControlCharacter(path) ? escapedName(path.toUtf8()) : path; }

QString unusableImageNameReason(const QString& path) {
    if (!hasControlCharacter(path)) return {};
    return QStringLiteral(
               "The image \"%1\" was left out: its name holds a line break or another control "
               "character, which would break its lines in the tables.")
        .arg(escapedName(path.toUtf8()));
}

std::vector<RefusedImage> UndecodableBatchImages(const QString& folder) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, bool>> names;  // name, and whether it is a regular file
    std::error_code ec;
    // An error ends the loop without a throw: a folder that cannot be opened gives an empty list,
    // and a failure on the way keeps the entries found so far.
    for (fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!hasImageExtension(name)) continue;
        std::error_code typeEc;
        const fs::file_status status = it->status(typeEc);  // links followed
        // A link whose target is gone has the type not_found and is passed over, as are folders
        // named like an image.
        if (typeEc || status.type() == fs::file_type::not_found || status.type() == fs::file_type::directory) continue;
        const bool regular = status.type() == fs::file_type::regular;
        if (!regular || !isUtf8(QByteArray::fromStdString(name))) names.emplace_back(name, regular);
    }
    std::sort(names.begin(), names.end());
    std::vector<RefusedImage> refused;
    for (const auto& [name, regular] : names) {
        const QString shown = BatchImagePath(folder, escapedName(QByteArray::fromStdString(name)));
        // An entry that is neither a regular file nor named in UTF-8 gets the file type as its
        // reason.
        refused.push_back({shown, regular ? QStringLiteral("The image \"%1\" was left out: its name is not UTF-8 "
                                                           "text, shown here with the other bytes escaped.")
                                                .arg(shown)
                                          : QStringLiteral("The image \"%1\" was left out: it is no regular file "
                                                           "(a device, a pipe or a link to one), which cannot be "
                                                           "read as a picture.")
                                                .arg(shown)});
    }
    return refused;
}
