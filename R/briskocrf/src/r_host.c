/* What the library needs from its host when R loads it: a console for the
 * messages no sink takes, and a way to give up a job. */
#include <stdio.h>

#include <R_ext/Print.h>

#include "brisko_crf.h"
#include "r_text.h"

/* Messages without a sink (the library's own, outside a job of this
 * package) go to R's console. */
void brisko_host_console(const char* text) { Rprintf("%s", text); }

/* The library ends the process where it cannot go on (an optimiser or a
 * feature trie that cannot be allocated). The package compiles those calls
 * to come here (BRISKO_HOSTED) and turns them into an R error, so R goes
 * on, the job's memory lost. */
void brisko_host_exit(int status) {
    char why[64];
    snprintf(why, sizeof(why), "the library gave up (status %d)", status);
    r_fail(why, "out of memory");
}
