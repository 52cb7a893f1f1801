#pragma once
// Synthetic membrane micrographs: dark round pores of many sizes on a bright, noisy solid.

#include <filesystem>

/// Writes a `width` x `height` 8-bit grey TIFF at `path`; `seed` picks the pores.
/// Returns false when the file cannot be written.
bool writeSyntheticMicrograph(const std::filesystem::path& path, unsigned seed, int width = 1280, int height = 950);
