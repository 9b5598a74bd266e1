#!/usr/bin/env python3
"""What the program writes into front matter, read with a YAML reader (python3-yaml).

1. Any text written as a title and as a tag reads back as exactly that text (random texts heavy
   in YAML's indicators, quotes, tabs and Unicode line breaks; a fixed seed).
2. A table of note files, each changed as a user does (a tag added, a title, colour or pin set,
   the tags removed) and saved by the program (the helper program given as the first
   argument): the saved block is YAML without a repeated key, every key has the value it must
   have, and a note whose top is not a YAML block is left as it is.
3. Blocks made at random from the forms other tools write, changed and saved so: every key keeps
   its YAML meaning (a fixed seed).
4. 20,000 blocks made at random from more forms (anchors on the program's keys over several
   lines, comments after every kind of value, block lists with "?", ":" and "#" items, carriage
   returns alone, CR-only notes, maps indented as a whole, keys written twice), changed in memory
   and written by the program's checked writer: each save is refused or reads, with PyYAML's own
   (pure) reader, as meant (a fixed seed)."""
import re
import json
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile

import yaml


class UniqueKeyLoader(yaml.SafeLoader):
    """A YAML reader that refuses a key written twice in one map (YAML forbids it)."""


def _unique_map(loader, node, deep=False):
    keys = set()
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in keys:
            raise yaml.constructor.ConstructorError(None, None, f"key {key!r} written twice", key_node.start_mark)
        keys.add(key)
    return loader.construct_mapping(node, deep)


UniqueKeyLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _unique_map)


class KeyCountingLoader(yaml.SafeLoader):
    """PyYAML's own (pure) safe reader, which takes the last of a key written twice and notes that
    one was (`repeated`)."""

    repeated = False


def _counted_map(loader, node, deep=False):
    keys = [loader.construct_object(key_node, deep=deep) for key_node, _ in node.value]
    try:
        if len(set(keys)) != len(keys):
            loader.repeated = True
    except TypeError:  # a key that is a list or a map
        pass
    return loader.construct_mapping(node, deep)


KeyCountingLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _counted_map)


def counted_front_matter(text):
    """front_matter() read by KeyCountingLoader: (the block's YAML or None, a key written twice)."""
    lines = re.split("\r\n|\r|\n", text.lstrip("\ufeff"))
    if lines[0] != "---" or "---" not in lines[1:]:
        return None, False
    end = lines.index("---", 1)
    loader = KeyCountingLoader("".join(line + "\n" for line in lines[1:end]))
    try:
        return loader.get_single_data() or {}, loader.repeated
    finally:
        loader.dispose()


def front_matter(text, loader=UniqueKeyLoader):
    """The YAML of the block at the top of a note text, or None when it has none. Lines end at a
    line feed, a CR LF or a carriage return alone, as YAML reads them."""
    lines = re.split("\r\n|\r|\n", text.lstrip("\ufeff"))
    if lines[0] != "---" or "---" not in lines[1:]:
        return None
    end = lines.index("---", 1)
    return yaml.load("".join(line + "\n" for line in lines[1:end]), Loader=loader) or {}


def ask(tool, request):
    run = subprocess.run([tool], input=json.dumps(request), capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"helper failed: {run.returncode}\n{run.stderr}")
    return json.loads(run.stdout)


# Characters a written value must survive: YAML's indicators, quotes, blanks, and Unicode that
# YAML readers take for line breaks or a byte-order mark.
ALPHABET = (list("#:-?[]{},&*!|>'\"%@`\\ .=~+") + ["\t", " ", " ", "\n", "\r"] + list("abcxyz019") +
            ["\u2028", "\u2029", "\u0085", "\ufeff", "\u00a0", "é", "日", "\x7f", "\x01", "\u200b", "😀"])
WORDS = ["yes", "no", "on", "off", "null", "~", "true", "1.5", "0x1F", "2024-01-02", "12:30", ".inf", "<<", "="]


def random_values(count):
    rng = random.Random(20240102)
    values = []
    while len(values) < count:
        size = rng.randint(1, 8)
        value = "".join(rng.choice(ALPHABET) for _ in range(size))
        if rng.random() < 0.2:
            value = rng.choice(WORDS) + (rng.choice(ALPHABET) if rng.random() < 0.5 else "")
        if rng.random() < 0.1:
            value = " " + value
        if rng.random() < 0.1:
            value = value + " "
        values.append(value)
    return values


