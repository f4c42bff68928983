#!/usr/bin/env python3
"""Sentence ends in read paragraphs: how many of a paragraph's sentence ends
the written text finds, and how many of the ends it writes are false.

Each half's sentences (sentences/dev.txt, sentences/test.txt) are read four at
a time as one paragraph by both Festival voices, which pause only briefly at a
full stop. Each paragraph is decoded once with its words' times and sentence
odds (`tolva-eval-decode text=timed`), by `transcribe` and by `listen` replay
at 100 ms chunks, and written again under each rule by `tolva-eval-write`:

    bench/eval/sentence_ends.py                       # the shipped rule against pause-only, both halves
    bench/eval/sentence_ends.py --sweep               # the grid of the dev half that chose the rule

A reference end is found when the written text ends a sentence at the same
place in the word alignment; an end the text writes where the paragraph has
none is false; the false ends at one of the paragraph's commas are counted
apart too, as a period there splits a comma splice ("Thanks for dinner, we
had a lovely time"), which neither the pause nor the language model can tell
from a sentence end. The last end of a paragraph is left out: every result
ends there. Intervals resample whole paragraphs (both voices together), paired
against the pause-only rule (text.odds=1000: the odds never decide).
"""
import argparse
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import decoding  # noqa: E402
import sets as eval_sets  # noqa: E402
import written  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
SENTENCES_PER_PARAGRAPH = 4
MODES = {"transcribe": ("batch", 100), "listen 100 ms": ("dictation", 100)}
PAUSE_ONLY = ["text.odds=1000"]
MARKS = {".", "?", "!"}


def paragraphs(half):
    lines = eval_sets.sentences(half)
    n = SENTENCES_PER_PARAGRAPH
    return [" ".join(lines[i:i + n]) for i in range(0, len(lines) - n + 1, n)]


def words_and_ends(text):
    """The lower-case words of a written text, the gaps (after word i) at
    which a sentence ends, the text's last end left out, and the gaps at which
    it has a comma."""
    words, ends, commas = [], set(), set()
    for token in written.tokens(text):
        if token in MARKS or token == ",":
            if words:
                (commas if token == "," else ends).add(len(words) - 1)
        elif token not in {";", ":"}:
            words.append(token.lower())
    ends.discard(len(words) - 1)
    return words, ends, commas


