#include "kelvo/DecimalText.h"

#include <charconv>

namespace kelvo {

std::string fixed2(double value) {
    char buf[400];  // enough for the largest double in fixed notation
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, result.ptr);
}

}  // namespace kelvo