def property_check(tool):
    values = random_values(4000) + ["what?", "?x", ":x", "a: b", "x #y", "a\tb", "a\u2028b", "- x", "-x", "a,b"]
    texts = ask(tool, {"values": values})["texts"]
    failures = 0
    for value, text in zip(values, texts):
        try:
            data = front_matter(text)
            ok = data is not None and data.get("title") == value and data.get("tags") == [value, "x"]
            problem = "" if ok else f"read back title {data.get('title')!r}, tags {data.get('tags')!r}"
        except yaml.YAMLError as e:
            problem = "not YAML: " + str(e).splitlines()[0]
        if problem:
            failures += 1
            if failures <= 10:
                print(f"FAIL value {value!r}: {problem}\n  written: {text!r}")
    print(f"property: {len(values) - failures} of {len(values)} values read back equal")
    return failures


TOML = "+++\ntitle = \"T\"\ntags = [\"a\"]\n+++\n\nBody\n"
JSON = "{\n  \"title\": \"T\",\n  \"tags\": [\"a\"]\n}\n\nBody\n"
RULES = "---\n\nIntro paragraph.\n\n---\n\nMore text.\n"
FLOW_MAP = "---\n{title: T, a: 1}\n---\n\nBody\n"
LITERAL_KEPT = ("---\ncolor: mint\ncreated: 2024-01-01 00:00:00\nupdated: 2024-01-01 00:00:00\n"
                "notes: |+\n  line\n\n{key}\n\n---\n\nBody\n")

