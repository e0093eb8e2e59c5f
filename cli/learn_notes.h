#ifndef BRISKO_CLI_LEARN_NOTES_H
#define BRISKO_CLI_LEARN_NOTES_H

#include "options.h"

// Prints a line for each choice of the learn command line that the online
// algorithms (ap, pa) take otherwise than a user may expect: the default
// number of passes, which they always run in full, and -p, which they do
// not use.
void print_learn_notes(const parsed_command& cmd);

#endif
