#include "UpdateConfig.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kelvo {
namespace {

constexpr long kMaxLimit = 86400;

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

long parseNumber(const std::string& v, long max, long fallback) {
    if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
        return fallback;
    const long n = std::stol(v);
    return n >= 1 && n <= max ? n : fallback;
}

}  // namespace

UpdateConfig parseUpdateConfig(const std::string& text) {
    UpdateConfig cfg;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (section == "server") {
            if (key == "host") cfg.host = value;
            else if (key == "port") cfg.port = static_cast<int>(parseNumber(value, 65535, 21));
            else if (key == "user") cfg.user = value;
            else if (key == "password") cfg.password = value;
            else if (key == "security") cfg.security = lower(value) == "plain" ? FtpSecurity::Plain : FtpSecurity::Tls;
            else if (key == "cafile") cfg.caFile = value;
            else if (key == "lowspeedlimit") cfg.lowSpeedLimit = parseNumber(value, kMaxLimit, cfg.lowSpeedLimit);
            else if (key == "lowspeedtime") cfg.lowSpeedTime = parseNumber(value, kMaxLimit, cfg.lowSpeedTime);
            else if (key == "filetimeout") cfg.fileTimeout = parseNumber(value, kMaxLimit, cfg.fileTimeout);
        } else if (section == "package" && key == "publickey") {
            cfg.publicKey = value;
        }
    }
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
