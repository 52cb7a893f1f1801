#pragma once
// A shard's own tables: those of its images' folders joined, image after image, as if one
// run had appended every image's lines in turn.

#include <filesystem>
#include <vector>

/// @brief Joins the tables of the output roots `parts` (folders laid out as "OutFiles": every
/// file directly in it or in "_Raw", each a header line and lines) and the two batch lists
/// into `into`, in the order of `parts`, each written anew. A table keeps the first header;
/// a table no part has is left as it is. The batch lists are
/// always written anew, also when empty, as a batch empties them before its first image.
/// A missing folder of `into` is made. Never changes a part.
/// @throws std::runtime_error naming the file that could not be read or written.
void joinResultTables(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& into);

/// Copies into `into`/LastRun every file of the parts' "LastRun" folders but the batch
/// lists, taking each file from the last part that has it: the pictures of the last image.
void joinLastRunFiles(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& into);
