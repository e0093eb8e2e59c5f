// Placeholder: not built yet.
#include "modelfile/trie.h"

void double_array_trie::insert(node_t, const unsigned char* const*, const int*) {}
void double_array_trie::build(int, const unsigned char* const*, const int*) {}
// Every key gets -1, the absent result; units is not read and may be null.
int double_array_trie::lookup(const char*) const { return -1; }
void double_array_trie::grow() {}
