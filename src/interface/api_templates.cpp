// C interface: checking template text line by line before a training.
#include <string>

#include "platform/line_source.h"
#include "interface/api_handles.h"
#include "model/templet.h"

extern "C" {

brisko_status brisko_templates_check(const char* text, int strict, brisko_refused_line refused, void* data) {
    if (!text) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_templates_check: null argument");
    const std::string all(text);
    text_lines lines(all, "(templates)");
    lines.open();
    std::string line, first;
    for (size_t number = 1; lines.next(line); ++number) {
        const char* why = templet_refusal(line.c_str(), strict != 0);
        if (!why) continue;
        if (first.empty()) first = "template line " + std::to_string(number) + ": " + line + " (" + why + ")";
        if (refused) refused(data, number, line.c_str(), why);
    }
    if (!first.empty()) return api_fail(BRISKO_ERROR_INPUT, first);
    return api_ok();
}

}  // extern "C"
