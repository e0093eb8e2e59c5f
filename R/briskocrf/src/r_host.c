/* What the library needs from its host when R loads it: a console for the
 * messages no sink takes, and a way to give up a job. */
#include <pthread.h>
#include <stdio.h>

#include <R_ext/Print.h>

#include "brisko_crf.h"
#include "r_text.h"

/* R's own thread, the only one that may print to R's console. */
static pthread_t r_thread;

void r_host_init(void) { r_thread = pthread_self(); }

/* Messages without a sink (the library's own, outside a job of this
 * package) go to R's console; from any other thread they are dropped. */
void brisko_host_console(const char* text) {
    if (pthread_equal(pthread_self(), r_thread)) Rprintf("%s", text);
}

/* The entry points end the process where an optimiser or a feature trie
 * cannot be allocated, once the job is over and its work files are gone.
 * The package compiles those calls to come here (BRISKO_HOSTED) and turns
 * them into an R error, so R goes on. */
void brisko_host_exit(int status) {
    char why[64];
    snprintf(why, sizeof(why), "the library gave up (status %d)", status);
    r_fail(why, "out of memory");
}
