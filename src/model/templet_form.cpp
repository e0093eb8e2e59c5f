// The form of a template file: lines with label offsets, or unigram/bigram lines.
#include "model/templet_form.h"

#include <algorithm>
#include <cstring>

namespace {

// The last enumerator, line_kinds, is the number of kinds and sizes the array in templet_form_of.
enum line_kind { no_template, with_offsets, unigram_bigram_line, other_line, line_kinds };

line_kind kind_of(const std::string& line) {
    const char* text = line.c_str();
    if (text[0] == '\0' || text[0] == '#') return no_template;
    // Tested before the first letter, so "U00:%x[0,0]%y[0]" counts as a line with offsets.
    if (strstr(text, "%y[")) return with_offsets;
    if (text[0] == 'U' || text[0] == 'B') return unigram_bigram_line;
    return other_line;
}

}  // namespace

templet_file_form templet_form_of(const std::vector<std::string>& lines) {
    size_t first_of[line_kinds] = {0, 0, 0, 0};  // [kind] the first line of that kind, from 1
    for (size_t i = 0; i < lines.size(); ++i) {
        const line_kind k = kind_of(lines[i]);
        // Zero means the kind has not been seen, which is why lines count from 1.
        if (!first_of[k]) first_of[k] = i + 1;
    }
    templet_file_form f;
    const size_t offsets = first_of[with_offsets], unigram_bigram = first_of[unigram_bigram_line];
    if (offsets && unigram_bigram) {
        f.first = std::min(offsets, unigram_bigram);
        f.mixed = std::max(offsets, unigram_bigram);
        if (unigram_bigram < offsets) f.form = templet_form::unigram_bigram;
    } else if (unigram_bigram && !first_of[other_line]) {
        // A single other_line keeps the file in the default form.
        f.form = templet_form::unigram_bigram;
    }
    return f;
}

bool in_other_form(const templet_file_form& form, const std::vector<std::string>& lines, size_t number) {
    // Testing mixed first keeps mixed - 1 from wrapping around at 0; number must lie in
    // 1..lines.size().
    return form.mixed && kind_of(lines[number - 1]) == kind_of(lines[form.mixed - 1]);
}

// Call only for a mixed form, since lines is indexed by mixed - 1.
std::string other_form_reason(const templet_file_form& form, const std::vector<std::string>& lines) {
    const std::string first = std::to_string(form.first);
    if (kind_of(lines[form.mixed - 1]) == unigram_bigram_line)
        return "a unigram/bigram line, but line " + first + " ends in label offsets %y[...]";
    return "label offsets %y[...], but line " + first + " is a unigram/bigram line";
}
