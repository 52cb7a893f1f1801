#pragma once
// Helpers of the fuzz targets: the input as a file, for readers that take a path.

#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <unistd.h>

namespace fuzz {

/// A file of this process in the temporary folder, rewritten with each input.
inline QString inputFile(const char* name) {
    static const QString path = QDir::temp().filePath(QStringLiteral("kelvo-fuzz-%1-%2").arg(getpid()).arg(name));
    return path;
}

inline QString writeInput(const char* name, const std::uint8_t* data, std::size_t size) {
    const QString path = inputFile(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

}  // namespace fuzz
