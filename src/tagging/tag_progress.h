#ifndef BRISKO_TAGGING_TAG_PROGRESS_H
#define BRISKO_TAGGING_TAG_PROGRESS_H

#include <cstdio>

// How far a long test run has come, on standard error when it is a
// terminal: sentences tagged and tokens per second, in one line redrawn at
// most twice a second once the run has taken a second. A file or a pipe as
// standard error sees nothing, so scripts and tests get the plain output.
class tag_progress {
public:
    tag_progress();
    // After every chunk written: the run's totals so far.
    void update(long long sentences, long long tokens);
    // At the end of the run: the last figures on a line of their own, when
    // the line was shown at all.
    void finish(long long sentences, long long tokens);

private:
    FILE* out;             // standard error, or null: no terminal
    long long start_ms;
    long long shown_ms;    // when the line was last drawn; 0: never
    void draw(long long sentences, long long tokens, long long now_ms, const char* end);
};

#endif