# (name, file text, change, what must hold). In "want": "keys" are the YAML values the saved
# block must have ("<updated>" for the value of `updated`), "tags" the tags the program must
# read first, "same" that the file is left byte for byte, "refused" that the change is refused,
# "kept" keys whose YAML values stay those of the file as it was,
# "contains" texts the saved file must hold, "line_ends" the line end of the lines starting so.
TABLE = [
    *[(f"adding the tag {tag!r}", "---\ntitle: T\ntags: [a]\n---\n\nBody\n", {"add_tag": tag},
       {"keys": {"tags": ["a", tag], "title": "T"}}) for tag in ["what?", "?x", ":x", "a: b", "x #y", "a\tb", "-", "[x]"]],
    ("a title with a line separator", "---\ntitle: T\n---\n\nBody\n", {"title": "a\u2028b"},
     {"keys": {"title": "a\u2028b"}}),
    # An alias of a value that changes reads as before (it gets a copy of what it named).
    ("an anchor on updated", "---\nupdated: &u 2024-01-02 10:00:00\nlastmod: *u\n---\n\nBody\n", {},
     {"kept": ["lastmod"], "contains": ["updated: &u "]}),
    ("an anchor on the title", "---\ntitle: &t Old\nalias: *t\n---\n\nBody\n", {"title": "New"},
     {"keys": {"title": "New", "alias": "Old"}}),
    ("an anchor on the colour", "---\ncolor: &c mint\nother: *c\n---\n\nBody\n", {"color": "coral"},
     {"keys": {"color": "coral", "other": "mint"}}),
    ("an anchor on the pin, unpinned", "---\npinned: &p true\nalso: *p\n---\n\nBody\n", {"pinned": False},
     {"keys": {"also": True}}),
    ("tags with an anchor and an alias", "---\ntags: [&x a, *x]\n---\n\nBody\n", {"add_tag": "n"},
     {"refused": True, "same": True, "tags": []}),
    ("tags: ~", "---\ntags: ~\n---\n\nBody\n", {"add_tag": "n"}, {"tags": [], "keys": {"tags": ["n"]}}),
    ("tags: null", "---\ntags: null\n---\n\nBody\n", {"add_tag": "n"}, {"tags": [], "keys": {"tags": ["n"]}}),
    ("tags with only a comment", "---\ntags:  # none yet\n---\n\nBody\n", {"add_tag": "new"},
     {"tags": [], "keys": {"tags": ["new"]}, "contains": ["tags: [new]  # none yet\n"]}),
    ("tags: ~ and a comment", "---\ntags: ~  # none yet\n---\n\nBody\n", {"add_tag": "new"},
     {"tags": [], "keys": {"tags": ["new"]}, "contains": ["tags: [new]  # none yet\n"]}),
    ("removing the last tag below a kept literal", LITERAL_KEPT.replace("{key}", "tags: [a]"), {"clear_tags": True},
     {"keys": {"notes": "line\n\n"}}),
    ("unpinning below a kept literal", LITERAL_KEPT.replace("{key}", "pinned: true"), {"pinned": False},
     {"keys": {"notes": "line\n\n"}}),
    ("a quoted tag over two lines", "---\ntags: [\"a\n  b\", c]\n---\n\nBody\n", {"add_tag": "n"},
     {"tags": ["a b", "c"], "keys": {"tags": ["a b", "c", "n"]}}),
    ("a single-quoted tag over three lines", "---\ntags: ['a\n\n  b', c]\n---\n\nBody\n", {"add_tag": "n"},
     {"tags": ["a\nb", "c"], "keys": {"tags": ["a\nb", "c", "n"]}}),
    ("a quoted title at the left edge", "---\ntitle: \"a long\ntitle\"\ncolor: mint\n---\n\nBody\n", {"title": "New"},
     {"keys": {"title": "New", "color": "mint"}}),
    ("a quoted title at the left edge, unchanged", "---\ntitle: \"a long\ntitle\"\n---\n\nBody\n", {"add_tag": "n"},
     {"keys": {"title": "a long title", "tags": ["n"]}, "contains": ["title: \"a long\ntitle\"\n"]}),
    ("LF lines in a CR LF note", "---\r\ntitle: T\nkeep: 1\r\n---\r\n\r\nBody\r\n", {"add_tag": "n"},
     {"keys": {"title": "T", "keep": 1, "tags": ["n"]},
      "line_ends": {"---": "\r\n", "title: T": "\n", "keep: 1": "\r\n", "tags:": "\r\n", "created:": "\r\n"}}),
    ("a CR LF line in an LF note", "---\ntitle: T\r\nkeep: 1\n---\n\nBody\n", {"add_tag": "n"},
     {"keys": {"title": "T", "keep": 1, "tags": ["n"]},
      "line_ends": {"---": "\n", "title: T": "\r\n", "keep: 1": "\n", "tags:": "\n", "created:": "\n"}}),
    ("TOML front matter", TOML, {}, {"same": True}),
    ("TOML front matter, a tag", TOML, {"add_tag": "n"}, {"same": True, "refused": True}),
    ("TOML front matter, a colour", TOML, {"color": "mint"}, {"same": True, "refused": True}),
    ("JSON front matter", JSON, {}, {"same": True}),
    ("JSON front matter, a pin", JSON, {"pinned": True}, {"same": True, "refused": True}),
    ("two rules around a paragraph", RULES, {}, {"same": True, "body": RULES}),
    ("two rules around a paragraph, a tag", RULES, {"add_tag": "n"}, {"same": True, "refused": True}),
    ("a block of one flow map", FLOW_MAP, {}, {"same": True, "body": FLOW_MAP}),
    ("a quoted key", "---\n\"title\": Q\n'color': mint\n---\n\nBody\n", {"title": "R"},
     {"keys": {"title": "R", "color": "mint"}}),
]


