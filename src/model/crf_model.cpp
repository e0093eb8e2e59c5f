/*
 * Starts a model stamped with version_number and owning a new trie.
 */
#include "model/crf_model.h"

#include "model/version.h"

crf_model::crf_model()
    : version(version_number), real_valued(true), tag_pool(256), trie(new double_array_trie()) {}
