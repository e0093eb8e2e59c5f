// Model files whose counts claim far more than the file holds are refused
// before anything of that size is allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "training/crf.h"
#include "training/training_job.h"
#include "support/fixtures.h"

namespace {

struct count_field {
    const char* name;
    size_t offset;
};

int32_t int_at(const std::string& b, size_t at) {
    int32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// Offsets of every count of a final model file.
std::vector<count_field> count_fields(const std::string& b) {
    std::vector<count_field> fields;
    // The template count follows the four version bytes.
    size_t at = 4;
    auto strings = [&](const char* name) {
        fields.push_back({name, at});
        int32_t n = int_at(b, at);
        at += 4;
        // Adds the length prefix and the text behind it; int_at reads that prefix at the old
        // offset, before `at` moves. Lengths are taken as they stand, so the walk fits only an
        // undamaged model.
        for (int32_t i = 0; i < n; ++i) at += 4 + (size_t)int_at(b, at);
    };
    strings("templates");
    at += 4;  // real-valued flag
    strings("labels");
    at += 4;  // columns
    fields.push_back({"features", at});
    int32_t features = int_at(b, at);
    at += 4;
    // A feature is a length, its text and a four-byte id, hence the extra 4 at the end.
    for (int32_t i = 0; i < features; ++i) at += 4 + (size_t)int_at(b, at) + 4;
    fields.push_back({"index map", at});
    at += 4 + 4 * (size_t)int_at(b, at);
    fields.push_back({"weights", at});
    at += 4 + 8 * (size_t)int_at(b, at);
    fields.push_back({"trie units", at});
    fields.push_back({"trie keys", at + 4});
    // A string length rather than a count: it comes after the version and the template count, at 4
    // + 4 = 8, so the model needs at least one template.
    fields.push_back({"first template length", 8});
    return fields;
}

}  // namespace

TEST(HugeCounts, ModelClaimingTwoToTheThirtyOneMinusOneOfEachCount) {
    scratch_dir dir("huge_counts");
    write_file("t.tpl", "%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    write_file("train.tsv", "a\tB\nb\tI\n\nb\tB\nc\tO\n");
    testing::internal::CaptureStdout();
    {
        CRF m;
        m.set_para("max_iter", "5");
        ASSERT_TRUE(training_job(m).learn(const_cast<char*>("t.tpl"), const_cast<char*>("train.tsv"), const_cast<char*>("m.bin")));
    }
    testing::internal::GetCapturedStdout();
    const std::string bytes = read_file("m.bin");
    for (const count_field& f : count_fields(bytes)) {
        // The last claim is written as a subtraction because 2147483648 does not fit an int, and
        // the braced list needs one common type.
        for (int32_t claim : {2147483647, -1, -2147483647 - 1}) {
            // A fresh copy for each claim, so that only one field is wrong at a time.
            std::string patched = bytes;
            memcpy(&patched[f.offset], &claim, 4);
            write_file("huge.bin", patched);
            CRF m;
            testing::internal::CaptureStdout();
            EXPECT_FALSE(m.load_model(const_cast<char*>("huge.bin"))) << f.name << " " << claim;
            std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("model file: huge.bin is damaged ("), std::string::npos) << f.name << ": " << out;
        }
    }
}
