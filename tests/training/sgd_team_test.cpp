// Stochastic gradient mini-batches on a team: the phase ticket that hands
// out their work, and the batches' weights against steps made one weight
// at a time in batch order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "training/crf.h"
#include "support/fixtures.h"
#include "support/packed_model.h"
#include "training/phase_ticket.h"
#include "training/sgd.h"
#include "training/training_run.h"

// Every item of every phase is done once, by whichever thread, and the
// serial step after a phase runs once, after all its items and before any
// item of the next phase.
TEST(SgdTeam, PhaseTicketHandsOutEveryItemOnce) {
    struct ticket_case {
        int threads;
        std::vector<int> counts;  // items of each phase
    };
    const ticket_case cases[] = {
        {1, {3, 1, 4}},
        {2, {1, 1, 1, 1, 1}},
        {4, {6, 16, 6, 16, 5, 13}},
        {8, {2, 40, 1, 7, 64, 3}},
    };
    for (const ticket_case& c : cases) {
        SCOPED_TRACE(c.threads);
        const int phases = (int)c.counts.size();
        std::vector<std::vector<std::atomic<int> > > done((size_t)phases);  // [phases][items] times done
        for (int p = 0; p < phases; ++p) done[(size_t)p] = std::vector<std::atomic<int> >((size_t)c.counts[(size_t)p]);
        std::vector<int> steps;  // phases whose serial step ran, in order
        std::atomic<bool> over{false};
        std::atomic<int> early{0};  // items seen before their phase's predecessor closed
        phase_ticket ticket;
        ticket.open(0, c.counts[0]);
        auto closed = [&over] { return over.load(); };
        auto body = [&] {
            for (;;) {
                const phase_ticket::item it = ticket.take(closed);
                if (it.index >= it.count) return;
                if ((int)steps.size() != (int)it.phase) early.fetch_add(1);
                done[it.phase][(size_t)it.index].fetch_add(1);
                if (!ticket.finish(it)) continue;
                for (std::atomic<int>& d : done[it.phase])
                    if (d.load() != 1) early.fetch_add(1);
                steps.push_back((int)it.phase);
                if ((int)it.phase + 1 == phases) {
                    over.store(true);
                    ticket.open(it.phase + 1, 0);
                } else {
                    ticket.open(it.phase + 1, c.counts[it.phase + 1]);
                }
            }
        };
        std::vector<std::thread> team;
        for (int t = 1; t < c.threads; ++t) team.emplace_back(body);
        body();
        for (std::thread& t : team) t.join();
        EXPECT_EQ(early.load(), 0);
        std::vector<int> want((size_t)phases);
        std::iota(want.begin(), want.end(), 0);
        EXPECT_EQ(steps, want);
        for (int p = 0; p < phases; ++p)
            for (std::atomic<int>& d : done[(size_t)p]) EXPECT_EQ(d.load(), 1) << p;
    }
}

namespace {

// A model packed for algorithm 4 from `corpus` for `threads` workers.
void sgd_model(CRF& m, const template_case& c, const std::string& corpus, int threads) {
    m.algorithm = 4;
    m.thread_num = threads;
    packed_model(m, c.templates, corpus, threads, c.freq_thresh);
    ASSERT_EQ((int)m.chain_type, c.chain_type);
}

// One pass of mini-batches of 2 * parts sentences made by hand on one
// worker: every sentence of a batch scored at the batch's weights, then
// each weight moved by the sentences' values one after another in the
// order of longest_first, v -= (eta / scale') g_k. Returns the losses.
double in_order_pass(training_run& run, sgd_weights& s, const std::vector<int>& order, int parts, double t0,
                     double& steps) {
    CRF& m = run.m;
    const size_t P = (size_t)m.parameter_num;
    const size_t size = 2 * (size_t)parts;
    crf_thread& w = run.workers[0];
    double loss = 0.0;
    std::vector<int> batch;
    for (size_t first = 0; first < order.size(); first += size) {
        const int count = (int)std::min(size, order.size() - first);
        longest_first(m, &order[first], count, batch);
        const double eta = 1.0 / (s.lambda * (t0 + steps));
        std::vector<std::vector<double> > g((size_t)count);  // [count][P] the sentences' gradients
        for (int k = 0; k < count; ++k) {
            w.touched.clear();
            loss += sentence_gradient(w, batch[(size_t)k], s.scale);
            g[(size_t)k].assign(w.gradient, w.gradient + P);
            std::fill(w.gradient, w.gradient + P, 0.0);
        }
        for (int k = 0; k < count; ++k) s.scale *= 1.0 - eta * s.lambda;
        const double gain = eta / s.scale;
        for (int k = 0; k < count; ++k)
            for (size_t j = 0; j < P; ++j)
                if (g[(size_t)k][j] != 0.0) m.weights[j] -= gain * g[(size_t)k][j];
        if (s.collect >= 0) m.weights[(size_t)s.collect] = 0.0;
        steps += count;
    }
    return loss;
}

}  // namespace

// Two passes on teams of 2, 3 and 5 parts give bit for bit the weights,
// scale and losses of the same batches stepped one weight at a time in
// batch order, for every chain type and a pruned model, and leave every
// worker's buffer clean.
TEST(SgdTeam, BatchesEqualInOrderSteps) {
    scratch_dir dir("sgd_team");
    std::string corpus;
    for (int k = 0; k < 5; ++k) corpus += std::string(corpus5) + "\n";
    for (const template_case& c : template_cases) {
        for (int parts : {2, 3, 5}) {
            SCOPED_TRACE(std::string(c.name) + " parts " + std::to_string(parts));
            CRF team_model, ref_model;
            sgd_model(team_model, c, corpus, parts);
            sgd_model(ref_model, c, corpus, 1);
            training_run team_run(team_model), ref_run(ref_model);
            team_run.prepare_workers();
            team_run.add_worker_gradients();
            ref_run.prepare_workers();
            team_run.team.start(parts);
            ASSERT_EQ(team_run.team.parts, parts);
            sgd_weights ts, rs;
            ts.reset(team_model);
            rs.reset(ref_model);
            std::vector<int> order((size_t)team_model.sequence_num);
            std::iota(order.begin(), order.end(), 0);
            std::reverse(order.begin(), order.end());
            const double t0 = 20.0;
            double team_steps = 0.0, ref_steps = 0.0, eta = 0.0;
            for (int pass = 0; pass < 2; ++pass) {
                const double team_loss = sgd_pass(team_run, ts, order, t0, team_steps, eta);
                const double ref_loss = in_order_pass(ref_run, rs, order, parts, t0, ref_steps);
                EXPECT_EQ(team_loss, ref_loss);
                EXPECT_EQ(ts.scale, rs.scale);
                EXPECT_EQ(team_steps, ref_steps);
                ASSERT_EQ(team_model.weights.size(), ref_model.weights.size());
                for (size_t j = 0; j < team_model.weights.size(); ++j)
                    ASSERT_EQ(team_model.weights[j], ref_model.weights[j]) << pass << " " << j;
                std::reverse(order.begin(), order.end());
            }
            for (int p = 0; p < parts; ++p)
                for (long long j = 0; j < team_model.parameter_num; ++j)
                    ASSERT_EQ(team_run.workers[(size_t)p].gradient[j], 0.0) << p << " " << j;
            team_run.team.stop();
        }
    }
}
