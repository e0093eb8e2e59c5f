#ifndef BRISKO_INFERENCE_RECORDS_H
#define BRISKO_INFERENCE_RECORDS_H

// Sentence records shared by training and tagging.
//
// Notation: L labels, label order D, K = L^(D+1) full label tuples,
// H = L^D histories, E = L*L label pairs. A label tuple id is the base-L
// number of (y[t-D], ..., y[t]), the current label least significant;
// positions before the sentence count as label 0. A sub-tuple index of a
// clique is the base-L number of the labels at its group's offsets, the
// first offset most significant. A feature id is the first of a run of
// weight slots, one per sub-tuple: the slot for sub-tuple u is id + u.

struct clique;

// One position of a sentence (general form).
struct node {
    clique** cliques;  // [clique_num] cliques anchored here; entries may be null
    int clique_num;
    int label;         // label tuple id ending here (gold in training)
};

// The features of one template group at one position.
struct clique {
    int* fids;       // [fid_num] feature ids, or null
    double* values;  // [fid_num] feature values in value mode, else null
    int fid_num;
    node** nodes;    // [node_num] positions at the group's label offsets, in offset order
    int node_num;
    int group;       // index into group_table
    int label;       // sub-tuple index of the labels at nodes (gold in training)
};

// One sentence, general form (any label order; all tagging).
struct sequence {
    node* nodes;  // [node_num]
    int node_num;
};

// First-order position record: the features of the unigram clique.
struct node1 {
    int label;       // gold: y[0] at position 0, pair id y[t-1]*L + y[t] after
    int fid_num;
    int* fids;       // [fid_num]; slot for label j is id + j
    double* values;  // [fid_num] or null
};

// First-order transition record (chain type 1): the features of the
// transition clique into position t, stored at edges[t - 1].
struct edge1 {
    int fid_num;
    int* fids;       // [fid_num]; slot for pair e = i*L + j is id + e
    double* values;  // [fid_num] or null
};

// One training sentence, first-order form (chain types 0 and 1).
struct sequence1 {
    int node_num;
    node1* nodes;  // [node_num]
    edge1* edges;  // [node_num - 1], or null for chain type 0 and node_num <= 1
};

#endif
