// What the shared library exports: exactly the functions the public header
// declares with BRISKO_API, and the four entry points; no internal symbol,
// no instance of a standard template.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/fixtures.h"

namespace {

std::string command_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Names of the defined dynamic symbols of the shared library, with their nm
// type letter.
std::set<std::string> exported(std::set<std::string>* types) {
    std::istringstream in(command_output("nm -D --defined-only '" + binary_path("libbrisko_crf.so") + "'"));
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        names.insert(name);
        types->insert(type);
    }
    return names;
}

// Names the header declares with BRISKO_API.
std::set<std::string> declared() {
    const std::string header = read_file(source_path("include/brisko_crf.h"));
    std::set<std::string> names;
    const std::regex api("BRISKO_API[^;(]*?\\b(brisko_[a-z_0-9]+)\\s*\\(");
    for (std::sregex_iterator it(header.begin(), header.end(), api), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

}  // namespace

TEST(Exports, OnlyTheCInterfaceAndTheEntryPoints) {
    std::set<std::string> types;
    const std::set<std::string> names = exported(&types);
    std::set<std::string> wanted = declared();
    ASSERT_GT(wanted.size(), 50u);
    for (const char* entry : {"CWrapper_crf_learn", "CWrapper_crf_test", "quav_crf_learn", "quav_crf_test"})
        wanted.insert(entry);
    EXPECT_EQ(names, wanted);
    // Functions only: no data, no weak instances of templates.
    EXPECT_EQ(types, std::set<std::string>{"T"});
}
