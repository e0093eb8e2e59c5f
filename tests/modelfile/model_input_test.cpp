// The buffered reading of a model file: fields of every size, across the
// block boundaries and straight into place, give the file's bytes; a seek
// reads from there; a file cut after it was opened ends in a read error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "modelfile/model_io.h"
#include "support/fixtures.h"

namespace {

// 3 MiB and 12 bytes of a pattern that tells every 4-byte group apart.
std::string pattern_bytes() {
    std::string bytes;
    for (uint32_t i = 0; bytes.size() < (3u << 20) + 12; ++i) bytes.append((const char*)&i, 4);
    return bytes;
}

// Reads `counts` int32 groups one call each, comparing with bytes from `at`.
void expect_reads(model_input& in, const std::string& bytes, size_t at, const std::vector<size_t>& counts) {
    std::vector<int32_t> got;
    for (size_t n : counts) {
        got.assign(n, 0);
        ASSERT_TRUE(in.get_ints(got.data(), n)) << "at " << at << " count " << n;
        ASSERT_EQ(memcmp(got.data(), bytes.data() + at, n * 4), 0) << "at " << at << " count " << n;
        at += n * 4;
        ASSERT_EQ(in.position(), at);
    }
}

}  // namespace

TEST(ModelInput, FieldsOfEverySizeGiveTheFilesBytes) {
    scratch_dir dir("model_input");
    const std::string bytes = pattern_bytes();
    write_file("bytes", bytes);
    model_input in;
    ASSERT_TRUE(in.open("bytes"));
    // Small fields up to the first block end and across it, an array larger
    // than a block, then small fields to the end of the file.
    std::vector<size_t> counts = {1, 3, 65535, 131000, 1100, 1, 400000};
    size_t used = 0;
    for (size_t n : counts) used += n * 4;
    while (used + 4 * 1000 <= bytes.size()) {
        counts.push_back(1000);
        used += 4 * 1000;
    }
    counts.push_back((bytes.size() - used) / 4);
    expect_reads(in, bytes, 0, counts);
    EXPECT_EQ(in.remaining(), 0u);
    int32_t v;
    EXPECT_FALSE(in.get_int(v));
    EXPECT_STREQ(in.error, "file ends early");

    ASSERT_TRUE(in.seek(1048572));  // the last group of the first block
    expect_reads(in, bytes, 1048572, {1, 2, 300000});
}

TEST(ModelInput, FileCutAfterOpeningEndsInAReadError) {
    scratch_dir dir("model_input_cut");
    const std::string bytes = pattern_bytes();
    write_file("bytes", bytes);
    for (size_t cut : {(size_t)0, (size_t)10, (size_t)(1 << 20) + 6, (size_t)(2 << 20) + 400}) {
        model_input in;
        ASSERT_TRUE(in.open("bytes"));
        ASSERT_EQ(truncate("bytes", (off_t)cut), 0);
        std::vector<int32_t> block(1000);
        size_t read = 0;
        while (in.get_ints(block.data(), block.size())) read += block.size() * 4;
        EXPECT_LE(read, cut);
        EXPECT_STREQ(in.error, "read error") << "cut " << cut;
        write_file("bytes", bytes);
    }
}