def table_check(tool):
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        jobs = []
        for i, (_, text, change, _) in enumerate(TABLE):
            path = os.path.join(folder, f"case{i}.md")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            jobs.append(dict(change, path=path))
        results = ask(tool, {"jobs": jobs})["results"]
        for (name, text, change, want), job, result in zip(TABLE, jobs, results):
            with open(job["path"], encoding="utf-8", newline="") as f:
                saved = f.read()
            problems = []
            if result.get("error"):
                problems.append(f"error {result['error']}")
            if bool(result.get("refused")) != bool(want.get("refused")):
                problems.append("refused" if result.get("refused") else "not refused")
            if want.get("same") and saved != text:
                problems.append("the file changed")
            if "tags" in want and result.get("tags") != want["tags"]:
                problems.append(f"tags read {result.get('tags')!r}, want {want['tags']!r}")
            if "body" in want and result.get("body") != want["body"]:
                problems.append(f"body read {result.get('body')!r}, want {want['body']!r}")
            for start, end in want.get("line_ends", {}).items():
                ends = [line[len(line.rstrip("\r")):] + "\n" for line in saved.split("\n") if line.startswith(start)]
                if not ends or any(e != end for e in ends):
                    problems.append(f"lines starting {start!r} end in {ends!r}, want {end!r}")
            for part in want.get("contains", []):
                if part not in saved:
                    problems.append(f"{part!r} not in the file")
            try:
                data = front_matter(saved)
            except yaml.YAMLError as e:
                problems.append("the block is not YAML: " + " ".join(str(e).split()))
                data = {}
            if "keys" in want and data is None:
                problems.append("no block")
                data = {}
            for key, value in want.get("keys", {}).items():
                if value == "<updated>":
                    value = data.get("updated")
                if data.get(key, KeyError) != value:
                    problems.append(f"{key}: {data.get(key, 'missing')!r}, want {value!r}")
            for key in want.get("kept", []):
                if data.get(key, KeyError) != front_matter(text).get(key):
                    problems.append(f"{key}: {data.get(key, 'missing')!r}, want {front_matter(text).get(key)!r}")
            if not result.get("refused") and "tags_again" in result and data and "tags" in data:
                if result["tags_again"] != data["tags"]:
                    problems.append(f"the program reads the tags {result['tags_again']!r}, YAML {data['tags']!r}")
            if problems:
                failures += 1
                print(f"FAIL {name}:\n  " + "\n  ".join(problems) + "\n  saved: " + repr(saved))
    print(f"table: {len(TABLE) - failures} of {len(TABLE)} cases hold")
    return failures


# Lines of blocks made at random: the note's own keys in the forms other tools write them
# (anchors, quotes over several lines, null tags, block lists), other keys kept as read.
RANDOM_LINES = [
    ["title: Plain title", "title: 'it''s'", "title: \"q: x\"", "title: &t Anch", "title: \"a long\ntitle\"",
     "title: 'multi\n\n  line'"],
    ["color: mint", "color: &c sage", "color: 'coral'", "color: mint  # c"],
    ["pinned: true", "pinned: false", "pinned: &p true", "pinned: yes"],
    ["tags: [a, b]", "tags: ~", "tags: null", "tags:", "tags:  # none", "tags: [\"x\n  y\", z]", "tags: [a,\n  b]",
     "tags:\n  - a\n  - 'b c'"],
    ["created: 2024-01-02 03:04:05"],
    ["updated: &u 2024-01-02 10:00:00", "updated: 2024-01-02 10:00:00"],
    ["# a comment"], [""], ["other: value"], ["list:\n  - x\n  - y"], ["notes: |+\n  kept\n"], ["fold: >\n  a\n  b"],
    ["\"quoted key\": 1"], ["empty:"],
]
# Aliases added after a block that holds the anchor: (anchor, key of the alias, key it follows).
ALIASES = [("&u", "lastmod", "updated"), ("&t", "alias", "title"), ("&c", "other2", "color"), ("&p", "pin2", "pinned")]
CHANGES = [{}, {"add_tag": "new"}, {"title": "New: t"}, {"color": "coral"}, {"pinned": False}, {"pinned": True},
           {"clear_tags": True}]
# The keys each change may change (and the program's time stamps on every save).
CHANGED = {"add_tag": {"tags"}, "clear_tags": {"tags"}, "title": {"title"}, "color": {"color"}, "pinned": {"pinned"}}


def random_blocks(count):
    rng = random.Random(7)
    cases = []
    while len(cases) < count:
        groups = rng.sample(range(len(RANDOM_LINES)), rng.randint(1, 7))
        block = "".join(rng.choice(RANDOM_LINES[g]) + "\n" for g in groups)
        block += "".join(f"{key}: *{anchor[1:]}\n" for anchor, key, _ in ALIASES if anchor in block)
        if rng.random() < 0.3:  # mixed line ends
            block = "".join(line + rng.choice(["\r\n", "\n"]) for line in block.split("\n")[:-1])
        text = "---\n" + block + "---\n\nBody\n"
        try:
            original = front_matter(text)
        except yaml.YAMLError:
            continue
        cases.append((text, rng.choice(CHANGES), original))
    return cases


def change_problems(change, original, data):
    """What of a change (CHANGES) the saved block `data` does not read as made."""
    problems = []
    for key in ("title", "color", "pinned"):
        # (Not pinned: no pinned line, or false.)
        got = bool(data.get(key)) if key == "pinned" else data.get(key)
        if key in change and got != change[key]:
            problems.append(f"{key}: {data.get(key)!r}, want {change[key]!r}")
    if "add_tag" in change and isinstance(original.get("tags") or [], list):
        if data.get("tags") != list(original.get("tags") or []) + ["new"]:
            problems.append(f"tags {original.get('tags')!r} became {data.get('tags')!r}")
    if "clear_tags" in change and data.get("tags") is not None:
        problems.append(f"tags {data.get('tags')!r} left")
    return problems


