#include "Windows.h"

namespace kelvo {

bool guiAvailable() { return false; }
void closeAllWindows() {}
void showWindow(const std::string&, const cv::Mat&) {}

}  // namespace kelvo
