/*
 * Prints its message on every call that finds the flag set.
 */
#include "platform/progress.h"

#include "platform/messages.h"

bool still_wanted(const progress_hook& progress) {
    if (!progress.cancelled()) return true;
    say("training stopped on request: no model written\n");
    return false;
}
