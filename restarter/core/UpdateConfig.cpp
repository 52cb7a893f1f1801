#include "UpdateConfig.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "kelvo/IniRules.h"

namespace kelvo {
namespace {

constexpr long kMaxLimit = 86400;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

long parseNumber(const std::string& v, long max, long fallback) {
    // At most nine digits, so stol cannot overflow even a 32-bit long. A sign, a blank or a
    // decimal point also gives the fallback.
    if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
        return fallback;
    const long n = std::stol(v);
    return n >= 1 && n <= max ? n : fallback;
}

}  // namespace

UpdateConfig parseUpdateConfig(const std::string& text) {
    UpdateConfig cfg;
    const auto value = [&text](const char* section, const char* key) { return ini::value(text, section, key); };
    if (auto v = value("Server", "Host")) cfg.host = *v;
    if (auto v = value("Server", "Port")) cfg.port = static_cast<int>(parseNumber(*v, 65535, 21));
    if (auto v = value("Server", "User")) cfg.user = *v;
    if (auto v = value("Server", "Password")) cfg.password = *v;
    if (auto v = value("Server", "Security"))
        cfg.security = lower(*v) == "plain" ? FtpSecurity::Plain : FtpSecurity::Tls;
    if (auto v = value("Server", "CaFile")) cfg.caFile = *v;
    if (auto v = value("Server", "LowSpeedLimit")) cfg.lowSpeedLimit = parseNumber(*v, kMaxLimit, cfg.lowSpeedLimit);
    if (auto v = value("Server", "LowSpeedTime")) cfg.lowSpeedTime = parseNumber(*v, kMaxLimit, cfg.lowSpeedTime);
    if (auto v = value("Server", "FileTimeout")) cfg.fileTimeout = parseNumber(*v, kMaxLimit, cfg.fileTimeout);
    if (auto v = value("Server", "UpdateTimeout")) cfg.updateTimeout = parseNumber(*v, kMaxLimit, cfg.updateTimeout);
    if (auto v = value("Package", "PublicKey")) cfg.publicKey = *v;
    return cfg;
}

UpdateConfig loadUpdateConfig(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return parseUpdateConfig(ss.str());
}

}  // namespace kelvo