def random_check(tool):
    """Random blocks changed as a user does: every key keeps its YAML value unless the change
    is to it (an alias of a changed value too), and the change reads back as made."""
    cases = random_blocks(600)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        jobs = []
        for i, (text, change, _) in enumerate(cases):
            path = os.path.join(folder, f"random{i}.md")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            jobs.append(dict(change, path=path))
        for (text, change, original), job, result in zip(cases, jobs, ask(tool, {"jobs": jobs})["results"]):
            with open(job["path"], encoding="utf-8", newline="") as f:
                saved = f.read()
            problems = []
            try:
                data = front_matter(saved)
            except yaml.YAMLError as e:
                problems.append("the block is not YAML: " + " ".join(str(e).split()))
                data = {}
            changed = {"created", "updated"}.union(*(CHANGED[k] for k in change))
            for key, value in original.items():
                if key not in changed and data.get(key, KeyError) != value:
                    problems.append(f"{key}: {value!r} became {data.get(key, 'nothing')!r}")
            problems += change_problems(change, original, data)
            if isinstance(original.get("tags"), list) and result.get("tags") != original["tags"]:
                problems.append(f"the program reads the tags {result.get('tags')!r}, YAML {original['tags']!r}")
            if problems:
                failures += 1
                if failures <= 10:
                    print(f"FAIL {change}:\n  " + "\n  ".join(problems) + f"\n  file: {text!r}\n  saved: {saved!r}")
    print(f"random blocks: {len(cases) - failures} of {len(cases)} keep every key's meaning")
    return failures


# More forms for the check through the program's checked writer.
LIBRARY_LINES = [
    ["title: Plain title", "title: 'it''s'", "title: \"q: x\"", "title: &t Anch", "title: \"a long\ntitle\"",
     "title: 'multi\n\n  line'", "title: &t |\n  Old\n  text", "title: &t >-\n  folded\n  title",
     "title: \"Old\" # keep me", "title: &t \"a\\ \n  b\"", "title: \"a\\ \n  b\"", "title: &t\n  plain over\n  lines"],
    ["color: mint", "color: &c sage", "color: 'coral'", "color: mint  # c", "color: &c >-\n  dusk", "color: \"fog\" # c"],
    ["pinned: true", "pinned: false", "pinned: &p true", "pinned: yes", "pinned: true # c", "pinned: &p\n  true"],
    ["tags: [a, b]", "tags: ~", "tags: null", "tags:", "tags:  # none", "tags: [\"x\n  y\", z]", "tags: [a,\n  b]",
     "tags:\n  - a\n  - 'b c'", "tags: alpha # c", "tags: [a, b] # c", "tags: a, b # c", "tags: &g [a, b]",
     "tags:\n  - what?\n  - a", "tags:\n  - a:b\n  - x#y # c\n  - ?q", "tags:\n  - '#x'\n  - 'k: v' # c\n  - b",
     "tags:\n- a\n- b # c"],
    ["created: 2024-01-02 03:04:05", "created: 2024-01-02 03:04:05 # c", "created: \"2024-01-02\" # c"],
    ["updated: &u 2024-01-02 10:00:00", "updated: 2024-01-02 10:00:00", "updated: &u >-\n  2024-01-01",
     "updated: &u |\n  2024-01-01", "updated: 2024-01-02 # c"],
    ["# a comment"], [""], ["other: value", "other: value # c", "other: 'q' # c", "other: [1, 2] # c"],
    ["list:\n  - x\n  - y # c"], ["notes: |+\n  kept\n"], ["fold: >\n  a\n  b # not a comment"],
    ["\"quoted key\": 1"], ["empty:"], ["x: a\ry: b"], ["map:\n  k: v # c\n  q: 'w'"],
]
LIBRARY_ALIASES = ALIASES + [("&g", "tags2", "tags")]
# A key written a second time, after the others (YAML reads the last).
DUPLICATES = ["title: Second", "color: fog", "updated: 2024-05-05 00:00:00", "pinned: false", "tags: [d]", "other: again"]


