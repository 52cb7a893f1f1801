#include "Alerts.h"

#include <cstdio>

#include "Windows.h"

namespace kelvo {

void showAlert(const std::string& text, const std::string& caption) {
    try {
        if (showAlertBox(text, caption)) return;
    } catch (...) {
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace kelvo
