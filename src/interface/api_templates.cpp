// C interface: checking template text line by line before a training.
#include <string>
#include <vector>

#include "platform/line_source.h"
#include "interface/api_handles.h"
#include "model/templet.h"

extern "C" {

brisko_status brisko_templates_check(const char* text, int strict, brisko_refused_line refused, void* data) {
    if (!text) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_templates_check: null argument");
    const std::string all(text);
    text_lines source(all, "(templates)");
    source.open();
    std::vector<std::string> lines;
    std::string line;
    while (source.next(line)) lines.push_back(line);
    // A file of both forms is refused for its lines of the other form; the
    // failure names the first of them.
    const templet_file_form form = templet_form_of(lines);
    const std::string mixed_why = form.mixed ? other_form_reason(form, lines) : std::string();
    std::string first;
    for (size_t number = 1; number <= lines.size(); ++number) {
        const std::string& text_of_line = lines[number - 1];
        const bool other = in_other_form(form, lines, number);
        const char* why = other ? mixed_why.c_str() : templet_refusal(text_of_line.c_str(), strict != 0, form.form);
        if (!why) continue;
        if (first.empty() || number == form.mixed)
            first = "template line " + std::to_string(number) + ": " + text_of_line + " (" + why + ")";
        if (refused) refused(data, number, text_of_line.c_str(), why);
    }
    if (!first.empty()) return api_fail(BRISKO_ERROR_INPUT, first);
    return api_ok();
}

}  // extern "C"
