#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

// The layers of the code, checked on every `#include "..."` of the library,
// the command-line host and the two bindings. From the bottom:
//   platform
//   model
//   features, inference, modelfile
//   training, tagging, evaluation
//   interface (the C API's implementation, with include/brisko_crf.h)
//   hosts: cli/, python/src, R/briskocrf/src
// A file may include its own folder and any lower layer. Within a layer only
// the edges of `sideways` are allowed, so that no two folders of one layer
// include each other. Hosts include the public header and their own files
// alone.

namespace fs = std::filesystem;

namespace {

const std::map<std::string, int> layer_of = {
    {"platform", 0},  {"model", 1},      {"features", 2},   {"inference", 2}, {"modelfile", 2},
    {"training", 3},  {"tagging", 3},    {"evaluation", 3}, {"interface", 4}, {"public", 4},
    {"host", 5},
};

// Allowed edges between folders of one layer.
const std::set<std::pair<std::string, std::string> > sideways = {
    {"features", "inference"},  // the sentence records the reader builds
    {"features", "modelfile"},  // the string limits of a model file
    {"training", "tagging"},    // held-out scores tag with the model being trained
    {"training", "evaluation"},
    {"tagging", "evaluation"},
    {"interface", "public"},
};

// Includes that break the layers today, as (file, include) pairs. The list
// may only shrink: a new edge against the layers fails the test, and an
// entry that no longer occurs must leave it.
const std::set<std::pair<std::string, std::string> > pending = {};

struct source_tree {
    std::string root;
    std::string prefix;  // the tree's path from the repository root
    bool host;
};

// The folder an include names, or "" for a file of the including folder.
std::string target_of(const std::string& include, const fs::path& file) {
    if (include == "brisko_crf.h") return "public";
    size_t slash = include.find('/');
    if (slash == std::string::npos) {
        if (fs::exists(file.parent_path() / include)) return "";
        return "unknown";
    }
    return include.substr(0, slash);
}

struct violation {
    std::string where;  // file:line
    std::string text;
};

std::vector<violation> check_tree(const source_tree& tree, std::set<std::pair<std::string, std::string> >& seen) {
    std::vector<violation> found;
    const fs::path root = fs::path(BRISKO_SOURCE_DIR) / tree.prefix;
    if (!fs::exists(root)) return found;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".c")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, BRISKO_SOURCE_DIR).string();
        std::string from = "host";
        if (!tree.host) from = fs::relative(file, root).begin()->string();
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            size_t at = line.find("#include \"");
            if (at == std::string::npos || line.find_first_not_of(" \t") != at) continue;
            size_t begin = at + 10, end = line.find('"', begin);
            if (end == std::string::npos) continue;
            const std::string include = line.substr(begin, end - begin);
            const std::string to = target_of(include, file);
            if (to.empty() || to == from) continue;
            bool allowed = false;
            if (layer_of.count(from) && layer_of.count(to)) {
                if (from == "host") allowed = to == "public";
                else allowed = layer_of.at(to) < layer_of.at(from) || sideways.count({from, to}) > 0;
            }
            if (allowed) continue;
            if (pending.count({relative, include})) {
                seen.insert({relative, include});
                continue;
            }
            found.push_back({relative + ":" + std::to_string(number), "includes \"" + include + "\": " + from +
                                                                          " may not include " + to});
        }
    }
    return found;
}

}  // namespace

TEST(Layers, EveryIncludeFollowsTheLayers) {
    const std::vector<source_tree> trees = {
        {"src", "src", false},
        {"cli", "cli", true},
        {"python", "python/src", true},
        {"R", "R/briskocrf/src", true},
    };
    std::set<std::pair<std::string, std::string> > seen;
    std::vector<violation> found;
    for (const source_tree& tree : trees) {
        std::vector<violation> more = check_tree(tree, seen);
        found.insert(found.end(), more.begin(), more.end());
    }
    for (const violation& v : found) ADD_FAILURE() << v.where << ": " << v.text;
    // An entry of the pending list that no longer occurs must leave it.
    for (const auto& p : pending)
        EXPECT_TRUE(seen.count(p)) << p.first << " no longer includes \"" << p.second
                                   << "\": remove it from the pending list";
}
