// The test driver: reads a column-formatted test file in chunks of
// sentences, tags each chunk on the run's threads, writes the result file
// in input order and prints the label precision.
#include "tagging/test_driver.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/staged_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/crf_model.h"
#include "model/data_format.h"
#include "model/settings.h"
#include "platform/parallel_team.h"
#include "tagging/shared_key_cache.h"
#include "tagging/tag_progress.h"
#include "tagging/test_chunk.h"

namespace {

// Counters of the whole run.
struct test_totals {
    long long sentences = 0;
    long long tokens = 0;
    long long errors = 0;
    chunk_evaluator* evaluation = nullptr;  // not owned; null: no report
};

bool is_stdio(const char* path) { return strcmp(path, "-") == 0; }

// The result stream: standard output for "-", else a new file beside the
// result path that replaces it only once complete, so that a run that fails
// keeps the old result. Null with the message said.
FILE* open_result(const char* result_path, platform::staged_file& staged) {
    if (is_stdio(result_path)) {
        FILE* out = platform::standard_output();
        if (!out)
            say("can not open result_file: %s (%s: the results are not written)\n", result_path, strerror(errno));
        return out;
    }
    std::string why;
    if (staged.open(result_path, "w", why)) return staged.stream();
    say("can not open result_file: %s (%s: the results are not written)\n", result_path, why.c_str());
    return nullptr;
}

// Finishes the result: standard output is only flushed, a file is closed
// and moved over the result path. False when a write, the close or the
// move failed.
bool close_result(FILE* out, const char* result_path, platform::staged_file& staged) {
    std::string why;
    if (!is_stdio(result_path)) why = staged.install();
    else if (fflush(out) != 0 || ferror(out)) why = strerror(errno ? errno : EIO);
    if (why.empty()) return true;
    say("can not write result_file: %s (%s)\n", result_path, why.c_str());
    return false;
}

}  // namespace

