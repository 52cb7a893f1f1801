// The update manifest parser on any text: no crash, and every accepted entry is a safe
// relative path with a 64-digit hash.
#include "Manifest.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kelvo::Manifest manifest;
    std::string error;
    if (!kelvo::parseManifest(text, manifest, error)) return 0;
    for (const kelvo::ManifestEntry& e : manifest.entries) {
        if (!kelvo::isSafeRelativePath(e.path) || e.sha256.size() != 64) std::abort();
    }
    return 0;
}
