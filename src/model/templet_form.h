#ifndef BRISKO_MODEL_TEMPLET_FORM_H
#define BRISKO_MODEL_TEMPLET_FORM_H

#include <cstddef>
#include <string>
#include <vector>

// The two ways a template file may write its templates: every line with its
// label offsets ("%x[0,0]%y[0]", "%x[0,0]%y[-1]%y[0]"), or as unigram and
// bigram lines, where "U..." is a feature of the current label, "B..." the
// same feature of the previous and the current label, and "B" alone the
// label transition. The model file always holds the first form.
enum class templet_form { label_offsets, unigram_bigram };

// How the lines of one template file are read. A file is of unigram/bigram
// lines when no line holds "%y[" and every line that is neither empty nor a
// comment starts with "U" or "B". A file that has lines of both forms is
// refused as a whole: `mixed` is then the first line of the other form than
// `first`, the first line of either form.
struct templet_file_form {
    templet_form form = templet_form::label_offsets;
    size_t first = 0;  // from 1, set when mixed
    size_t mixed = 0;  // from 1; 0: the file is of one form
};

// The form of a file of these lines (without their line ends). A line is
// read as far as its first NUL byte, as the template parser reads it.
templet_file_form templet_form_of(const std::vector<std::string>& lines);

// Whether line `number` (from 1) of a mixed file is one of the other form,
// which the file is refused for.
bool in_other_form(const templet_file_form& form, const std::vector<std::string>& lines, size_t number);

// Why a line of the other form is refused: "a unigram/bigram line, but line
// 1 ends in label offsets %y[...]".
std::string other_form_reason(const templet_file_form& form, const std::vector<std::string>& lines);

#endif
