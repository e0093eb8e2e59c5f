#ifndef BRISKO_MODELFILE_TRIE_KEYS_H
#define BRISKO_MODELFILE_TRIE_KEYS_H

#include <string>
#include <vector>

#include "modelfile/trie.h"

// One key of a trie and the value stored with it.
struct trie_key {
    std::string key;
    int value;
};

// Every key of `trie`, in byte order. One pass over the units finds the
// terminal slots; each key is read back along its parent chain. A chain
// longer than the array (a damaged trie) ends that key.
std::vector<trie_key> trie_keys(const double_array_trie& trie);

#endif
