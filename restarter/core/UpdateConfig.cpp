#include "UpdateConfig.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "kelvo/IniRules.h"

namespace kelvo {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

int parsePort(const std::string& v) {
    if (v.empty() || v.size() > 5 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 21;
    const int port = std::stoi(v);
    return port >= 1 && port <= 65535 ? port : 21;
}

}  // namespace

UpdateConfig parseUpdateConfig(const std::string& text) {
    UpdateConfig cfg;
    const auto value = [&text](const char* section, const char* key) { return ini::value(text, section, key); };
    if (auto v = value("Server", "Host")) cfg.host = *v;
    if (auto v = value("Server", "Port")) cfg.port = parsePort(*v);
    if (auto v = value("Server", "User")) cfg.user = *v;
    if (auto v = value("Server", "Password")) cfg.password = *v;
    if (auto v = value("Server", "Security")) cfg.security = lower(*v) == "plain" ? FtpSecurity::Plain : FtpSecurity::Tls;
    if (auto v = value("Server", "CaFile")) cfg.caFile = *v;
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
