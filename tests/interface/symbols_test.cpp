/*
 * Lists the shared library's defined dynamic symbols with nm and searches that text for each entry
 * point.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/fixtures.h"

// A foreign host finds the four entry points under their plain names.
TEST(Symbols, EntryPointsExportedWithPlainNames) {
    std::string cmd = "nm -D --defined-only '" + binary_path("libbrisko_crf.so") + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    // The " T " before and newline after make the whole name match, so a decorated or longer name
    // fails.
    for (const char* name : {"quav_crf_learn", "quav_crf_test", "CWrapper_crf_learn", "CWrapper_crf_test"})
        EXPECT_NE(out.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
}
