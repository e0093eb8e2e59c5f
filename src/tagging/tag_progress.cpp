// The progress line of a long test run on a terminal.
#include "tagging/tag_progress.h"

#include "platform/platform.h"

namespace {
const long long first_ms = 1000;  // runs shorter than this show nothing
const long long every_ms = 500;   // least time between two drawings
}  // namespace

tag_progress::tag_progress() : out(platform::progress_terminal()), start_ms(platform::clock_ms()), shown_ms(0) {}

void tag_progress::draw(long long sentences, long long tokens, long long now_ms, const char* end) {
    const double seconds = (double)(now_ms - start_ms) / 1000.0;
    const double rate = seconds > 0 ? (double)tokens / seconds : 0.0;
    fprintf(out, "\rtagged %lld sentences, %lld tokens, %.0f tokens/s%s", sentences, tokens, rate, end);
    fflush(out);
    shown_ms = now_ms;
}

void tag_progress::update(long long sentences, long long tokens) {
    if (!out) return;
    const long long now = platform::clock_ms();
    if (now - start_ms < first_ms || (shown_ms && now - shown_ms < every_ms)) return;
    draw(sentences, tokens, now, "");
}

void tag_progress::finish(long long sentences, long long tokens) {
    if (out && shown_ms) draw(sentences, tokens, platform::clock_ms(), "\n");
}
