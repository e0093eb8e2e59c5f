#ifndef BRISKO_MODEL_DATA_FORMAT_H
#define BRISKO_MODEL_DATA_FORMAT_H

// The forms of data file, the values of the setting "data_format" (the C
// interface's brisko_data_format).
enum data_format {
    format_columns = 0,   // token lines of tab-separated columns, the label last
    format_crfsuite = 1,  // CRFsuite's: the label, then tab-separated attributes (features/crfsuite_reader.h)
};

#endif
