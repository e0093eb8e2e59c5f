/*
 * Tests the perceptron and passive-aggressive weight updates one step at a time, over several
 * passes and through train_online, against independently computed answers. A test sizes a model
 * with setup, may randomise its weights, and builds sentences with make_sentence; a sentence holds
 * both the records the learner reads and the desc list that phi, score and errors read. The step
 * tests put a label path into the worker, call update, and compare weights, the running sums in
 * gradient and obj with values worked out from desc. The worker points into its model and the
 * records point into their sentence, so their buffers must not be reallocated once built. The
 * train_online test also needs derive_structure after setup, and install once the sentences exist.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "training/crf.h"
#include "support/fixtures.h"
#include "training/training_run.h"

// Hand-made models and sentences for the online learners. Every sentence
// carries, next to its records, a plain description of its feature
// occurrences; the oracles below score label sequences and count errors
// from that description alone, without the records or the learners.

namespace {

const int words = 3;  // observation symbols 0..2; symbol 3 is the bias feature

// Integer power by repeated multiplication; an exponent of zero gives 1. Overflow is not checked,
// so label counts and lengths must stay small, as with 3^5 = 243 for the longest sentences here.
int ipow(int b, int e) {
    int r = 1;
    while (e-- > 0) r *= b;
    return r;
}

struct layout {
    const char* what;
    int labels;
    int form;                               // 2: general records; 0 or 1: first-order records of that chain type
    // Offsets within a group run from the earliest position to the latest, because build_general
    // takes g[0] as the furthest reach back.
    std::vector<std::vector<int> > groups;  // general form: label offsets per template group
    int features;                           // per clique: 1 (observation) or 2 (plus bias)
    bool real;                              // feature values
    bool mapped;                            // slot -> weight map with a collecting weight
};

const layout unigram{"unigram", 3, 2, {{0}}, 1, false, false};
const layout general1{"general first order", 3, 2, {{0}, {-1, 0}, {-1}}, 2, false, false};
// The three offsets of the last group are the widest clique here; the node_ptrs reservation in
// build_general counts on no group being wider.
const layout general2{"general second order, values", 2, 2, {{0}, {-1, 0}, {-2, -1, 0}}, 2, true, false};
const layout general1_mapped{"general first order, mapped", 3, 2, {{0}, {-1, 0}}, 2, false, true};
const layout chain0{"chain type 0", 3, 0, {}, 2, false, false};
const layout chain0_mapped{"chain type 0, values, mapped", 3, 0, {}, 2, true, true};
const layout chain1{"chain type 1", 3, 1, {}, 2, false, false};
const layout chain1_real{"chain type 1, values", 2, 1, {}, 2, true, false};
const layout chain1_mapped{"chain type 1, mapped", 3, 1, {}, 2, false, true};

const layout* const all_layouts[] = {&unigram, &general1, &general2, &general1_mapped, &chain0,
                                     &chain0_mapped, &chain1, &chain1_real, &chain1_mapped};

// One clique (or first-order node or transition) of a sentence: the
// positions whose labels select the slot, and its features.
struct clique_desc {
    // An error anywhere in the clique is charged to this position, which for a group such as {-1}
    // is not itself among the label positions.
    int anchor;                  // position it is anchored at
    std::vector<int> positions;  // label positions, first most significant
    // One entry per feature, each the start of a block with one slot per label combination. Adding
    // the label tuple read as a base-L number gives the slot actually used.
    std::vector<int> fids;       // first slots
    std::vector<double> values;  // contribution per unit (1.0 for plain features)
};

struct sentence {
    std::vector<int> gold;
    std::vector<clique_desc> desc;
    // general records
    std::vector<node> nodes;
    std::vector<clique> cliques;
    // Entry t * G + g belongs to group g at position t; it stays null where the group would reach
    // before the sentence start.
    std::vector<clique*> clique_ptrs;
    std::vector<node*> node_ptrs;
    // first-order records
    std::vector<node1> nodes1;
    std::vector<edge1> edges1;
    std::vector<int> fids;
    std::vector<double> values;
    sequence seq;
    sequence1 seq1;
};

// The worker holds the address of m and a pointer into its gradient, so copying or moving a
// hand_model after setup would leave the worker tied to the old object.
struct hand_model {
    CRF m;
    crf_thread worker;  // decodes and updates for the tests of single steps
    layout lay;
    int slots = 0;
    std::vector<int> index;  // [slots] weight index of every slot
    std::vector<int> base;   // general form: first slot of each group's features
    int edge_base = 0;       // chain type 1: first slot of the transition features
};

// With real values the contribution cycles through 0.5, 0.75 and 1.0, which binary floating point
// holds exactly, so sums of them with integer weights stay exact too.
double value_of(const layout& lay, int t, int f) { return lay.real ? 0.5 + 0.25 * ((t + f) % 3) : 1.0; }

// Sizes the slot space and installs weights, sums, the optional map and
// worker 0 with its hooks.
void setup(hand_model& h, const layout& lay) {
    h.lay = lay;
    CRF& m = h.m;
    const int L = lay.labels;
    m.tag_num = L;
    m.chain_type = (chain_kind)lay.form;
    m.real_valued = lay.real;
    m.algorithm = 1;
    if (lay.form == 2) {
        for (auto& g : lay.groups) {
            // A group takes one block of L^size slots per symbol, bias included. For general1 the
            // three groups take 12, 36 and 12 slots, so the bases are 0, 12 and 48.
            h.base.push_back(h.slots);
            h.slots += (words + 1) * ipow(L, static_cast<int>(g.size()));
        }
    } else {
        // Node features come first in both first-order forms, (words + 1) * L slots. With 3 labels
        // that is 12; chain type 0 then adds 9 transition slots at trans_fid 12, chain type 1 adds
        // 36 from edge_base 12.
        h.slots = (words + 1) * L;
        if (lay.form == 0) {
            m.trans_fid = h.slots;
            h.slots += L * L;
        } else {
            h.edge_base = h.slots;
            h.slots += (words + 1) * L * L;
        }
    }
    // A mapped layout gets about half as many weights as slots, which forces slots to share. For
    // 48 slots P is 25, and the last weight, 24, is the collecting one.
    long long P = lay.mapped ? h.slots / 2 + 1 : h.slots;
    h.index.resize(h.slots);
    // Every fifth slot goes to the collecting weight and the others are spread by s * 3 modulo P -
    // 1. With P = 25, slot 4 goes to weight 24, while slots 0 and 8 both land on weight 0, so
    // shared weights are exercised.
    for (int s = 0; s < h.slots; ++s)
        h.index[s] = !lay.mapped ? s : (s % 5 == 4 ? static_cast<int>(P - 1) : (s * 3) % static_cast<int>(P - 1));
    m.parameter_num = P;
    m.weights.assign(P, 0.0);
    m.gradient.assign(P, 0.0);
    if (lay.mapped) {
        // The model's map repeats h.index, so the learner and phi agree on which weight a slot
        // uses. A test that changes one must change the other.
        m.loaded_feature_map.assign(h.slots, 0);
        m.feature_map = m.loaded_feature_map.data();
        m.feature_map_size = h.slots;
        for (int s = 0; s < h.slots; ++s) m.feature_map[s] = h.index[s];
    }
    crf_thread& w = h.worker;
    w.owner = &m;
    // Points into the vector sized just above; resizing gradient later would leave this pointer
    // dangling.
    w.gradient = m.gradient.data();
    // Taken after the weights and map are in place. Tests that derive the label structure later
    // have install take the view again.
    w.view = m.view();
    w.countdown = 7;
    w.obj = 0.0;
}

int symbol(const std::vector<int>& obs, int t, int f) { return f == 0 ? obs[t] : words; }

void build_general(const hand_model& h, sentence& s, const std::vector<int>& obs) {
    const layout& lay = h.lay;
    const int L = lay.labels, n = static_cast<int>(s.gold.size()), G = static_cast<int>(lay.groups.size());
    int D = 0;
    // D is the longest reach back of any group, 1 for general1 and 2 for general2; it sets how
    // many earlier labels a node label encodes.
    for (auto& g : lay.groups) D = std::max(D, -g[0]);
    s.nodes.resize(n);
    s.clique_ptrs.assign(n * G, nullptr);
    // Records keep raw pointers into these four vectors, so the full capacity is reserved before
    // the first push_back. A reallocation halfway through would invalidate the pointers already
    // stored.
    s.cliques.reserve(n * G);
    s.node_ptrs.reserve(n * G * 3);
    s.fids.reserve(n * G * lay.features);
    s.values.reserve(n * G * lay.features);
    for (int t = 0; t < n; ++t) {
        node& r = s.nodes[t];
        r.cliques = &s.clique_ptrs[t * G];
        r.clique_num = G;
        r.label = 0;
        // Reads up to D earlier gold labels and the current one as a base-L number, the earliest
        // most significant. With gold5, L = 3 and D = 1, position 2 gives 2 * 3 + 1 = 7; position
        // 0 has no history and gives just its own label.
        for (int j = std::max(0, t - D); j <= t; ++j) r.label = r.label * L + s.gold[j];
        for (int g = 0; g < G; ++g) {
            const std::vector<int>& offs = lay.groups[g];
            if (t + offs[0] < 0) continue;  // not applicable here: null entry
            clique_desc d;
            d.anchor = t;
            clique x{};
            size_t first_node = s.node_ptrs.size();
            x.label = 0;
            for (int o : offs) {
                d.positions.push_back(t + o);
                s.node_ptrs.push_back(&s.nodes[t + o]);
                x.label = x.label * L + s.gold[t + o];
            }
            x.nodes = s.node_ptrs.data() + first_node;
            x.node_num = static_cast<int>(offs.size());
            x.group = g;
            size_t first_fid = s.fids.size();
            for (int f = 0; f < lay.features; ++f) {
                // The block start leaves out the labels. In general1, group 1 at position 2 of
                // obs5 sees symbol 2, so fid is 12 + 2 * 9 = 30; with the gold label tuple 7 the
                // slot is 37, and the bias block starts at 39.
                int fid = h.base[g] + symbol(obs, t, f) * ipow(L, x.node_num);
                s.fids.push_back(fid);
                s.values.push_back(value_of(lay, t, f));
                d.fids.push_back(fid);
                d.values.push_back(value_of(lay, t, f));
            }
            x.fids = s.fids.data() + first_fid;
            x.values = lay.real ? s.values.data() + first_fid : nullptr;
            x.fid_num = lay.features;
            s.cliques.push_back(x);
            // The element address is stable because cliques was reserved for n * G entries, the
            // most this loop can add.
            s.clique_ptrs[t * G + g] = &s.cliques.back();
            s.desc.push_back(d);
        }
    }
    s.seq.nodes = s.nodes.data();
    s.seq.node_num = n;
}

void build_first_order(const hand_model& h, sentence& s, const std::vector<int>& obs) {
    const layout& lay = h.lay;
    const int L = lay.labels, n = static_cast<int>(s.gold.size()), F = lay.features;
    s.nodes1.resize(n);
    // An edge record exists for each neighbouring pair under chain type 1 alone; one-word
    // sentences and chain type 0 have none.
    s.edges1.resize(lay.form == 1 && n > 1 ? n - 1 : 0);
    // n * F node entries plus at most (n - 1) * F edge entries fit in 2 * n * F, so the pointers
    // handed out by add_features stay valid.
    s.fids.reserve(2 * n * F);
    s.values.reserve(2 * n * F);
    // Appends F features for position t, then writes the matching start pointers into the record
    // and the same data into the description. The block argument is the number of label
    // combinations, L for a node and L * L for an edge. The values pointer is null for plain
    // features.
    auto add_features = [&](int t, int block, int first_slot, int*& fids, double*& values, clique_desc& d) {
        size_t first = s.fids.size();
        for (int f = 0; f < F; ++f) {
            int fid = first_slot + symbol(obs, t, f) * block;
            s.fids.push_back(fid);
            s.values.push_back(value_of(lay, t, f));
            d.fids.push_back(fid);
            d.values.push_back(value_of(lay, t, f));
        }
        fids = s.fids.data() + first;
        values = lay.real ? s.values.data() + first : nullptr;
    };
    for (int t = 0; t < n; ++t) {
        node1& r = s.nodes1[t];
        // The first node has no predecessor and stores its label alone; later ones store the pair.
        // For gold5 with 3 labels the second node holds 0 * 3 + 2 = 2.
        r.label = t == 0 ? s.gold[0] : s.gold[t - 1] * L + s.gold[t];
        r.fid_num = F;
        clique_desc d{t, {t}, {}, {}};
        add_features(t, L, 0, r.fids, r.values, d);
        s.desc.push_back(d);
        if (t == 0) continue;
        if (lay.form == 0) {
            // Chain type 0 has no edge record, so its single transition feature appears only in
            // the description: one block at trans_fid, selected by the label pair, counting 1.0
            // even in layouts with real values.
            s.desc.push_back(clique_desc{t, {t - 1, t}, {h.m.trans_fid}, {1.0}});
        } else {
            // Edge t - 1 joins positions t - 1 and t, and takes its features from the observation
            // at t.
            edge1& q = s.edges1[t - 1];
            q.fid_num = F;
            clique_desc e{t, {t - 1, t}, {}, {}};
            add_features(t, L * L, h.edge_base, q.fids, q.values, e);
            s.desc.push_back(e);
        }
    }
    s.seq1.node_num = n;
    s.seq1.nodes = s.nodes1.data();
    s.seq1.edges = s.edges1.empty() ? nullptr : s.edges1.data();
}

// Returned by pointer because a copied sentence would still have seq and seq1 pointing into the
// original's buffers.
std::unique_ptr<sentence> make_sentence(const hand_model& h, std::vector<int> gold, const std::vector<int>& obs) {
    std::unique_ptr<sentence> s(new sentence());
    // Lets one gold sequence serve every layout: with 2 labels, {0, 2, 1, 1, 0} becomes {0, 0, 1,
    // 1, 0}.
    for (int& y : gold) y %= h.lay.labels;
    s->gold = gold;
    if (h.lay.form == 2)
        build_general(h, *s, obs);
    else
        build_first_order(h, *s, obs);
    return s;
}

// --- oracles ---

int subtuple(const clique_desc& d, const std::vector<int>& y, int L) {
    int u = 0;
    for (int p : d.positions) u = u * L + y[p];
    return u;
}

// Feature counts of a label sequence per weight index.
std::vector<double> phi(const hand_model& h, const sentence& s, const std::vector<int>& y) {
    std::vector<double> c(h.m.parameter_num, 0.0);
    for (auto& d : s.desc) {
        int u = subtuple(d, y, h.lay.labels);
        // Adds rather than assigns, since the map may send several slots to one weight and a
        // feature may recur within the sentence.
        for (size_t f = 0; f < d.fids.size(); ++f) c[h.index[d.fids[f] + u]] += d.values[f];
    }
    return c;
}

// Dot product of the feature counts and the current weights, so it reflects any update made before
// the call.
double score(const hand_model& h, const sentence& s, const std::vector<int>& y) {
    std::vector<double> c = phi(h, s, y);
    double total = 0.0;
    for (long long j = 0; j < h.m.parameter_num; ++j) total += c[j] * h.m.weights[j];
    return total;
}

// Positions with at least one clique whose labels differ from gold.
int errors(const hand_model& h, const sentence& s, const std::vector<int>& y) {
    // A flag per position, not a counter, so a position with several wrong cliques counts once.
    // The learner's obj is compared with this number.
    std::vector<bool> wrong(s.gold.size(), false);
    for (auto& d : s.desc)
        if (subtuple(d, y, h.lay.labels) != subtuple(d, s.gold, h.lay.labels)) wrong[d.anchor] = true;
    int n = 0;
    for (bool b : wrong) n += b;
    return n;
}

// Exhaustive search over all L^n label sequences, usable only for short sentences.
std::vector<int> best_path(const hand_model& h, const sentence& s) {
    const int L = h.lay.labels, n = static_cast<int>(s.gold.size());
    std::vector<int> y(n, 0), best;
    double best_score = 0.0;
    for (int code = 0; code < ipow(L, n); ++code) {
        // Reads code as base-L digits with position 0 least significant; with L = 3, code 5 gives
        // labels 2, 1, 0 and so on.
        for (int t = 0, c = code; t < n; ++t, c /= L) y[t] = c % L;
        double v = score(h, s, y);
        // The empty check accepts the first sequence even with a negative score. The strict
        // comparison keeps the sequence with the lowest code on a tie, which need not match how
        // another decoder breaks it.
        if (best.empty() || v > best_score) {
            best = y;
            best_score = v;
        }
    }
    return best;
}

// Snapshot of the gold labels stored in the records, used to check that an update leaves them as
// they were.
std::vector<int> record_labels(const hand_model& h, const sentence& s) {
    std::vector<int> labels;
    if (h.lay.form == 2) {
        for (auto& r : s.nodes) labels.push_back(r.label);
        for (auto& x : s.cliques) labels.push_back(x.label);
    } else {
        for (auto& r : s.nodes1) labels.push_back(r.label);
    }
    return labels;
}

void update(hand_model& h, sentence& s, bool pa) {
    crf_thread& w = h.worker;
    if (h.lay.form == 2)
        pa ? w.pa_update(s.seq) : w.ap_update(s.seq);
    else
        pa ? w.pa_update(s.seq1) : w.ap_update(s.seq1);
}

// Copies the first parameter_num entries only, since a test may lower that count without shrinking
// the vectors.
std::vector<double> weights_of(const CRF& m) { return std::vector<double>(m.weights.begin(), m.weights.begin() + m.parameter_num); }
std::vector<double> sums_of(const CRF& m) { return std::vector<double>(m.gradient.begin(), m.gradient.begin() + m.parameter_num); }

void randomise(hand_model& h, std::mt19937& rng, bool integral) {
    std::uniform_int_distribution<int> pick(-3, 3);
    std::uniform_real_distribution<double> real(-2.0, 2.0);
    for (long long j = 0; j < h.m.parameter_num; ++j) {
        // Integral weights, together with feature values in quarters, keep the perceptron
        // arithmetic exact, so expected and actual results can be compared tightly.
        h.m.weights[j] = integral ? pick(rng) : real(rng);
        h.m.gradient[j] = integral ? pick(rng) * 10 : real(rng) * 10.0;
    }
    // The tests expect the collecting weight to contribute nothing to scores, so it starts at
    // zero.
    if (h.lay.mapped) h.m.weights[h.m.parameter_num - 1] = 0.0;  // collecting weight
}

std::vector<int> random_path(std::mt19937& rng, int n, int L) {
    std::uniform_int_distribution<int> pick(0, L - 1);
    std::vector<int> y(n);
    for (int& v : y) v = pick(rng);
    return y;
}

const std::vector<int> gold5 = {0, 2, 1, 1, 0};
const std::vector<int> obs5 = {0, 1, 2, 0, 1};

}  // namespace

TEST(OnlineUpdate, CorrectlyDecodedSentenceChangesNothing) {
    for (const layout* lay : all_layouts)
        for (bool pa : {false, true}) {
            hand_model h;
            setup(h, *lay);
            std::mt19937 rng(3);
            randomise(h, rng, false);
            auto s = make_sentence(h, gold5, obs5);
            crf_thread& w = h.worker;
            // A nonzero start shows that obj is left alone, not reset to zero.
            w.obj = 5.0;
            w.path = s->gold;
            std::vector<double> w0 = weights_of(h.m), s0 = sums_of(h.m);
            std::vector<int> labels = record_labels(h, *s);
            update(h, *s, pa);
            EXPECT_EQ(weights_of(h.m), w0) << lay->what << " pa " << pa;
            EXPECT_EQ(sums_of(h.m), s0) << lay->what << " pa " << pa;
            EXPECT_EQ(w.obj, 5.0) << lay->what << " pa " << pa;
            EXPECT_EQ(record_labels(h, *s), labels) << lay->what;
        }
}

// The perceptron adds the gold feature counts and subtracts the decoded
// ones, and the sums follow with the countdown factor.
TEST(OnlineUpdate, PerceptronMovesByFeatureDifference) {
    for (const layout* lay : all_layouts) {
        hand_model h;
        setup(h, *lay);
        std::mt19937 rng(11);
        randomise(h, rng, true);
        auto s = make_sentence(h, gold5, obs5);
        crf_thread& w = h.worker;
        w.countdown = 40;
        std::vector<int> labels = record_labels(h, *s);
        // The countdown falls from 40 to 16 over the trials, so a sum that ignored it or used a
        // fixed factor would fail.
        for (int trial = 0; trial < 25; ++trial, --w.countdown) {
            w.path = random_path(rng, 5, lay->labels);
            std::vector<double> gold = phi(h, *s, s->gold), dec = phi(h, *s, w.path);
            std::vector<double> w0 = weights_of(h.m), s0 = sums_of(h.m);
            double obj0 = w.obj, c = w.countdown;
            update(h, *s, false);
            for (long long j = 0; j < h.m.parameter_num; ++j) {
                ASSERT_DOUBLE_EQ(h.m.weights[j], w0[j] + (gold[j] - dec[j])) << lay->what << " " << j;
                ASSERT_DOUBLE_EQ(h.m.gradient[j], s0[j] + c * (gold[j] - dec[j])) << lay->what << " " << j;
            }
            EXPECT_EQ(w.obj, obj0 + errors(h, *s, w.path)) << lay->what;
            EXPECT_EQ(record_labels(h, *s), labels) << lay->what;
        }
    }
}

// Passive-aggressive: tau = min(C, (wrong + d.w) / |d|^2) with d the decoded
// minus the gold counts; uncut, the gold sequence then outscores the decoded
// one by exactly the number of wrong positions.
TEST(OnlineUpdate, PassiveAggressiveClosesTheMarginOrIsCutBySigma) {
    // 1e6 is meant to leave every step uncut, 1e-5 to cut some; the counters at the end check that
    // both cases really occurred.
    for (double sigma : {1e6, 1e-5})
        for (const layout* lay : all_layouts) {
            hand_model h;
            setup(h, *lay);
            h.m.sigma = sigma;
            std::mt19937 rng(17);
            randomise(h, rng, false);
            auto s = make_sentence(h, gold5, obs5);
            crf_thread& w = h.worker;
            w.countdown = 40;
            int cut = 0, closed = 0, moved = 0;
            for (int trial = 0; trial < 25; ++trial, --w.countdown) {
                w.path = random_path(rng, 5, lay->labels);
                std::vector<double> gold = phi(h, *s, s->gold), dec = phi(h, *s, w.path);
                std::vector<double> w0 = weights_of(h.m), s0 = sums_of(h.m);
                const long long P = h.m.parameter_num;
                std::vector<double> d(P);
                for (long long j = 0; j < P; ++j) d[j] = dec[j] - gold[j];
                // The collecting weight takes no part in the loss, the norm or the step, although
                // phi counts features that map to it.
                if (lay->mapped) d[P - 1] = 0.0;
                int wrong = errors(h, *s, w.path);
                // With d.w equal to the decoded score minus the gold score, this is the margin
                // violation. The path is random rather than decoded, so the loss can be negative
                // and tau with it; only the upper side is limited by sigma.
                double loss = wrong, norm = 0.0;
                for (long long j = 0; j < P; ++j) {
                    loss += d[j] * w0[j];
                    norm += d[j] * d[j];
                }
                // The norm is zero when the path equals gold or when all differences cancel on
                // shared weights; the weights must then stay put, although wrong positions still
                // count in obj.
                double tau = norm == 0.0 ? 0.0 : std::min(sigma, loss / norm);
                double obj0 = w.obj, c = w.countdown;
                update(h, *s, true);
                for (long long j = 0; j < P; ++j) {
                    ASSERT_NEAR(h.m.weights[j], w0[j] - tau * d[j], 1e-12) << lay->what << " " << j;
                    ASSERT_NEAR(h.m.gradient[j], s0[j] - tau * d[j] * c, 1e-10) << lay->what << " " << j;
                }
                if (lay->mapped) {
                    EXPECT_EQ(h.m.weights[P - 1], 0.0) << lay->what;
                }
                EXPECT_EQ(w.obj, obj0 + wrong);
                if (norm > 0.0) ++moved;
                if (norm > 0.0 && tau == sigma) ++cut;
                // The new score gap is tau * norm - d.w0. An uncut tau makes tau * norm equal to
                // wrong + d.w0, which leaves exactly wrong.
                if (norm > 0.0 && tau < sigma) {
                    ++closed;
                    EXPECT_NEAR(score(h, *s, s->gold) - score(h, *s, w.path), wrong, 1e-9) << lay->what;
                }
            }
            EXPECT_GT(moved, 20) << lay->what;
            if (sigma > 1.0)
                EXPECT_EQ(closed, moved) << lay->what;
            else
                EXPECT_GT(cut, 0) << lay->what;
        }
}

TEST(OnlineUpdate, PerceptronOneWrongPositionMovesDecodedAndGoldSlot) {
    for (bool real : {false, true}) {
        layout lay = unigram;
        lay.real = real;
        hand_model h;
        setup(h, lay);
        auto s = make_sentence(h, {0, 1, 2}, {0, 1, 2});
        crf_thread& w = h.worker;
        w.countdown = 9;
        w.path = {0, 2, 2};
        update(h, *s, false);
        // Symbol 1's block starts at slot 3, so gold label 1 is slot 4 and decoded label 2 is slot
        // 5. With real values v is 0.75, and the sums move by 9 * 0.75 = 6.75 in opposite
        // directions.
        const int fid = 1 * 3;  // symbol 1 at position 1
        const double v = value_of(lay, 1, 0);
        std::vector<double> want_w(h.m.parameter_num, 0.0), want_s(h.m.parameter_num, 0.0);
        want_w[fid + 2] = -v;
        want_w[fid + 1] = v;
        want_s[fid + 2] = -9 * v;
        want_s[fid + 1] = 9 * v;
        EXPECT_EQ(weights_of(h.m), want_w) << real;
        EXPECT_EQ(sums_of(h.m), want_s) << real;
        EXPECT_EQ(w.obj, 1.0);
    }
}

// One wrong label at t (0 < t < n-1) makes the pairs at t and t+1 wrong; the
// node features of t+1 keep their slot (the current label is right).
TEST(OnlineUpdate, FirstOrderWrongLabelCountsTwoPositions) {
    for (const layout* lay : {&chain0, &chain1})
        for (bool pa : {false, true}) {
            hand_model h;
            setup(h, *lay);
            auto s = make_sentence(h, gold5, obs5);
            crf_thread& w = h.worker;
            w.path = s->gold;
            // Gold label 1 at position 2 becomes 2, which breaks the pairs (1, 2) and (2, 3) and
            // so gives obj 2.
            w.path[2] = (w.path[2] + 1) % 3;
            update(h, *s, pa);
            EXPECT_EQ(w.obj, 2.0) << lay->what << " pa " << pa;
            const int L = 3, t = 3;
            // Position 3 has symbol 0 and the correct label 1, slot 1, which must not move. At
            // position 2 symbol 2 makes gold slot 7 rise and decoded slot 8 fall.
            EXPECT_EQ(h.m.weights[obs5[t] * L + gold5[t]], 0.0) << lay->what;
            EXPECT_GT(h.m.weights[obs5[2] * L + gold5[2]], 0.0) << lay->what;
            EXPECT_LT(h.m.weights[obs5[2] * L + w.path[2]], 0.0) << lay->what;
        }
}

// Decoded and gold feature on one weight index: the differences cancel and
// that weight stays; the other wrong position still moves its two weights.
TEST(OnlineUpdate, PassiveAggressiveCancellingFeaturesDoNotMove) {
    layout lay = unigram;
    lay.labels = 2;
    lay.mapped = true;
    hand_model h;
    setup(h, lay);
    // Slots: symbol k label j at 2k + j. Symbol 0's two slots share weight 0;
    // symbol 1's go to weights 1 and 2; weight 3 collects the rest.
    int map[] = {0, 0, 1, 2, 3, 3, 3, 3};
    ASSERT_EQ(h.slots, 8);
    // setup chose 8 / 2 + 1 = 5 weights for this layout; the hand-written map needs four, with
    // index 3 as the collecting weight.
    h.m.parameter_num = 4;
    // Both copies of the map are replaced together so that the oracle index and the model's map
    // stay the same.
    for (int i = 0; i < 8; ++i) h.index[i] = h.m.feature_map[i] = map[i];
    h.m.sigma = 10.0;
    auto s = make_sentence(h, {0, 0}, {0, 1});
    crf_thread& w = h.worker;
    w.countdown = 5;
    // Position 0 has symbol 0, whose two labels share weight 0 and cancel. Position 1 moves from
    // weight 2 to weight 1. Both positions are still wrong, so the loss is 2, and the limit of 10
    // does not cut tau.
    w.path = {1, 1};
    update(h, *s, true);
    // loss 2, d = (0, -1, +1), norm 2: tau 1.
    EXPECT_EQ(weights_of(h.m), (std::vector<double>{0.0, 1.0, -1.0, 0.0}));
    EXPECT_EQ(sums_of(h.m), (std::vector<double>{0.0, 5.0, -5.0, 0.0}));
    EXPECT_EQ(w.obj, 2.0);
}

// Replays training passes the way the worker runs them (decode, update,
// count down, clear the collecting weight) and checks that the sums divided
// by the number of steps are the average of the weight vectors after every
// step.
TEST(OnlineUpdate, SumsGiveTheAverageOfAllStepWeights) {
    for (const layout* lay : {&general1, &general2, &chain0_mapped, &chain1_real, &general1_mapped})
        for (bool pa : {false, true}) {
            hand_model h;
            setup(h, *lay);
            h.m.sigma = 0.7;
            std::vector<std::unique_ptr<sentence> > corpus;
            corpus.push_back(make_sentence(h, {0, 2, 1, 1}, {0, 1, 2, 0}));
            corpus.push_back(make_sentence(h, {1, 1, 0}, {2, 2, 1}));
            corpus.push_back(make_sentence(h, {2, 0, 0, 1, 2}, {1, 0, 0, 2, 1}));
            const int passes = 4, steps = passes * 3;
            const long long P = h.m.parameter_num;
            crf_thread& w = h.worker;
            // An update made while countdown is c is present in c of the step vectors, its own
            // included. Here the first of 12 steps is weighted 12 and the last 1, so the sums
            // equal the total over all step vectors.
            w.countdown = steps;
            std::vector<double> total(P, 0.0);
            int updates = 0;
            for (int p = 0; p < passes; ++p) {
                w.obj = 0.0;
                for (auto& s : corpus) {
                    w.path = best_path(h, *s);
                    // Counts decodes that missed gold; the check after the passes makes sure the
                    // averages are not compared on a model that hardly moved.
                    updates += w.path != s->gold;
                    update(h, *s, pa);
                    --w.countdown;
                    // The weight and its sum are both cleared before the total is taken; clearing
                    // just one would make the two averages disagree at P - 1.
                    if (h.m.feature_map) h.m.weights[P - 1] = h.m.gradient[P - 1] = 0.0;
                    for (long long j = 0; j < P; ++j) total[j] += h.m.weights[j];
                }
            }
            EXPECT_EQ(w.countdown, 0);
            EXPECT_GT(updates, 1) << lay->what;
            for (long long j = 0; j < P; ++j)
                ASSERT_NEAR(h.m.gradient[j] / steps, total[j] / steps, 1e-12) << lay->what << " pa " << pa << " " << j;
        }
}

namespace {
// train_online with standard output captured: its result.
struct online_pass {
    training_run* run;
    bool result;
};
// Plain function with a void pointer argument, the shape capture_stdout is called with; the result
// travels back through the struct.
void run_train_online(void* p) {
    online_pass* r = static_cast<online_pass*>(p);
    r->result = r->run->train_online();
}
}  // namespace

namespace {

// Label structure and packed-sentence members the worker's pass reads.
void derive_structure(hand_model& h) {
    CRF& m = h.m;
    const int L = h.lay.labels;
    if (h.lay.form == 2) {
        for (auto& g : h.lay.groups) m.templets.push_back(templet{{{0, 0}}, g, false, -1});
        // A fatal assertion returns from this function alone, so the calling test carries on after
        // a failure here.
        ASSERT_TRUE(m.set_order());
        m.set_group();
    } else {
        m.order = 1;
    }
    // A tuple covers order + 1 labels and a state covers order labels; for chain1 with 3 labels
    // that is 9 and 3.
    m.tuple_num = ipow(L, m.order + 1);
    m.state_num = ipow(L, m.order);
}

// Three sentences with 4 + 3 + 5 = 12 words. The replay's step count and the expected banner both
// rely on there being three.
std::vector<std::unique_ptr<sentence> > small_corpus(const hand_model& h) {
    std::vector<std::unique_ptr<sentence> > corpus;
    corpus.push_back(make_sentence(h, {0, 2, 1, 1}, {0, 1, 2, 0}));
    corpus.push_back(make_sentence(h, {1, 1, 0}, {2, 2, 1}));
    corpus.push_back(make_sentence(h, {2, 0, 0, 1, 2}, {1, 0, 0, 2, 1}));
    return corpus;
}

struct packed {
    std::vector<sequence> seqs;
    std::vector<sequence1> seqs1;
};

// Copies the sequence headers into contiguous arrays and points the model at them. The headers
// still refer to the sentences' own buffers, so corpus and p must both outlive the model's use of
// them.
void install(hand_model& h, std::vector<std::unique_ptr<sentence> >& corpus, packed& p) {
    CRF& m = h.m;
    for (auto& s : corpus) {
        p.seqs.push_back(s->seq);
        p.seqs1.push_back(s->seq1);
        m.token_num += static_cast<int>(s->gold.size());
    }
    m.sequence_num = static_cast<int>(corpus.size());
    h.worker.view = m.view();  // with the label structure now derived
    if (h.lay.form == 2)
        m.seq_array = p.seqs.data();
    else
        m.seq1_array = p.seqs1.data();
}

}  // namespace

// The whole online branch on a tiny corpus: the banner, one error line per
// pass, and final weights equal to the average of the weights after every
// sentence step of a replay that decodes with the same worker, compacted
// through the slot map.
TEST(OnlineTraining, TrainOnlineAveragesEveryStepAndCompacts) {
    for (const layout* lay : {&general1, &chain1})
        for (int algorithm : {1, 2}) {
            const int passes = 3;
            // Two identical models starting from zero weights: one is stepped by hand, the other
            // is trained by train_online.
            hand_model replay, trained;
            for (hand_model* h : {&replay, &trained}) {
                setup(*h, *lay);
                derive_structure(*h);
                h->m.algorithm = algorithm;
                h->m.max_iter = passes;
                h->m.sigma = 0.5;
                h->m.freq_thresh = 2;
            }
            auto corpus = small_corpus(replay);
            auto corpus2 = small_corpus(trained);
            packed p, p2;
            install(replay, corpus, p);
            install(trained, corpus2, p2);

            // Replay: decode with the worker, update, count down.
            const long long P = replay.m.parameter_num;
            const int steps = passes * 3;
            crf_thread& w = replay.worker;
            w.countdown = steps;
            std::vector<double> total(P, 0.0);
            std::string want;
            char line[128];
            snprintf(line, sizeof line, "algorithm: %s\nsequence number: 3\nparameter number: %lld\n",
                     algorithm == 1 ? "ap" : "pa", P);
            want += line;
            if (algorithm == 2) want += "C: 0.5\n";
            want += "feature frequence threshold: 2\n";
            for (int pass = 0; pass < passes; ++pass) {
                w.obj = 0.0;
                // Decodes with the worker rather than best_path: while the weights are all zero
                // every sequence ties, and the replay must break ties the way the trained model
                // does.
                for (auto& s : corpus) {
                    if (lay->form == 2) {
                        w.build_lattice(s->seq);
                        w.viterbi(s->seq);
                    } else {
                        w.build_lattice(s->seq1);
                        w.viterbi(s->seq1);
                    }
                    update(replay, *s, algorithm == 2);
                    --w.countdown;
                    for (long long j = 0; j < P; ++j) total[j] += replay.m.weights[j];
                }
                // Wrong positions of this pass divided by all words; 3 wrong out of 12 would print
                // 0.250000. The space before the line break is part of the expected text.
                snprintf(line, sizeof line, "iter: %d err: %lf \n", pass, w.obj / replay.m.token_num);
                want += line;
            }

            training_run run(trained.m);
            run.prepare_workers();
            online_pass r{&run, false};
            run.workers[0].countdown = 12345;  // train_online sets its own
            std::string out = capture_stdout(run_train_online, &r);
            ASSERT_TRUE(r.result) << lay->what;
            const char* tail = algorithm == 1 ? "ap optimization elapse: " : "pa optimization elapse: ";
            // The output is compared exactly up to the timing line; of that line only the label is
            // checked, because the elapsed time varies.
            ASSERT_EQ(out.substr(0, want.size()), want) << lay->what;
            EXPECT_EQ(out.compare(want.size(), strlen(tail), tail), 0) << out;
            // Zero shows that train_online started from passes times sentences, 9 here, and
            // counted each step once.
            EXPECT_EQ(run.workers[0].countdown, 0);

            // Compacted: slot j keeps a weight exactly when its average is not zero.
            ASSERT_EQ(trained.m.feature_map_size, P);
            long long nonzero = 0;
            for (long long j = 0; j < P; ++j) {
                // Both layouts are unmapped, so slot j is also index j in total. A negative entry
                // marks a dropped slot, and any other entry is its position in the compacted
                // weights.
                int k = trained.m.feature_map[j];
                if (k >= 0) {
                    ++nonzero;
                    EXPECT_NEAR(trained.m.weights[k], total[j] / steps, 1e-12) << lay->what << " " << j;
                } else {
                    EXPECT_NEAR(total[j] / steps, 0.0, 1e-12) << lay->what << " " << j;
                }
            }
            // After compaction the parameter count equals the number of slots kept, while the map
            // still has one entry for each of the P slots.
            EXPECT_EQ(trained.m.parameter_num, nonzero);
            EXPECT_GT(nonzero, 0);
        }
}
