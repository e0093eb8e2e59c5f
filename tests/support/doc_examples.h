#ifndef BRISKO_TESTS_SUPPORT_DOC_EXAMPLES_H
#define BRISKO_TESTS_SUPPORT_DOC_EXAMPLES_H

#include <string>
#include <vector>

// The worked examples of the documentation. A fenced block marked by the
// line "<!-- example: NAME -->" just before it is example NAME.

// The text of example `name` of the document at `relative` (README.md,
// docs/cli.md, ...) in the source tree; empty when there is none.
std::string doc_example(const std::string& relative, const std::string& name);

// The names of the document's examples, in order.
std::vector<std::string> doc_example_names(const std::string& relative);

// The text between the lines "<!-- NAME begin -->" and "<!-- NAME end -->"
// of the document; empty when the markers are missing.
std::string doc_section(const std::string& relative, const std::string& name);

#endif
