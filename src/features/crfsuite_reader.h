#ifndef BRISKO_FEATURES_CRFSUITE_READER_H
#define BRISKO_FEATURES_CRFSUITE_READER_H

// CRFsuite's data files: one token per line, its label first, then its
// attributes, all separated by tabs; an empty line between sentences. An
// attribute is NAME or NAME:WEIGHT (weight 1 when none is given); in the
// name "\:" stands for a colon and "\\" for a backslash, so the first colon
// that is not escaped starts the weight. The label is taken as written.

#include <string>

#include "features/attribute_tokens.h"

class line_source;

// Adds the token of one line to the open sentence of `out`. False, with the
// reason in `why` ("attribute 2 (a\q): ..."), for a broken escape, an empty
// name or a weight that is not a finite number; the token is then not added
// (the open sentence keeps its earlier tokens).
bool add_crfsuite_token(const std::string& line, attribute_corpus& out, std::string& why);

// Reads every sentence of `in` into `out` (emptied first). False when it
// cannot be opened (no message: the caller names the file's role) or, with
// a message naming the file and the line, when a line cannot be read; `out`
// then holds the sentences before that line.
bool read_crfsuite(line_source& in, attribute_corpus& out);

#endif
