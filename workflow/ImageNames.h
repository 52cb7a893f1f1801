#pragma once
// Image names that the tables cannot hold: a line break or another control character would
// split the image's line in every table and batch list, and a name that is not UTF-8 text
// cannot be opened through the program's own paths. Such images are left out with a
// reason that shows the name with those characters escaped.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct RefusedImage;

/// `bytes` as readable text: valid UTF-8 stays as it is but for control characters
/// (U+0000 ... U+001F, U+007F), shown as \n, \r, \t or \xNN; bytes that are not UTF-8 are
/// shown as \xNN; a backslash stays a single backslash.
QString escapedName(const QByteArray& bytes);

/// True when `path` holds a control character (U+0000 ... U+001F or U+007F).
bool hasControlCharacter(const QString& path);

/// `path` as reports and run records show it: escaped (escapedName) when it holds a
/// control character, else as it is.
QString shownImagePath(const QString& path);

/// Why the image at `path` cannot be written into the tables, or an empty text when it can.
QString unusableImageNameReason(const QString& path);

/// @brief The entries of `folder` with an image extension (".tif", ".tiff", any case) that a
/// batch leaves out unread, in byte order, with their names escaped: regular files whose names
/// are not UTF-8 text, which a listing by name cannot show, and entries that are no regular
/// file after following links (a device such as /dev/zero, a pipe, a socket), which would
/// never end or block for ever when read.
std::vector<RefusedImage> UndecodableBatchImages(const QString& folder);
