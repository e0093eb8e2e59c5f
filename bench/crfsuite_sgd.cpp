// Trains and tags with CRFsuite's C library (the sources the npm package
// crfsuite@1.0.1 bundles) through its C++ API, for the benchmark of
// stochastic gradient training.
//
//   crfsuite_sgd train ITEMS MODEL [KEY=VALUE ...]   l2sgd, c2 0.5 unless overridden
//   crfsuite_sgd tag MODEL ITEMS RESULT
//
// ITEMS: one token a line, the label and then the attribute strings, tab
// separated; an empty line after each sentence (bench/crfsuite_items.js).
// train prints CRFsuite's log and last "crfsuite train: S s". tag writes
// "gold<TAB>predicted" for every token, an empty line after each sentence.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "crfsuite.hpp"

namespace {

struct sentence {
    CRFSuite::ItemSequence items;  // [tokens]
    CRFSuite::StringList labels;   // [tokens]
};

// The next sentence of `in`, false at the end.
bool read_sentence(std::istream& in, sentence& s) {
    s.items.clear();
    s.labels.clear();
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!s.items.empty()) return true;
            continue;
        }
        CRFSuite::Item item;
        size_t at = line.find('\t');
        s.labels.push_back(line.substr(0, at));
        while (at != std::string::npos) {
            size_t next = line.find('\t', at + 1);
            item.push_back(CRFSuite::Attribute(line.substr(at + 1, next == std::string::npos ? next : next - at - 1), 1.0));
            at = next;
        }
        s.items.push_back(item);
    }
    return !s.items.empty();
}

// Prints CRFsuite's log as it comes, line by line.
class logging_trainer : public CRFSuite::Trainer {
public:
    void message(const std::string& msg) override {
        std::fputs(msg.c_str(), stdout);
        std::fflush(stdout);
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int train(const char* items, const char* model, int argc, char** argv) {
    std::ifstream in(items);
    if (!in) return std::fprintf(stderr, "can not read %s\n", items), 1;
    logging_trainer trainer;
    trainer.select("l2sgd", "crf1d");
    trainer.set("c2", "0.5");
    for (int i = 0; i < argc; ++i) {
        std::string pair = argv[i];
        size_t eq = pair.find('=');
        if (eq == std::string::npos) return std::fprintf(stderr, "parameter %s: expected KEY=VALUE\n", argv[i]), 2;
        trainer.set(pair.substr(0, eq), pair.substr(eq + 1));
    }
    sentence s;
    while (read_sentence(in, s)) trainer.append(s.items, s.labels, 0);
    const auto start = std::chrono::steady_clock::now();
    const int status = trainer.train(model, -1);
    std::printf("crfsuite train: %.3f s\n", seconds_since(start));
    return status == 0 ? 0 : 1;
}

int tag(const char* model, const char* items, const char* result) {
    CRFSuite::Tagger tagger;
    if (!tagger.open(model)) return std::fprintf(stderr, "can not open model %s\n", model), 1;
    std::ifstream in(items);
    std::ofstream out(result);
    if (!in || !out) return std::fprintf(stderr, "can not read %s or write %s\n", items, result), 1;
    sentence s;
    while (read_sentence(in, s)) {
        CRFSuite::StringList predicted = tagger.tag(s.items);
        for (size_t t = 0; t < predicted.size(); ++t) out << s.labels[t] << '\t' << predicted[t] << '\n';
        out << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "train" && argc >= 4) return train(argv[2], argv[3], argc - 4, argv + 4);
    if (command == "tag" && argc == 5) return tag(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: crfsuite_sgd train ITEMS MODEL [KEY=VALUE ...]\n"
                         "       crfsuite_sgd tag MODEL ITEMS RESULT\n");
    return 2;
}
