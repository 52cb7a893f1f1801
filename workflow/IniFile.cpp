/*
 * Edits a settings file as a list of byte lines; the object keeps nothing but the absolute path.
 * Reads go through readString: readInteger converts its text and readBool tests the integer.
 * Writes go through writeString, which replaces or inserts one line in the lines just read, then
 * puts the whole file back through QSaveFile.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "kelvo/IniRules.h"

#include <stdexcept>

namespace {

QByteArray readAll(const QString& path, bool* ok) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    return f.readAll();
}

// Splits at \n only, so the \r of a CR LF file stays at the end of its line and joining with \n
// restores the same bytes: "a=1\r\nb=2\r\n" gives "a=1\r" and "b=2\r".
QList<QByteArray> splitLines(const QByteArray& data) {
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the terminator of the last line, not an extra line
    return lines;
}

// The view borrows the bytes, so the array must outlive it; a temporary such as key.toUtf8() lasts
// only to the end of the full expression.
std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool hasLineBreak(const QString& s) { return s.contains('\n') || s.contains('\r'); }

}  // namespace

// The file is opened only to prove that it can be read and is closed again on return. Making the
// path absolute keeps later reads on the same file if the working folder changes.
IniFile::IniFile(const QString& path) : path_(QFileInfo(path).absoluteFilePath()) {
    QFileInfo info(path_);
    QFile f(path_);
    if (info.isDir() || !f.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open the settings file " + path_.toStdString());
}

QString IniFile::fileName() const { return path_; }

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    bool ok = false;
    const QByteArray data = readAll(path_, &ok);
    if (!ok) return defaultValue;
    const auto value = kelvo::ini::value(view(data), view(section.toUtf8()), view(key.toUtf8()));
    return value ? QString::fromStdString(*value).left(MaxValueLength) : defaultValue;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    // The empty default makes a missing key fail the conversion below, just as malformed text
    // does, so both end in defaultValue.
    const QString text = readString(section, key, QString());
    bool ok = false;
    const int value = text.toInt(&ok, 10);  // decimal only, range checked by Qt
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    // Any number other than 0 counts as true; a word such as "true" is no number and gives
    // defaultValue.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || key.contains('=') ||
        section.contains(']') || key.trimmed().isEmpty())
        throw std::invalid_argument("Settings name or value not allowed in the settings file: " +
                                    (section + "/" + key).toStdString());

    bool ok = false;
    const QByteArray data = readAll(path_, &ok);
    QList<QByteArray> lines = splitLines(data);
    // The first line decides the line end of what is added: CR LF if it ends in \r, else LF, also
    // for an empty file.
    const bool crlf = !lines.isEmpty() && lines.first().endsWith('\r');
    const QByteArray eol = crlf ? "\r" : "";
    const QByteArray newLine = key.toUtf8() + '=' + value.toUtf8() + eol;

    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    int sectionLine = -1;  // index of the "[section]" line
    int lastContent = -1;  // last non-blank line inside the section
    int keyLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (const auto sec = kelvo::ini::sectionOf(view(lines[i]))) {
            // The next section header ends the search, so a later section of the same name is not
            // looked at.
            if (sectionLine >= 0) break;
            if (kelvo::ini::sameName(*sec, view(sectionName))) sectionLine = lastContent = i;
            continue;
        }
        if (sectionLine < 0) continue;
        // Remembers where a new key belongs. With the lines [A], x=1, blank, [B] it stays at 1, so
        // the key is inserted at 2 and the blank line still separates the sections. In an empty
        // section the header itself is the last content.
        if (!lines[i].trimmed().isEmpty()) lastContent = i;
        const auto kv = kelvo::ini::keyValueOf(view(lines[i]));
        if (kv && kelvo::ini::sameName(kv->key, view(keyName))) {
            keyLine = i;
            break;
        }
    }
    if (keyLine >= 0) {
        // The whole line is replaced, with anything that followed the old value, and the key takes
        // the caller's spelling.
        lines[keyLine] = newLine;
    } else if (sectionLine >= 0) {
        lines.insert(lastContent + 1, newLine);
    } else {
        lines.append('[' + section.toUtf8() + ']' + eol);
        lines.append(newLine);
    }

    // A file marked read-only stays untouched, even for a user whom the system would let
    // replace it (renaming over it needs only the folder's permission).
    const QFileInfo info(path_);
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        throw std::runtime_error("Cannot write the settings file " + path_.toStdString() + ": the file is read-only");

    // join puts \n only between lines, so the last one gets its own here; a file that had no final
    // line end gains one.
    QByteArray out = lines.join('\n');
    out.append('\n');
    QSaveFile file(path_);  // written beside and renamed; keeps the old file's permissions
    // The old file is replaced only by commit. When an earlier step fails, commit is not reached
    // and QSaveFile discards the new file.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        throw std::runtime_error("Cannot write the settings file " + path_.toStdString() + ": " +
                                 file.errorString().toStdString());
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? "1" : "0");
}
