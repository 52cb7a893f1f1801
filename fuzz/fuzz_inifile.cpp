// The settings file on any bytes: every read gives a value or its default, a write of a
// value keeps the file readable and the value reads back.
#include "FuzzInput.h"
#include "IniFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::writeInput("settings.ini", data, size);
    IniFile ini(path);
    for (const char* section : {"SizeCalib", "BinThrMicro", "Basic", "Methods", "Display", ""}) {
        for (const char* key : {"100um", "bthr1", "TooLargeThr", "Profile", "PoreAppear", ""}) {
            const QString value = ini.readString(section, key, QStringLiteral("default"));
            if (value.size() > IniFile::MaxValueLength) std::abort();
            ini.readInteger(section, key, 7);
            ini.readBool(section, key, true);
        }
    }
    ini.writeString("Work", "LastFolder", QStringLiteral("images/part 1"));
    if (ini.readString("Work", "LastFolder", {}) != QStringLiteral("images/part 1")) std::abort();
    ini.writeInteger("SizeCalib", "100um", 258);
    if (ini.readInteger("SizeCalib", "100um", 0) != 258) std::abort();
    return 0;
}