def reference_gaps(ref, hyp):
    """For each hypothesis word, the index of the reference word whose gap it
    stands at (its aligned word, or the one before an insertion), from a
    Levenshtein alignment."""
    n, m = len(ref), len(hyp)
    cost = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        cost[i][0] = i
    for j in range(m + 1):
        cost[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            cost[i][j] = min(cost[i - 1][j - 1] + (ref[i - 1] != hyp[j - 1]), cost[i - 1][j] + 1, cost[i][j - 1] + 1)
    gaps = [0] * m
    i, j = n, m
    while j > 0:
        if i > 0 and cost[i][j] == cost[i - 1][j - 1] + (ref[i - 1] != hyp[j - 1]):
            gaps[j - 1] = i - 1
            i, j = i - 1, j - 1
        elif i > 0 and cost[i][j] == cost[i - 1][j] + 1:
            i -= 1
        else:
            gaps[j - 1] = i - 1
            j -= 1
    return gaps


def end_counts(reference, hypothesis):
    """(found, reference ends, false, written ends, false ends at a comma of
    the reference) of one paragraph."""
    ref, ref_ends, ref_commas = words_and_ends(reference)
    hyp, hyp_ends, _ = words_and_ends(hypothesis)
    gaps = reference_gaps(ref, hyp)
    inner = [gaps[j] for j in hyp_ends if gaps[j] != len(ref) - 1]
    false = [gap for gap in inner if gap not in ref_ends]
    return (len(set(inner) & ref_ends), len(ref_ends), len(false), len(inner),
            sum(1 for gap in false if gap in ref_commas))


def totals(rows):
    """Shares of ends found, of written ends that are false, and of written
    ends that are false and not at a comma."""
    found, ends, false, written_ends, at_comma = (sum(r[k] for r in rows) for k in range(5))
    return (found / ends if ends else 0.0, false / written_ends if written_ends else 0.0,
            (false - at_comma) / written_ends if written_ends else 0.0)


def paired_interval(ours, base, keys, reps=1000, seed=14):
    """95% intervals of found and false share, ours minus base, resampling
    whole paragraphs."""
    by_key = {}
    for key, a, b in zip(keys, ours, base):
        by_key.setdefault(key, []).append((a, b))
    groups = list(by_key.values())
    rng = random.Random(seed)
    found, false = [], []
    for _ in range(reps):
        sample = [pair for _ in groups for pair in groups[rng.randrange(len(groups))]]
        a = totals([p[0] for p in sample])
        b = totals([p[1] for p in sample])
        found.append(a[0] - b[0])
        false.append(a[1] - b[1])

    def interval(values):
        values.sort()
        return values[int(0.025 * reps)], values[int(0.975 * reps) - 1]

    return interval(found), interval(false)


def decode(build, work, halves, jobs):
    """(mode, half) -> [(paragraph key, reference, timed text)]."""
    tool = os.path.join(build, "bench", "eval", "tolva-eval-decode")
    items = {}
    for half in halves:
        texts = paragraphs(half)
        for voice in eval_sets.VOICES:
            paths = eval_sets.synthesize(voice, texts, os.path.join(work, "audio", "paragraphs", voice))
            items.setdefault(half, []).extend((f"{half}-{i:02d}", text, path)
                                              for i, (text, path) in enumerate(zip(texts, paths)))
    cache = decoding.Cache(work)
    decoded = {}
    with tempfile.TemporaryDirectory() as data_home:
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        for label, (mode, chunk) in MODES.items():
            runner = decoding.Runner.ours(label, tool, mode, chunk, ["text=timed"], env)
            by_path = decoding.decode_all(runner, sorted({p for half in halves for _, _, p in items[half]}), cache,
                                          jobs)
            for half in halves:
                decoded[(label, half)] = [(key, text, by_path[path].text) for key, text, path in items[half]]
    return decoded


def rows_under(build, paragraphs_decoded, settings):
    timed = {i: text for i, (_, _, text) in enumerate(paragraphs_decoded)}
    texts = written.formatted_texts(build, timed, settings)
    return [end_counts(reference, texts[i][0]) for i, (_, reference, _) in enumerate(paragraphs_decoded)]


def report(build, decoded, settings):
    print(f"| mode | half | pause only: found | false | {' '.join(settings) or 'shipped'}: found | false "
          "| of them not at a comma | found, paired | false, paired |")
    print("|---|---|---|---|---|---|---|---|---|")
    for (label, half), items in decoded.items():
        base = rows_under(build, items, PAUSE_ONLY)
        ours = rows_under(build, items, settings)
        keys = [key for key, _, _ in items]
        (found_low, found_high), (false_low, false_high) = paired_interval(ours, base, keys)
        b, o = totals(base), totals(ours)
        print(f"| {label} | {half} | {100 * b[0]:.0f}% | {100 * b[1]:.0f}% | {100 * o[0]:.0f}% | {100 * o[1]:.0f}% "
              f"| {100 * o[2]:.0f}% "
              f"| {100 * (o[0] - b[0]):+.0f} [{100 * found_low:+.0f}, {100 * found_high:+.0f}] "
              f"| {100 * (o[1] - b[1]):+.0f} [{100 * false_low:+.0f}, {100 * false_high:+.0f}] |")


def sweep(build, decoded):
    """Found and false shares on the dev half for a grid of the two weights."""
    print("| text.odds | text.pauseWeight | " + " | ".join(f"{label}: found | false" for label in decoded) + " |")
    print("|---|---|" + "---|---|" * len(decoded))
    for odds in (-1, -0.5, -0.25, 0, 0.25, 0.5, 1):
        for weight in (0, 2.5, 5, 7.5, 10):
            settings = [f"text.odds={odds}", f"text.pauseWeight={weight}"]
            cells = []
            for items in decoded.values():
                found, false, not_at_comma = totals(rows_under(build, items, settings))
                cells.append(f"{100 * found:.0f}% | {100 * false:.0f}% ({100 * not_at_comma:.0f}%)")
            print(f"| {odds} | {weight} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="build directory")
    parser.add_argument("--jobs", type=int, default=2, help="decoding processes at once")
    parser.add_argument("--sweep", action="store_true", help="the grid of weights on the dev half")
    parser.add_argument("settings", nargs="*", help="text.odds=, text.pauseWeight=, text.pause= over the shipped")
    args = parser.parse_args()
    work = os.path.join(args.build, "eval")
    halves = ("dev",) if args.sweep else ("dev", "test")
    decoded = decode(args.build, work, halves, args.jobs)
    if args.sweep:
        sweep(args.build, {label: items for (label, _), items in decoded.items()})
    else:
        report(args.build, decoded, args.settings)


if __name__ == "__main__":
    main()
