// The update's reading of the server's modification times (the begin-download hook's hour
// rule) on any text the server sends: no crash, and a text without a time is never taken
// for one an hour ahead.
#include "Update.h"

#include <cstdlib>
#include <ctime>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool ahead = kelvo::remoteIsOneHourAhead(text, static_cast<std::time_t>(1'600'000'000));
    if (ahead && text.find(':') == std::string::npos) std::abort();
    return 0;
}
