#!/usr/bin/env python3
"""sklearn-crfsuite's tutorial side by side: its word2features dicts on
CoNLL-2000, algorithm 'lbfgs', c1 0.1, c2 0.1, 100 iterations at most,
all_possible_transitions, trained by brisko_crf.sklearn.CRF on one thread and
by CRFsuite (npm package crfsuite, built from its bundled sources) on the
same attributes. Prints chunk F1 (the library's evaluation), the tutorial's
weighted token F1, training seconds and the peak memory of both processes.

Usage: bench/sklearn_tutorial.py [BUILD] [--train PATH] [--test PATH]
                                 [--max-iterations N]

BUILD is the build folder (default: build) with build/python and, after the
first run, BUILD/bench-node (crfsuite@1.0.1, installed by npm once). The
data default to ../shared/data/conll2000/{train,test}.tsv (BRISKO_DATA
names another data folder). Needs node, npm and /usr/bin/time. Logs, models
and labels stay in BUILD/bench-sklearn-tutorial; the table is printed and
written to table.txt there.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CRFSUITE_VERSION = "1.0.1"
C1, C2 = 0.1, 0.1


# ---- the tutorial's features ----

def iob_sents(path):
    sents, sent = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                if sent:
                    sents.append(sent)
                sent = []
                continue
            sent.append(tuple(line.split("\t")))
    if sent:
        sents.append(sent)
    return sents


def word2features(sent, i):
    word = sent[i][0]
    postag = sent[i][1]
    features = {
        'bias': 1.0,
        'word.lower()': word.lower(),
        'word[-3:]': word[-3:],
        'word[-2:]': word[-2:],
        'word.isupper()': word.isupper(),
        'word.istitle()': word.istitle(),
        'word.isdigit()': word.isdigit(),
        'postag': postag,
        'postag[:2]': postag[:2],
    }
    if i > 0:
        word1 = sent[i - 1][0]
        postag1 = sent[i - 1][1]
        features.update({
            '-1:word.lower()': word1.lower(),
            '-1:word.istitle()': word1.istitle(),
            '-1:word.isupper()': word1.isupper(),
            '-1:postag': postag1,
            '-1:postag[:2]': postag1[:2],
        })
    else:
        features['BOS'] = True
    if i < len(sent) - 1:
        word1 = sent[i + 1][0]
        postag1 = sent[i + 1][1]
        features.update({
            '+1:word.lower()': word1.lower(),
            '+1:word.istitle()': word1.istitle(),
            '+1:word.isupper()': word1.isupper(),
            '+1:postag': postag1,
            '+1:postag[:2]': postag1[:2],
        })
    else:
        features['EOS'] = True
    return features


def sent2features(sent):
    return [word2features(sent, i) for i in range(len(sent))]


def sent2labels(sent):
    return [label for token, postag, label in sent]


# ---- the two runs, each in a process of its own ----

def run_ours(train_path, test_path, labels_path, max_iterations):
    """Child process: the tutorial with brisko_crf.sklearn; prints the fit
    seconds and writes the predicted labels."""
    from brisko_crf import sklearn as sklearn_crfsuite
    X_train = [sent2features(s) for s in iob_sents(train_path)]
    y_train = [sent2labels(s) for s in iob_sents(train_path)]
    X_test = [sent2features(s) for s in iob_sents(test_path)]
    before = memory_mib("VmRSS")
    crf = sklearn_crfsuite.CRF(algorithm='lbfgs', c1=C1, c2=C2, max_iterations=max_iterations,
                               all_possible_transitions=True, threads=1)
    start = time.perf_counter()
    crf.fit(X_train, y_train)
    fit_s = time.perf_counter() - start
    start = time.perf_counter()
    predicted = crf.predict(X_test)
    print("ours fit: %.3f s" % fit_s)
    print("ours predict: %.3f s" % (time.perf_counter() - start))
    print("ours iterations: %d" % len(crf.training_log_.iterations))
    print("ours last loss: %.6f" % crf.training_log_.last_iteration["loss"])
    print("ours weights: %d" % crf.model_.num_weights)
    print("ours RSS before fit: %.0f MiB" % before)
    print("ours peak RSS: %.0f MiB" % memory_mib("VmHWM"))
    with open(labels_path, "w") as f:
        f.writelines(json.dumps(p) + "\n" for p in predicted)


def memory_mib(field):
    """A memory figure of this process from /proc/self/status, in MiB."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def write_items(sents, path):
    """The attribute names of the tutorial's dicts, as brisko_crf reads them,
    one sentence a JSON line for bench/crfsuite_dicts.js."""
    from brisko_crf.attributes import sentence_attributes
    with open(path, "w") as f:
        for index, sent in enumerate(sents):
            names, values, counts = sentence_attributes(sent2features(sent), index)
            if any(v != 1.0 for v in values):
                raise SystemExit("sentence %d: an attribute of a value other than 1, which the npm package "
                                 "cannot pass" % index)
            x, at = [], 0
            for n in counts:
                x.append(names[at:at + n])
                at += n
            f.write(json.dumps({"x": x, "y": sent2labels(sent)}) + "\n")