namespace {

// The test file, or null with the message said. A folder opens but cannot
// be read: it is refused here, before the result file is touched.
FILE* open_test_file(const char* test_path) {
    FILE* in = is_stdio(test_path) ? stdin : fopen(test_path, "r");
    if (!in) {
        say("can not open key_file: %s (%s)\n", test_path, strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(in);
        say("can not read key_file: %s (%s)\n", test_path, strerror(EISDIR));
        return nullptr;
    }
    return in;
}

// Adds a tagged chunk to the result, in input order, and to the totals.
void write_chunk(const crf_model& model, const test_chunk& chunk, FILE* out, test_totals& totals,
                 tag_progress& progress) {
    for (size_t n = 0; n < chunk.count; ++n) {
        const chunk_sentence& s = chunk.sentences[n];
        if (out) fwrite(s.block.data(), 1, s.block.size(), out);
        totals.errors += s.errors;
        if (!totals.evaluation) continue;
        for (size_t i = 0; i < s.rows.size(); ++i)
            totals.evaluation->add_token(s.rows[i].back(), s.result.paths.empty() ? "" : model.tags[s.result.paths[0][i]]);
        totals.evaluation->end_sentence();
    }
    totals.sentences += (long long)chunk.count;
    totals.tokens += chunk.tokens;
    progress.update(totals.sentences, totals.tokens);
}

// Tags the sentences of the chunk that are not yet taken, one at a time.
void tag_taken(const chunk_work& work, tagger& tg, test_chunk& chunk) {
    for (;;) {
        const size_t n = chunk.next.fetch_add(1);
        if (n >= chunk.count) return;
        tag_sentence(work, tg, chunk.sentences[n]);
    }
}

// A model of column tokens cannot tag attribute lines: the run fails with
// the tagger's reason before a line is read, where every token would
// otherwise get an empty label. The tagger checks the model as it does for
// any sentence; a corpus of no sentences has nothing more to tag.
bool tags_the_lines(const chunk_work& work, tagger& tg, const char* test_path) {
    if (!work.attribute_lines) return true;
    const attribute_corpus none;
    tag_result result;
    std::string why;
    if (tg.tag(none, 0, work.options, result, why)) return true;
    say("%s: %s\n", test_path, why.c_str());
    return false;
}

// Reads, tags and writes the whole file with two chunks: while every thread
// tags one, the calling thread first writes the other (tagged in the round
// before) and reads the next sentences into it, then joins the tagging. The
// blocks are written in input order, and every figure is summed in that
// order, so the result and the printed lines do not depend on the threads.
//
// False when the model cannot tag the file's lines, or a line of a
// CRFsuite test file could not be read (the message is said): the sentences
// before it are written, the run fails.
bool tag_chunks(FILE* in, const char* test_path, const chunk_work& work, int threads, FILE* out,
                test_totals& totals) {
    parallel_team team;
    team.start(threads);
    const long long cells = work.options.nbest + (work.options.marginals ? work.model->tag_num : 0);
    test_reader reader(in, *work.model, work.options.gold_column, team.parts, cells);
    if (work.attribute_lines) reader.read_attribute_lines(test_path);
    // Every thread's tagger, with one cache of feature strings for them all.
    shared_key_cache keys;
    std::vector<std::unique_ptr<tagger> > taggers;  // [parts]
    for (int p = 0; p < team.parts; ++p) {
        taggers.emplace_back(new tagger(*work.model));
        taggers.back()->share_keys(&keys);
    }
    if (!tags_the_lines(work, *taggers[0], test_path)) return false;
    test_chunk chunks[2];
    for (test_chunk& c : chunks) c.sentences.reserve(chunk_sentences * (size_t)chunk_most_threads);
    tag_progress progress;

    reader.fill(chunks[0]);
    int now = 0;          // the chunk to tag
    bool pending = false;  // the other chunk holds sentences tagged but not written
    while (chunks[now].count > 0) {
        test_chunk& current = chunks[now];
        test_chunk& other = chunks[1 - now];
        parallel::for_parts(&team, [&](int part, int) {
            if (part == 0) {
                if (pending) write_chunk(*work.model, other, out, totals, progress);
                reader.fill(other);
            }
            tag_taken(work, *taggers[(size_t)part], current);
        });
        pending = true;
        now = 1 - now;
    }
    if (pending) write_chunk(*work.model, chunks[1 - now], out, totals, progress);
    progress.finish(totals.sentences, totals.tokens);
    return !reader.refused();
}

void print_scores(const test_outcome& found, const test_report_options& report) {
    if (report.no_gold) return;
    say("label precision:%g\n", found.precision);
    if (!report.report) return;
    const std::string text = report.json ? found.evaluation.json() : found.evaluation.text();
    say("%s", text.c_str());
}

}  // namespace

bool test(const crf_model& model, const char* test_path, const char* result_path, const tag_options& options,
          test_outcome* outcome, const test_report_options* report) {
    test_outcome unused;
    test_outcome& found = outcome ? *outcome : unused;
    const test_report_options plain;
    const test_report_options& extras = report ? *report : plain;
    found.failure.clear();
    found.evaluation = chunk_evaluator(extras.scheme);
    FILE* in = open_test_file(test_path);
    if (!in) {
        found.failure = last_said_line();
        return false;
    }
    platform::staged_file staged;  // the result file until it is complete
    FILE* out = open_result(result_path, staged);
    if (!out) found.failure = last_said_line();
    tag_options used = options;
    used.gold_column = !extras.no_gold;
    // Decoding needs at least one label sequence to report.
    if (used.nbest < 1) used.nbest = 1;

    test_totals totals;
    if (extras.report && !extras.no_gold) totals.evaluation = &found.evaluation;
    const chunk_work work = {&model, used, out != nullptr, extras.data_format == format_crfsuite};
    const bool usable = tag_chunks(in, test_path, work, clamp_setting("threads", extras.threads), out, totals);
    if (!usable) found.failure = last_said_line();

    const bool read = !ferror(in) && usable;
    if (in != stdin) fclose(in);
    if (!read && usable) {
        say("can not read key_file: %s\n", test_path);
        found.failure = last_said_line();
    }
    // A file without tokens has nothing to score: most likely the wrong
    // file, or an empty pipe. It fails, and like a test file that could not
    // be read to its end, leaves the old result.
    const bool empty = read && totals.tokens == 0;
    const bool written = out && read && !empty && close_result(out, result_path, staged);
    if (out && (!read || empty) && is_stdio(result_path)) fflush(out);
    if (empty) {
        say("no sentences in TEST: %s\n", test_path);
        if (found.failure.empty()) found.failure = last_said_line();
        return false;
    }
    if (out && !written && found.failure.empty()) found.failure = last_said_line();
    found.precision = totals.tokens == 0 ? NAN : 1.0 - (double)totals.errors / (double)totals.tokens;
    print_scores(found, extras);
    return read && written;
}
