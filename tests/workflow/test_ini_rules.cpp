// The settings file and the update configuration read by one set of rules: each case is
// read through IniFile and through the update configuration's parser.
#include "IniFile.h"
#include "TempDir.h"
#include "UpdateConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

namespace {

// One input text with the host both readers must find in it. A null host and an empty one differ:
// null means that no Host counts, as in firstSectionWins, while "" means that the key is there
// without a value.
struct Case {
    const char* name;
    std::string text;
    const char* host;  ///< Server/Host as both must read it; null: missing
};

/// The case's name, so that test listings name it the same on every run.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class IniRules : public ::testing::TestWithParam<Case> {};

TEST_P(IniRules, BothReadersAgree) {
    const Case& c = GetParam();
    TempDir tmp;
    const auto file = tmp.path() / "update.ini";
    std::ofstream(file, std::ios::binary) << c.text;
    const IniFile ini(QString::fromStdString(file.string()));
    const QString viaIniFile = ini.readString("Server", "Host", "<missing>");
    const std::string viaUpdate = kelvo::parseUpdateConfig(c.text).host;
    EXPECT_EQ(viaIniFile.toStdString(), c.host ? c.host : "<missing>");
    EXPECT_EQ(viaUpdate, c.host ? c.host : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRules,
    ::testing::Values(
        Case{"plain", "[Server]\nHost=a.example\n", "a.example"},
        Case{"blanksAndCase", "  [ sErVeR ]  \r\n  hOsT  =  a.example  \r\n", "a.example"},
        Case{"byteOrderMark", "\xEF\xBB\xBF[Server]\nHost=a.example\n", "a.example"},
        Case{"firstKeyWins", "[Server]\nHost=first\nHost=second\n", "first"},
        Case{"firstSectionWins", "[Server]\nUser=u\n[Other]\n[Server]\nHost=later\n", nullptr},
        Case{"semicolonComment", "[Server]\n;Host=commented\nHost=real\n", "real"},
        Case{"hashIsNoComment", "[Server]\n#Host=x\nHost=real\n", "real"},
        Case{"quotesDropped", "[Server]\nHost=\"a b\"\n", "a b"}, Case{"singleQuotes", "[Server]\nHost='a'\n", "a"},
        Case{"unmatchedQuoteKept", "[Server]\nHost=\"a\n", "\"a"}, Case{"equalsInValue", "[Server]\nHost=a=b\n", "a=b"},
        Case{"otherSection", "[Package]\nHost=a\n", nullptr}, Case{"beforeAnySection", "Host=a\n[Server]\n", nullptr},
        Case{"noLineEnd", "[Server]\nHost=a", "a"}, Case{"emptyValue", "[Server]\nHost=\n", ""},
        Case{"textAfterBracket", "[Server] ; main\nHost=a\n", "a"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
