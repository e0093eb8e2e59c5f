#ifndef BRISKO_FEATURES_RECORD_POOLS_H
#define BRISKO_FEATURES_RECORD_POOLS_H

#include "platform/freelist.h"
#include "inference/records.h"

// The six block pools that hold sentence records: the nodes, the cliques,
// the lists that link them, and the cliques' feature ids and values. The
// training corpus keeps all its sentences in one set; a tagger reuses its
// own set from sentence to sentence.
struct record_pools {
    freelist<node, length<node> > node_pool{8192};
    freelist<clique, length<clique> > clique_pool{131072};
    freelist<node*, length<node*> > node_ptr_pool{131072};
    freelist<clique*, length<clique*> > clique_ptr_pool{131072};
    freelist<int, length<int> > int_pool{131072};
    freelist<double, length<double> > double_pool{131072};

    // Makes every block reusable, keeping the memory (the next sentence).
    void reset() {
        node_pool.reset();
        clique_pool.reset();
        node_ptr_pool.reset();
        clique_ptr_pool.reset();
        int_pool.reset();
        double_pool.reset();
    }

    // Frees every block (the records have been copied elsewhere).
    void clear() {
        node_pool.clear();
        clique_pool.clear();
        node_ptr_pool.clear();
        clique_ptr_pool.clear();
        int_pool.clear();
        double_pool.clear();
    }
};

#endif
