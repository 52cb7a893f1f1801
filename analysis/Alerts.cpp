/*
 * Keeps error notices in a queue per thread when a GUI is available and prints them to standard
 * error otherwise. New notices join at the back and are taken from the front, so they come out in
 * the order they were raised.
 */
#include "Alerts.h"

#include <cstdio>
#include <deque>
#include <utility>

#include "Windows.h"

namespace kelvo {

namespace {

// Notices wait on the thread that raised them: the GUI thread's caller takes them there.
std::deque<std::pair<std::string, std::string>>& waiting() {
    thread_local std::deque<std::pair<std::string, std::string>> notices;
    return notices;
}

}  // namespace

void showAlert(const std::string& text, const std::string& caption) {
    try {
        if (guiAvailable()) {
            auto& notices = waiting();
            if (notices.size() >= static_cast<std::size_t>(kMaxNotices)) notices.pop_front();
            notices.emplace_back(caption, text);
            return;
        }
    } catch (...) {
    }
    // Reached without a GUI, and also when queuing threw, so that a notice which could not be
    // stored is still printed.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool takeAlert(std::string& caption, std::string& text) {
    auto& notices = waiting();
    if (notices.empty()) return false;
    caption = std::move(notices.front().first);
    text = std::move(notices.front().second);
    notices.pop_front();
    return true;
}

}  // namespace kelvo