def measure(name, out, command, env=None):
    """Runs command under /usr/bin/time -v: (its output, peak RSS in MiB)."""
    time_file = os.path.join(out, name + ".time")
    done = subprocess.run(["/usr/bin/time", "-v", "-o", time_file, *command], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=env)
    with open(os.path.join(out, name + ".log"), "w") as f:
        f.write(done.stdout)
    if done.returncode != 0:
        raise SystemExit("%s failed (status %d):\n%s" % (name, done.returncode, done.stdout[-3000:]))
    with open(time_file) as f:
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read()).group(1))
    return done.stdout, rss / 1024.0


def seconds(pattern, text):
    return float(re.search(pattern + r": ([0-9.]+) s", text).group(1))


def ensure_crfsuite(node_dir):
    """crfsuite@1.0.1 in node_dir, its native module built from the bundled
    sources against the local Node headers (as bench/conll2000 does)."""
    stamp = os.path.join(node_dir, ".crfsuite-%s-built" % CRFSUITE_VERSION)
    if os.path.exists(stamp):
        return
    os.makedirs(node_dir, exist_ok=True)
    package = os.path.join(node_dir, "package.json")
    if not os.path.exists(package):
        with open(package, "w") as f:
            f.write('{ "private": true }\n')
    log = open(os.path.join(node_dir, "install.log"), "a")
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--ignore-scripts", "crfsuite@" + CRFSUITE_VERSION],
                   cwd=node_dir, stdout=log, stderr=log, check=True)
    node = os.path.realpath(subprocess.run(["sh", "-c", "command -v node"], stdout=subprocess.PIPE,
                                           text=True, check=True).stdout.strip())
    module = os.path.join(node_dir, "node_modules", "crfsuite")
    subprocess.run([os.path.join("..", ".bin", "node-pre-gyp"), "rebuild", "--build-from-source",
                    "--nodedir=" + os.path.dirname(os.path.dirname(node))], cwd=module, stdout=log, stderr=log,
                   check=True)
    open(stamp, "w").close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--train")
    parser.add_argument("--test")
    parser.add_argument("--max-iterations", type=int, default=100)
    parser.add_argument("--ours", nargs=3, metavar=("TRAIN", "TEST", "LABELS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.ours:
        return run_ours(*args.ours, args.max_iterations)

    build = os.path.abspath(args.build)
    data = os.path.abspath(os.environ.get("BRISKO_DATA", os.path.join(ROOT, "..", "shared", "data")))
    train_path = os.path.abspath(args.train or os.path.join(data, "conll2000", "train.tsv"))
    test_path = os.path.abspath(args.test or os.path.join(data, "conll2000", "test.tsv"))
    out = os.path.join(build, "bench-sklearn-tutorial")
    os.makedirs(out, exist_ok=True)
    sys.path.insert(0, os.path.join(build, "python"))
    from brisko_crf import metrics

    node_dir = os.path.join(build, "bench-node")
    ensure_crfsuite(node_dir)
    train_sents, test_sents = iob_sents(train_path), iob_sents(test_path)
    y_test = [sent2labels(s) for s in test_sents]
    write_items(train_sents, os.path.join(out, "train.jsonl"))
    write_items(test_sents, os.path.join(out, "test.jsonl"))
    load = os.getloadavg()

    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"), CRFSUITE_NODE_DIR=node_dir)
    ours_labels = os.path.join(out, "ours.labels")
    ours_log, ours_rss = measure("ours", out, [sys.executable, os.path.abspath(__file__), "--ours", train_path,
                                               test_path, ours_labels, "--max-iterations",
                                               str(args.max_iterations)], env)
    crfsuite_js = os.path.join(ROOT, "bench", "crfsuite_dicts.js")
    model = os.path.join(out, "crfsuite.model")
    cs_log, cs_rss = measure("crfsuite-train", out, [
        "node", crfsuite_js, "train", os.path.join(out, "train.jsonl"), model, "c1=%g" % C1, "c2=%g" % C2,
        "max_iterations=%d" % args.max_iterations, "feature.possible_transitions=1"], env)
    cs_labels = os.path.join(out, "crfsuite.labels")
    measure("crfsuite-tag", out, ["node", crfsuite_js, "tag", model, os.path.join(out, "test.jsonl"), cs_labels],
            env)
    _, python_base = measure("python-baseline", out, [sys.executable, "-c", "import brisko_crf.sklearn"], env)
    _, node_base = measure("node-baseline", out, ["node", "-e", "require(process.env.CRFSUITE_NODE_DIR + "
                                                  "'/node_modules/crfsuite')"], env)

    def read_labels(path):
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    labels = sorted(set(l for ys in y_test for l in ys) - {"O"})
    rows = []
    for name, path, train_s, rss, base in (
            ("brisko_crf.sklearn", ours_labels, seconds("ours fit", ours_log), ours_rss, python_base),
            ("crfsuite (npm)", cs_labels, seconds("crfsuite append", cs_log) + seconds("crfsuite train", cs_log),
             cs_rss, node_base)):
        predicted = read_labels(path)
        rows.append((name, 100 * metrics.chunk_f1(y_test, predicted),
                     100 * metrics.flat_f1_score(y_test, predicted, average="weighted", labels=labels),
                     train_s, rss, base))
    lines = [
        "sklearn-crfsuite tutorial features on %s (%d sentences), tested on %s (%d sentences)"
        % (os.path.basename(train_path), len(train_sents), os.path.basename(test_path), len(test_sents)),
        "lbfgs, c1 %g, c2 %g, max_iterations %d, all_possible_transitions; one thread; load average %.1f %.1f %.1f"
        % (C1, C2, args.max_iterations, *load),
        "",
        "%-20s %9s %12s %9s %13s %13s" % ("", "chunk F1", "weighted F1", "train s", "peak RSS MiB",
                                          "runtime MiB"),
    ]
    for name, chunk, weighted, train_s, rss, base in rows:
        lines.append("%-20s %9.2f %12.2f %9.2f %13.0f %13.0f" % (name, chunk, weighted, train_s, rss, base))
    ours, theirs = rows
    cs_losses = [l.split()[1] for l in cs_log.splitlines() if l.startswith("Loss:")]
    lines += [
        "",
        "ours/crfsuite: train time %.2fx, peak RSS %.2fx; chunk F1 difference %+.2f"
        % (ours[3] / theirs[3], ours[4] / theirs[4], ours[1] - theirs[1]),
        "train s: ours fit() (feature dicts to attributes, features, training, model); crfsuite append()",
        "and train(). Peak RSS is the whole process, the feature dicts (Python) or arrays (Node) of the",
        "data included; runtime MiB is the interpreter with the module loaded and nothing else.",
        "ours: %s" % "; ".join(l[5:] for l in ours_log.splitlines() if l.startswith("ours ")),
        "crfsuite: iterations: %d; last loss: %s" % (len(cs_losses), cs_losses[-1] if cs_losses else "?"),
    ]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(out, "table.txt"), "w") as f:
        f.write(text)
    print(text, end="")


if __name__ == "__main__":
    main()
