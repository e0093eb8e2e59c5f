#ifndef BRISKO_MODELFILE_MODEL_COMPACT_H
#define BRISKO_MODELFILE_MODEL_COMPACT_H

#include <cstdint>
#include <string>

#include "model/trie.h"

// The bytes of a final model file, with `trie` its loaded trie, rewritten
// with the trie cut after its last used unit and the 256 zero units a build
// leaves after it. A build starts from 1,048,576 units (8 MiB), which a
// model of few features never fills. Everything before the trie is kept
// byte for byte; every lookup gives what it gave before, since a lookup
// treats units past the end as free. `bytes` must end in that trie
// (model_ends_in_trie). False when memory runs out for the new bytes.
bool compact_model_bytes(const std::string& bytes, const double_array_trie& trie, std::string& out);

// Whether `bytes` can end in `trie`: the trie holds units and the bytes are
// at least as long as its fields.
bool model_ends_in_trie(const std::string& bytes, const double_array_trie& trie);

// The units a compacted file keeps of `trie`: through its last used unit and
// the zero units after it, at most all of them.
uint32_t compacted_unit_count(const double_array_trie& trie);

#endif
