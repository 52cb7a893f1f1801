/*
 * Splits dotted version text into an array of four numbers, which the validity test and the
 * comparison share. Comparison relies on both texts having passed isValidVersion.
 */
#include "PackageVersion.h"

#include <array>
#include <cctype>

namespace kelvo {
namespace {

constexpr std::size_t kMaxParts = 4;
// Nine digits stay below 2^32, so a part fits even a 32-bit unsigned long.
constexpr std::size_t kMaxDigits = 9;

bool parse(const std::string& text, std::array<unsigned long, kMaxParts>& parts) {
    parts.fill(0);
    std::size_t part = 0, digits = 0;
    for (const char c : text) {
        if (c == '.') {
            // Refuses an empty part, as in "1..2", and a fifth one: the fourth dot raises part to
            // 4.
            if (digits == 0 || ++part == kMaxParts) return false;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && digits < kMaxDigits) {
            parts[part] = parts[part] * 10 + static_cast<unsigned long>(c - '0');
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

}  // namespace

bool isValidVersion(const std::string& text) {
    std::array<unsigned long, kMaxParts> parts;
    return parse(text, parts);
}

int compareVersions(const std::string& a, const std::string& b) {
    std::array<unsigned long, kMaxParts> pa, pb;
    parse(a, pa);
    parse(b, pb);
    for (std::size_t i = 0; i < kMaxParts; ++i)
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

const char* programVersion() { return KELVO_PROGRAM_VERSION; }

}  // namespace kelvo
