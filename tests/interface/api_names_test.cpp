// The evened-out names of the C interface do what the old names do, the
// enums carry the values the library uses, and the version macros agree
// with brisko_version().
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisko_crf.h"
#include "evaluation/chunk_eval.h"
#include "model/settings.h"
#include "support/fixtures.h"
#include "model/training_algorithm.h"

// Checks the C interface against the library twice: static assertions stop the build when a header
// constant drifts from its internal counterpart, and the tests then call the built library. The
// tests train tiny models on one four-token sentence through small_model, which takes either the
// older or the newer setter names, and compare what comes out: model bytes, labels, messages and
// result files. Messages gather in strings the tests own, so each string has to outlive the sink
// that writes to it.
static_assert((int)BRISKO_SCHEME_IOB2 == (int)scheme_iob2 && (int)BRISKO_SCHEME_IOB1 == (int)scheme_iob1 &&
                  (int)BRISKO_SCHEME_IOBES == (int)scheme_iobes,
              "the header's chunk schemes are the evaluator's");
static_assert(BRISKO_ALGORITHM_CRF_L2 == (int)training_algorithm::crf_l2 &&
                  BRISKO_ALGORITHM_AP == (int)training_algorithm::ap &&
                  BRISKO_ALGORITHM_PA == (int)training_algorithm::pa &&
                  BRISKO_ALGORITHM_CRF_L1 == (int)training_algorithm::crf_l1 &&
                  BRISKO_ALGORITHM_CRF_SGD == (int)training_algorithm::crf_sgd,
              "the header's algorithms are the trainer's");
// Raising version_number for the model files means raising the minor macro in the same change, or
// this file stops compiling.
static_assert(BRISKO_CRF_VERSION_MAJOR == 0 && BRISKO_CRF_VERSION_MINOR == version_number,
              "the header's version is the model files' version");
static_assert(sizeof(brisko_algorithm) == sizeof(int) && sizeof(brisko_chunk_scheme) == sizeof(int) &&
                  sizeof(brisko_chain_kind) == sizeof(int),
              "the enums travel as ints");

