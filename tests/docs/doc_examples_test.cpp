// The worked examples of the README and of docs/ run as printed, against the
// built tree; the README's benchmark table is the one docs/performance.md
// holds. The Python examples run in python/tests/test_readme.py, the R ones
// in R/check_package, the C and CMake ones in tests/install.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/doc_examples.h"
#include "support/fixtures.h"
#include "support/text.h"

namespace {

// A folder that looks like the checkout to a command run in it: the
// examples, and the build tree as build/.
void link_checkout() {
    run_shell("ln -s '" + source_path("examples") + "' examples && ln -s '" + binary_path("") + "' build");
}

std::string mask_times(const std::string& line) {
    return std::regex_replace(line, std::regex("elapse: [0-9.]+ s"), "elapse: * s");
}

}  // namespace

// Every marked example of every document, with the test that runs it: a new
// example needs a test before it can be marked.
TEST(DocExamples, EveryExampleIsRunBySomeTest) {
    const std::set<std::string> run = {
        "README.md shell", "README.md demo.c", "README.md install", "README.md build-c", "README.md python",
        "README.md sklearn",
        "README.md r", "docs/cli.md cli-demo", "docs/c-api.md CMakeLists.txt", "docs/c-api.md build-cmake",
        "docs/python.md python-full", "docs/r.md r-full", "docs/r.md r-entry"};
    std::set<std::string> marked;
    for (const char* doc : {"README.md", "docs/formats.md", "docs/cli.md", "docs/c-api.md", "docs/python.md",
                            "docs/r.md", "docs/distributed.md", "docs/performance.md", "docs/design.md",
                            "docs/migrating.md"}) {
        EXPECT_NE(read_file(source_path(doc)), "") << doc;
        for (const std::string& name : doc_example_names(doc)) {
            marked.insert(std::string(doc) + " " + name);
            EXPECT_NE(doc_example(doc, name), "") << doc << " " << name << ": no fenced block after the marker";
        }
    }
    EXPECT_EQ(marked, run);
}

TEST(DocExamples, ReadmeTablesAreThoseOfThePerformancePage) {
    const std::string readme = doc_section("README.md", "bench-table");
    ASSERT_NE(readme, "");
    EXPECT_EQ(readme, doc_section("docs/performance.md", "bench-table"));
    EXPECT_NE(readme.find("Run of `make bench` recorded on "), std::string::npos);
    const std::string scaling = doc_section("README.md", "scaling-table");
    ASSERT_NE(scaling, "");
    EXPECT_EQ(scaling, doc_section("docs/performance.md", "scaling-table"));
}

TEST(DocExamples, ReadmeIsShort) {
    EXPECT_LE(lines_of(read_file(source_path("README.md"))).size(), 185u);
}

// The README's shell quick start, from a folder laid out like the checkout;
// the precision its comment gives is the one printed.
TEST(DocExamples, ReadmeShellQuickStartRuns) {
    scratch_dir dir("doc_shell");
    link_checkout();
    const std::string script = doc_example("README.md", "shell");
    ASSERT_NE(script, "");
    outcome o = run_shell(script);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(script, said, std::regex("prints (label precision:[0-9.]+)")));
    EXPECT_NE(o.out.find(said[1].str() + "\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("overall"), std::string::npos) << o.out;
}

// docs/cli.md's worked example: every "$ " line is run, and every line it
// shows after it (but "...", and with the time masked) is printed, in order.
TEST(DocExamples, CliWorkedExampleShowsWhatTheToolPrints) {
    scratch_dir dir("doc_cli_demo");
    link_checkout();
    const std::vector<std::string> shown = lines_of(doc_example("docs/cli.md", "cli-demo"));
    ASSERT_FALSE(shown.empty());
    size_t i = 0;
    while (i < shown.size()) {
        ASSERT_EQ(shown[i].compare(0, 13, "$ brisko-crf "), 0) << shown[i];
        outcome o = run_cli(shown[i].substr(13));
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        std::vector<std::string> printed = lines_of(o.out);
        for (std::string& l : printed) l = mask_times(l);
        auto at = printed.begin();
        for (++i; i < shown.size() && shown[i].compare(0, 2, "$ ") != 0; ++i) {
            if (shown[i] == "...") continue;
            auto found = std::find(at, printed.end(), mask_times(shown[i]));
            ASSERT_NE(found, printed.end()) << "not printed, or not in this order: " << shown[i] << "\n" << o.out;
            at = found + 1;
        }
    }
}
