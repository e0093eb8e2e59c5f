// CRFsuite data files through brisko-crf: learn, test, --holdout and eval
// with --format crfsuite, and lines that cannot be read refused before any
// model or result is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/fixtures.h"

namespace {

const char* const data_file = "tests/data/attributes.crfsuite";

// The last "holdout: ... accuracy: A" figure of a training log.
std::string last_holdout_accuracy(const std::string& log) {
    std::string found;
    const std::regex line("holdout: iter: [0-9]+ accuracy: ([0-9.]+)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) found = (*it)[1];
    return found;
}

std::string label_precision(const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("label precision:([0-9.]+)")) ? m[1].str() : "";
}

}  // namespace

// Train, score while training and test on a CRFsuite file: the held-out
// accuracy of the last iteration is the test's, the result holds the gold
// and the predicted label of every token, and eval reads it back to the
// same figures with either --format.
TEST(CliCrfsuite, LearnHoldoutTestAndEval) {
    scratch_dir dir("cli_crfsuite");
    const std::string data = source_path(data_file);
    const outcome learned = run_cli("learn --format crfsuite -i 30 -H '" + data + "' '" + data + "' m.model");
    ASSERT_EQ(learned.status, 0) << learned.out << learned.err;
    EXPECT_NE(last_holdout_accuracy(learned.out), "") << learned.out;

    const outcome tested = run_cli("test --format crfsuite m.model '" + data + "' result.txt");
    ASSERT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(label_precision(tested.out), "");
    EXPECT_EQ(atof(label_precision(tested.out).c_str()), atof(last_holdout_accuracy(learned.out).c_str()))
        << learned.out << tested.out;

    // Every token line: the gold label (the data's first field), then the predicted one.
    const std::string result = read_file("result.txt");
    const std::string input = read_file(data);
    std::string golds, result_golds;
    for (size_t at = 0; at < input.size();) {
        size_t end = input.find('\n', at);
        const std::string line = input.substr(at, end - at);
        if (!line.empty()) golds += line.substr(0, line.find('\t')) + "\n";
        at = end + 1;
    }
    for (size_t at = 0; at < result.size();) {
        size_t end = result.find('\n', at);
        const std::string line = result.substr(at, end - at);
        if (!line.empty()) {
            const size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            EXPECT_EQ(line.find('\t', tab + 1), std::string::npos) << line;
            result_golds += line.substr(0, tab) + "\n";
        }
        at = end + 1;
    }
    EXPECT_EQ(result_golds, golds);

    const outcome plain = run_cli("eval result.txt");
    const outcome crfsuite = run_cli("eval --format crfsuite result.txt");
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_EQ(crfsuite.out, plain.out);
    const outcome reported = run_cli("test --format crfsuite --report m.model '" + data + "' again.txt");
    EXPECT_NE(reported.out.find(plain.out), std::string::npos) << reported.out << plain.out;

    // Two best sequences: gold, then both labels; eval scores the best.
    ASSERT_EQ(run_cli("test --format crfsuite -n 2 m.model '" + data + "' two.txt").status, 0);
    const outcome two = run_cli("eval --format crfsuite two.txt");
    ASSERT_EQ(two.status, 0) << two.out << two.err;
    EXPECT_EQ(two.out, "two.txt: a result written with -n 2: scoring the gold label against the best label sequence\n" +
                           plain.out);
    // With marginals too.
    ASSERT_EQ(run_cli("test --format crfsuite -n 2 -v m.model '" + data + "' more.txt").status, 0);
    const outcome more = run_cli("eval --format crfsuite more.txt");
    EXPECT_NE(more.out.find("written with -n 2 -v"), std::string::npos) << more.out;
    EXPECT_NE(more.out.find(plain.out), std::string::npos) << more.out;
}

// The templates come with the data: TEMPLATE is left out, and a third
// argument is a mistake of the command line.
TEST(CliCrfsuite, LearnTakesNoTemplate) {
    scratch_dir dir("cli_crfsuite_args");
    const std::string data = source_path(data_file);
    const outcome three = run_cli("learn --format crfsuite x.tpl '" + data + "' m.model");
    EXPECT_EQ(three.status, 2);
    EXPECT_NE(three.err.find("too many arguments: m.model"), std::string::npos) << three.err;
    const outcome one = run_cli("learn --format crfsuite '" + data + "'");
    EXPECT_EQ(one.status, 2);
    EXPECT_NE(one.err.find("learn --format crfsuite needs TRAIN and MODEL"), std::string::npos) << one.err;
    const outcome wrong = run_cli("learn --format csv '" + data + "' m.model");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("not one of"), std::string::npos) << wrong.err;
}

// A line that cannot be read ends learn and test with its line number and
// the reason; no model and no result is written, and files already there
// are left as they were.
TEST(CliCrfsuite, UnreadableLinesAreRefused) {
    scratch_dir dir("cli_crfsuite_refused");
    struct bad_line {
        const char* line;
        const char* reason;
    };
    const bad_line cases[] = {
        {"B-NP\tw=a\\qb", "attribute 1 (w=a\\qb): a backslash in a name must be followed by ':' or '\\'"},
        {"B-NP\tw=a\tend\\", "attribute 2 (end\\): a backslash in a name must be followed by ':' or '\\'"},
        {"B-NP\tw=a\t:2", "attribute 2 (:2): an empty attribute name"},
        {"B-NP\t\\\\\t:", "attribute 2 (:): an empty attribute name"},
        {"B-NP\tw=a:b:1", "attribute 1 (w=a:b:1): the weight after the first ':' that is not escaped is not a number"},
        {"B-NP\tw=a:1e999", "attribute 1 (w=a:1e999): the weight"},
        {"\tw=a", "empty label"},
    };
    const std::string good = "B-NP\tw=x\tpos\\:NN:0.5\nI-NP\tw=y\n\n";
    for (const bad_line& c : cases) {
        SCOPED_TRACE(c.line);
        write_file("bad.crfsuite", good + "B-NP\tw=z\n" + c.line + "\n");
        write_file("m.model", "old model");
        const outcome learned = run_cli("learn --format crfsuite bad.crfsuite m.model");
        EXPECT_EQ(learned.status, 1);
        EXPECT_NE(learned.out.find("bad.crfsuite, line 5: " + std::string(c.reason)), std::string::npos)
            << learned.out;
        EXPECT_EQ(read_file("m.model"), "old model");
    }

    write_file("good.crfsuite", good);
    ASSERT_EQ(run_cli("learn --format crfsuite good.crfsuite m.model").status, 0);
    write_file("bad.crfsuite", good + "B-NP\tw=a\\qb\n");
    write_file("result.txt", "old result");
    const outcome tested = run_cli("test --format crfsuite m.model bad.crfsuite result.txt");
    EXPECT_EQ(tested.status, 1);
    EXPECT_NE(tested.out.find("bad.crfsuite, line 4: attribute 1 (w=a\\qb): a backslash"), std::string::npos)
        << tested.out;
    EXPECT_EQ(read_file("result.txt"), "old result");
}