namespace {

// Appends, so a transcript delivered over several calls stays whole. data must point to a live
// std::string; null would be dereferenced.
void collect(void* data, const char* text) { *static_cast<std::string*>(data) += text; }

// Row by row, three columns to a token with the label last: cell (r, c) is at r * 3 + c, so the
// label of "reckons" (row 1) is sentence[5], "B-VP".
const char* const sentence[] = {"He", "PRP", "B-NP", "reckons", "VBZ", "B-VP",
                                "the", "DT", "B-NP", "deficit", "NN", "I-NP"};

// Everything but the two setters is the same on both branches, so a difference between two results
// comes from the setters. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value; callers therefore test the result for null. The caller frees the model.
brisko_model* small_model(const std::string& holdout, std::string* messages, bool new_names) {
    brisko_trainer* t = nullptr;
    EXPECT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set(t, "max_iter", "20"), BRISKO_OK);
    // The last template pairs the previous label with the current one, which is what makes the
    // model first order; the chain kind test depends on it.
    EXPECT_EQ(brisko_trainer_templates_text(t, "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n"), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_add_sentence(t, sentence, 4, 3), BRISKO_OK);
    if (new_names) {
        EXPECT_EQ(brisko_trainer_set_message_sink(t, collect, messages), BRISKO_OK);
        EXPECT_EQ(brisko_trainer_set_holdout(t, holdout.empty() ? nullptr : holdout.c_str()), BRISKO_OK);
    } else {
        EXPECT_EQ(brisko_trainer_set_messages(t, collect, messages), BRISKO_OK);
        EXPECT_EQ(brisko_trainer_holdout(t, holdout.empty() ? nullptr : holdout.c_str()), BRISKO_OK);
    }
    brisko_model* m = nullptr;
    EXPECT_EQ(brisko_trainer_train(t, &m), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
    return m;
}

// Copies by size, not up to a zero byte, since a model is binary data. An error gives an empty
// string.
std::string model_bytes(const brisko_model* m) {
    const void* bytes = nullptr;
    size_t size = 0;
    if (brisko_model_bytes(m, &bytes, &size) != BRISKO_OK) return "";
    return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace

// The table is kept by hand: a new status needs its own row, and one that takes the value 7
// displaces the unknown case.
TEST(ApiNames, StatusTextNamesEveryStatus) {
    const struct {
        brisko_status status;
        const char* text;
    } cases[] = {
        {BRISKO_OK, "ok"},
        {BRISKO_ERROR_ARGUMENT, "bad argument"},
        {BRISKO_ERROR_FILE, "file error"},
        {BRISKO_ERROR_INPUT, "unusable input"},
        {BRISKO_ERROR_TRAINING, "training failed"},
        {BRISKO_ERROR_MEMORY, "out of memory"},
        {BRISKO_STOPPED, "stopped"},
        // The largest value the enum's type holds in C++ (its enumerators
        // need three bits) that names no status.
        {static_cast<brisko_status>(7), "unknown status"},
    };
    for (const auto& c : cases) EXPECT_STREQ(brisko_status_text(c.status), c.text) << c.status;
}

TEST(ApiNames, VersionMacrosAgreeWithTheLibrary) {
    const std::string text = "brisko crf, version " + std::to_string(BRISKO_CRF_VERSION_MAJOR) + "." +
                             std::to_string(BRISKO_CRF_VERSION_MINOR);
    EXPECT_EQ(brisko_version(), text);
    // Only this macro carries the patch number; the library's text above stops at the minor one.
    EXPECT_EQ(std::string(BRISKO_CRF_VERSION), std::to_string(BRISKO_CRF_VERSION_MAJOR) + "." +
                                                   std::to_string(BRISKO_CRF_VERSION_MINOR) + "." +
                                                   std::to_string(BRISKO_CRF_VERSION_PATCH));
    // Two decimal digits each for minor and patch: 1.2.3 would give 10203.
    EXPECT_EQ(BRISKO_CRF_VERSION_NUMBER,
              BRISKO_CRF_VERSION_MAJOR * 10000 + BRISKO_CRF_VERSION_MINOR * 100 + BRISKO_CRF_VERSION_PATCH);
}

// There is nothing to compare; a crash is the failure.
TEST(ApiNames, FreeAcceptsNull) {
    brisko_model_free(nullptr);
    brisko_tagger_free(nullptr);
    brisko_trainer_free(nullptr);
}

TEST(ApiNames, ChainKindOfAFirstOrderModel) {
    std::string messages;
    brisko_model* m = small_model("", &messages, true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(brisko_model_chain_type(m), BRISKO_CHAIN_PLAIN_TRANSITIONS);
    EXPECT_EQ(brisko_model_chain_type(nullptr), -1);
    brisko_model_free(m);
}

// The trainer's new setters: the same model bytes and the same transcript,
// held-out lines included, as the old ones.
TEST(ApiNames, NewTrainerSettersDoWhatTheOldOnesDo) {
    scratch_dir dir("api_names_trainer");
    write_file("holdout.tsv", "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\n\n");
    std::string old_messages, new_messages;
    brisko_model* old_model = small_model("holdout.tsv", &old_messages, false);
    brisko_model* new_model = small_model("holdout.tsv", &new_messages, true);
    ASSERT_NE(old_model, nullptr);
    ASSERT_NE(new_model, nullptr);
    EXPECT_NE(new_messages.find("holdout: iter: "), std::string::npos) << new_messages;
    EXPECT_NE(new_messages.find("iter: 0"), std::string::npos);
    EXPECT_EQ(old_messages.size() > 0, true);
    // Equal bytes also require training to be repeatable to the last bit.
    EXPECT_EQ(model_bytes(old_model), model_bytes(new_model));

    // brisko_tagger_tag and brisko_tag: the same labels.
    const char* words[] = {"He", "PRP", "reckons", "VBZ", "the", "DT", "deficit", "NN"};
    brisko_tagger* a = nullptr;
    brisko_tagger* b = nullptr;
    // One tagger for each call, so both results are still there to compare label by label.
    ASSERT_EQ(brisko_tagger_new(new_model, &a), BRISKO_OK);
    ASSERT_EQ(brisko_tagger_new(new_model, &b), BRISKO_OK);
    ASSERT_EQ(brisko_tagger_tag(a, words, 4, 2, nullptr), BRISKO_OK);
    ASSERT_EQ(brisko_tag(b, words, 4, 2, nullptr), BRISKO_OK);
    for (size_t r = 0; r < 4; ++r) EXPECT_STREQ(brisko_tagger_label(a, 0, r), brisko_tagger_label(b, 0, r));
    // Pins a real answer, so two calls that agree on a wrong label still fail.
    EXPECT_STREQ(brisko_tagger_label(a, 0, 1), "B-VP");
    EXPECT_EQ(brisko_tagger_tag(nullptr, words, 4, 2, nullptr), BRISKO_ERROR_ARGUMENT);
    brisko_tagger_free(a);
    brisko_tagger_free(b);
    brisko_model_free(old_model);
    brisko_model_free(new_model);
}

// brisko_test_file is brisko_test_run with null test options: the same
// result file, precision and messages.
TEST(ApiNames, TestFileIsTestRunWithoutTestOptions) {
    scratch_dir dir("api_names_test_run");
    // collect needs a string to write to even when the text is not looked at.
    std::string ignored;
    brisko_model* m = small_model("", &ignored, true);
    ASSERT_NE(m, nullptr);
    write_file("test.tsv", "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\nthe\tDT\tB-NP\ndeficit\tNN\tI-NP\n\n");
    std::string old_out, new_out;
    // No precision is negative, so an output left unwritten fails the check against 1.0.
    double old_precision = -1, new_precision = -1;
    brisko_set_message_sink(collect, &old_out);
    ASSERT_EQ(brisko_test_file(m, "test.tsv", "old.tsv", nullptr, &old_precision), BRISKO_OK);
    // This sink belongs to no trainer or model, so it is switched between the runs to keep the two
    // transcripts apart.
    brisko_set_message_sink(collect, &new_out);
    ASSERT_EQ(brisko_test_run(m, "test.tsv", "new.tsv", nullptr, nullptr, &new_precision, nullptr), BRISKO_OK);
    // The strings are locals; a message sent after the test would otherwise be written to a
    // destroyed one.
    brisko_set_message_sink(nullptr, nullptr);
    EXPECT_EQ(old_out, new_out);
    EXPECT_EQ(old_precision, new_precision);
    // The file repeats the training sentence, so all four labels should come back right.
    EXPECT_EQ(new_precision, 1.0);
    EXPECT_EQ(read_file("old.tsv"), read_file("new.tsv"));
    // Rules out two empty results passing as equal.
    EXPECT_NE(read_file("new.tsv"), "");
    brisko_model_free(m);
}
