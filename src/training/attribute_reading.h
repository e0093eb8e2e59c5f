#ifndef BRISKO_TRAINING_ATTRIBUTE_READING_H
#define BRISKO_TRAINING_ATTRIBUTE_READING_H

// Training on attribute tokens: the two corpus passes of the column reader
// (labels and checks, then features and sentence records) over sentences of
// attribute tokens. The model they make is a value-mode model of one
// observation column (features/attribute_tokens.h).

class CRF;
class line_source;
struct attribute_corpus;

// Labels, checks and features of the attribute sentences of `corpus`, in
// place of check_training and generate_features. False, with a message.
bool read_attribute_corpus(CRF& m, const attribute_corpus& corpus);

// The corpus of the job in whichever form it comes: the host's attribute
// sentences (m.attribute_sentences), a CRFsuite file (the setting
// data_format) or column lines. False, with a message.
bool read_training_corpus(CRF& m, line_source& corpus);

#endif
