#pragma once
// The program's INI-style settings file: "[Section]" lines followed by "key=value" lines.

#include <QString>

/**
 * @brief Reads and writes one settings file by section and key.
 *
 * Every read parses the file afresh from disk, so an edit made while the program runs is
 * seen by the next read. The file is read by the rules of kelvo/IniRules.h, which the
 * update configuration follows too: names compared without regard to case, the first
 * matching section and key win, ';' starts a comment. Lines, keys and comments that are not written are
 * kept byte for byte. Every write replaces the file atomically (a file written beside it
 * and renamed over it, keeping its permissions), so it reaches the disk at once and a
 * failed write leaves the old file whole.
 */
class IniFile {
public:
    /// Longest value returned by readString, in characters; longer values are cut.
    static constexpr int MaxValueLength = 2047;

    /// Opens the settings file at `path`. Throws std::runtime_error when it cannot be read
    /// (missing, a folder, no read permission).
    explicit IniFile(const QString& path);

    /// Absolute path of the file.
    QString fileName() const;

    /// Value of `key` in `section`, blanks around it and one pair of enclosing quotes
    /// removed, at most MaxValueLength characters; `defaultValue` when the key is missing
    /// or the file cannot be read.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    /// Value as a decimal 32-bit integer (optional sign, blanks around it allowed);
    /// `defaultValue` when missing, empty, not a decimal integer or out of range.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    /// readInteger(section, key, defaultValue ? 1 : 0) != 0.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    /// Sets `key` in `section` to `value`, adding the key or the section when missing.
    /// Throws std::invalid_argument for a name or value with a line break (or a key with
    /// "=", a section with "]"), which would change other keys of the file, and
    /// std::runtime_error when the file cannot be written (the old file stays as it was).
    void writeString(const QString& section, const QString& key, const QString& value);
    /// Writes `value` as decimal text.
    void writeInteger(const QString& section, const QString& key, int value);
    /// Writes "1" or "0".
    void writeBool(const QString& section, const QString& key, bool value);

private:
    QString path_;
};
