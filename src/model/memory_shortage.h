#ifndef BRISKO_MODEL_MEMORY_SHORTAGE_H
#define BRISKO_MODEL_MEMORY_SHORTAGE_H

// What a failed job ran out of memory for, if anything: the optimiser's
// history, the feature trie of the model file, or anything else. The four
// entry points end the process for the first two.
enum class memory_shortage { none, optimiser, trie, other };

#endif
