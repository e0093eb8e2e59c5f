#include "tagging/tagger.h"

#include <algorithm>
#include <mutex>

#include "model/crf.h"

namespace {
std::mutex interim_lock;
}

bool tagger::tag(const std::vector<std::vector<std::string> >& rows, const tag_options& options, tag_result& out,
                 std::string&) {
    std::lock_guard<std::mutex> hold(interim_lock);
    CRF& m = const_cast<CRF&>(model);
    m.nbest = options.nbest;
    m.margin = options.marginals;
    m.seqp = options.path_probs;
    std::vector<std::vector<std::vector<std::string> > > items(rows.size());
    std::vector<std::vector<std::vector<double> > > values;
    for (size_t r = 0; r < rows.size(); ++r) {
        size_t cols = rows[r].size();
        items[r].resize(cols);
        for (size_t c = 0; c < cols; ++c) {
            const std::string& t = rows[r][c];
            size_t start = 0;
            while (start <= t.size()) {
                size_t b = t.find(' ', start);
                size_t e = b == std::string::npos ? t.size() : b;
                if (e > start) items[r][c].push_back(t.substr(start, e - start));
                if (b == std::string::npos) break;
                start = b + 1;
            }
        }
    }
    std::vector<std::vector<std::string> > paths;
    out.paths.clear();
    out.path_probs.clear();
    out.marginals.clear();
    m.tag(items, values, paths, out.path_probs, out.marginals);
    for (auto& p : paths) {
        out.paths.emplace_back();
        for (auto& l : p) {
            auto at = std::lower_bound(m.tags.begin(), m.tags.end(), l, [](const char* a, const std::string& b) { return a < b; });
            out.paths.back().push_back((int)(at - m.tags.begin()));
        }
    }
    return true;
}