def library_blocks(count, seed):
    rng = random.Random(seed)
    cases = []
    while len(cases) < count:
        groups = rng.sample(range(len(LIBRARY_LINES)), rng.randint(1, 8))
        lines = [rng.choice(LIBRARY_LINES[g]) for g in groups]
        if rng.random() < 0.2:
            lines.append(rng.choice(DUPLICATES))
        block = "".join(line + "\n" for line in lines)
        block += "".join(f"{key}: *{anchor[1:]}\n" for anchor, key, _ in LIBRARY_ALIASES if anchor in block)
        form = rng.random()
        if form < 0.1:  # a map indented as a whole
            block = "".join(("  " + line if line else line) + "\n" for line in block.split("\n")[:-1])
        elif form < 0.2:  # carriage returns alone here and there
            block = "".join(line + rng.choice(["\r", "\n", "\n"]) for line in block.split("\n")[:-1])
        elif form < 0.3:  # mixed line ends
            block = "".join(line + rng.choice(["\r\n", "\n"]) for line in block.split("\n")[:-1])
        text = "---\n" + block + "---\n\nBody\n"
        if rng.random() < 0.1:  # a CR-only note
            text = text.replace("\r\n", "\n").replace("\n", "\r")
        try:
            original, repeated = counted_front_matter(text)
        except yaml.YAMLError:
            continue
        if not isinstance(original, dict):
            continue
        cases.append((text, rng.choice(CHANGES), original, repeated))
    return cases


def library_chunk(args):
    """One share of library_check: its blocks made (from its own seed), written by the tool and
    read again. Returns (cases, refused, failures, reports)."""
    tool, count, seed = args
    cases = library_blocks(count, seed)
    edits = [dict(change, text=text) for text, change, _, _ in cases]
    results = ask(tool, {"edits": edits})["edited"]
    failures = refused = 0
    reports = []
    for (text, change, original, repeated), result in zip(cases, results):
        if result.get("refused"):
            refused += 1
            continue
        saved = result["saved"]
        problems = []
        try:
            data, repeated_now = counted_front_matter(saved)
            if data is None:
                problems.append("no block")
                data = {}
            if repeated_now and not repeated:
                problems.append("a key written twice")
        except yaml.YAMLError as e:
            problems.append("the block is not YAML: " + " ".join(str(e).split()))
            data = {}
        changed = {"created", "updated"}.union(*(CHANGED[k] for k in change))
        for key, value in original.items():
            if key not in changed and data.get(key, KeyError) != value:
                problems.append(f"{key}: {value!r} became {data.get(key, 'nothing')!r}")
        problems += change_problems(change, original, data)
        tags = original.get("tags")
        if (isinstance(tags, list) and all(isinstance(t, str) for t in tags)
                and result.get("tags") != [t.strip() for t in tags if t.strip()]):
            problems.append(f"the program reads the tags {result.get('tags')!r}, YAML {tags!r}")
        if isinstance(original.get("title"), str) and " #" not in original["title"] and "Meeting" not in text:
            if result.get("title") != original["title"]:
                problems.append(f"the program reads the title {result.get('title')!r}, YAML {original['title']!r}")
        if problems:
            failures += 1
            if failures <= 10:
                reports.append(f"FAIL {change}:\n  " + "\n  ".join(problems) + f"\n  file: {text!r}\n  saved: {saved!r}")
    return len(cases), refused, failures, reports


def library_check(tool, count=20000, shares=4):
    """Random blocks changed in memory and written by the checked writer: a save is refused, or
    every key keeps its YAML meaning unless the change is to it (an alias of a changed value reads
    as before), and the change reads back as made. Run in a few processes."""
    with multiprocessing.Pool(shares) as pool:
        parts = pool.map(library_chunk, [(tool, count // shares, 62 + i) for i in range(shares)])
    cases = sum(p[0] for p in parts)
    refused = sum(p[1] for p in parts)
    failures = sum(p[2] for p in parts)
    for report in [r for p in parts for r in p[3]][:20]:
        print(report)
    print(f"library blocks: {cases - failures - refused} of {cases} saved as meant, {refused} refused, "
          f"{failures} read differently")
    return failures


def main():
    tool = sys.argv[1]
    failures = property_check(tool) + table_check(tool) + random_check(tool) + library_check(tool)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
