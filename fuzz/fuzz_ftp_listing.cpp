// The update's FTP listing parsers on any server reply: no crash; whatever name a listing
// gives goes through the entry-name check that guards every local write.
#include "Manifest.h"
#include "Update.h"

#include <ctime>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& entries : {kelvo::parseMlsdListing(text), kelvo::parseUnixListing(text)}) {
        for (const kelvo::RemoteEntry& e : entries) kelvo::isSafeEntryName(e.name);
    }
    kelvo::remoteIsOneHourAhead(text, static_cast<std::time_t>(1'600'000'000));
    return 0;
}
