/*
 * Pulls marked passages out of documentation files by plain text search. Each public function
 * reads the whole document again, so no state is shared between calls. An example is located by
 * its marker comment and then cut from the fence that follows, while a section is cut directly
 * between its two markers.
 */
#include "support/doc_examples.h"

#include "support/fixtures.h"

namespace {

const std::string marker = "<!-- example: ";

// The block that starts on the line after position `at` (the marker's line).
std::string block_after(const std::string& text, size_t at) {
    size_t fence = text.find('\n', at);
    if (fence == std::string::npos || text.compare(fence + 1, 3, "```") != 0) return "";
    size_t body = text.find('\n', fence + 1);
    if (body == std::string::npos) return "";
    // The search starts at the line feed that ends the opening fence line, so an empty block
    // matches at once and gives an empty text.
    size_t end = text.find("\n```", body);
    if (end == std::string::npos) return "";
    // The length reaches through the line feed before the closing fence, so a block holding the
    // line ab yields "ab\n".
    return text.substr(body + 1, end - body);
}

}  // namespace

std::string doc_example(const std::string& relative, const std::string& name) {
    const std::string text = read_file(source_path(relative));
    size_t at = text.find(marker + name + " -->");
    return at == std::string::npos ? "" : block_after(text, at);
}

std::vector<std::string> doc_example_names(const std::string& relative) {
    const std::string text = read_file(source_path(relative));
    std::vector<std::string> names;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        size_t end = text.find(" -->", at);
        if (end != std::string::npos) names.push_back(text.substr(at + marker.size(), end - at - marker.size()));
    }
    return names;
}

std::string doc_section(const std::string& relative, const std::string& name) {
    const std::string text = read_file(source_path(relative));
    const std::string begin = "<!-- " + name + " begin -->\n", end = "<!-- " + name + " end -->";
    size_t b = text.find(begin);
    if (b == std::string::npos) return "";
    size_t e = text.find(end, b);
    return e == std::string::npos ? "" : text.substr(b + begin.size(), e - b - begin.size());
}
