#!/usr/bin/env python3
"""Notes whose front matter is in forms other tools and people write more rarely, each read, typed
in, tagged, coloured, pinned and renamed by the program (the helper program given as the first
argument), each change on the note as its file holds it:

  aliases of the program's keys (a change of an anchored value leaves its aliases as they read),
  a change refused after another was saved, empty and null tags, brackets nested deep, many tags
  and keys, keys too large to write out, merge keys ("<<"), white space that YAML keeps, blocks
  that YAML reads as no map of keys, CR LF notes with and without a last line end.

Every block the program writes is read with PyYAML's pure and C loaders: the key the change was
to reads as meant, every other key as it read before (the program's time stamps aside), and the
program reads back what it wrote. A change the program refuses leaves the file byte for byte. A
note whose block YAML does not read keeps it byte for byte through a save of typed text.

Each run of the helper has a time limit far above what a save costs (a hang fails the case
rather than the whole test); the bench measures the time."""
import os
import sys
import tempfile

import yaml

from front_matter_jobs import block_text, read_yaml, run
TYPED = "Typed text\n"
OPS = {
    "type": {"body": TYPED},
    "tag": {"add_tag": "newtag"},
    "colour": {"color": "coral"},
    "pin": {"pinned": True},
    "rename": {"title": "Renamed"},
}
# The YAML key each change is to, and the value it must read as (the tag: the list as it read,
# with the new tag after it).
MEANT = {"tag": ("tags", None), "colour": ("color", "coral"), "pin": ("pinned", True), "rename": ("title", "Renamed")}

DEEP_50K = "title: Deep\ndeep: " + "[" * 50000 + "]" * 50000 + "\n"
DEEP_10K = "deep: " + "[" * 10000 + "]" * 10000 + "\ntitle: Deep\n"
MANY_TAGS = "title: Many\ntags: [" + ", ".join(f"t{i}" for i in range(64000)) + "]\n"
MANY_KEYS = "title: Keys\n" + "".join(f"k{i}: v{i}\n" for i in range(32000))
NESTED_ALIASES = "".join(
    f"l{n}: &l{n} [" + ", ".join(["x"] * 9 if n == 0 else [f"*l{n - 1}"] * 9) + "]\n" for n in range(7)
) + "? *l6\n: v\ntitle: Big key\n"


def note(block, body="\nBody\n", nl="\n"):
    return ("---\n" + block + "---\n" + body).replace("\n", nl)


# (name, file text, what the program reads: {"title", "tags", "color", "pinned"},
#  what each change does: "saved" (the default), "refused", or "kept" (the block stays byte for
#  byte, the body is saved), and "yaml": False where PyYAML cannot read the block at all)
CASES = [
    # 1: a refusal takes back only the refused change (the steps below); here each change alone.
    ("an alias of the colour in a list", note("title: A\ncolor: &c mint\nseen: [*c]\n"),
     {"title": "A", "tags": [], "color": "mint"}, {}),
    ("an alias of the colour as a map", note("title: A\ncolor: &c\n  name: mint\nseen: *c\n"),
     {"title": "A", "tags": [], "color": "default"}, {"colour": "refused"}),
    # 2: an empty item among tags.
    ("a null tag", note("tags: [a, ~]\n"), {"tags": ["a"]}, {}),
    ("a null tag written null", note("tags: [a, null]\n"), {"tags": ["a"]}, {}),
    ("an empty item in a block list", note("tags:\n  - a\n  -\n  - b\n"), {"tags": ["a", "b"]}, {}),
    # 3: brackets nested deep: the block is kept as written, the body always saved.
    ("brackets nested 50,000 deep", note(DEEP_50K), {"title": "", "tags": []},
     {"type": "kept", "tag": "refused", "colour": "refused", "pin": "refused", "rename": "refused", "yaml": False}),
    ("brackets nested 10,000 deep", note(DEEP_10K), {"title": "", "tags": []},
     {"type": "kept", "tag": "refused", "colour": "refused", "pin": "refused", "rename": "refused", "yaml": False}),
    # 4: many tags, many keys.
    ("64,000 tags", note(MANY_TAGS), {"title": "Many", "tags": [f"t{i}" for i in range(64000)]}, {}),
    ("32,000 keys", note(MANY_KEYS), {"title": "Keys"}, {}),
    # 5: aliases of the time stamps; a key too large to write out.
    ("created an alias of updated", note("title: T\nupdated: &u 2024-03-01 10:00:00\ncreated: *u\n"),
     {"title": "T"}, {}),
    ("updated named in a list", note("title: T\nupdated: &u 2024-03-01 10:00:00\nhistory: [*u]\n"), {"title": "T"}, {}),
    ("a key of aliases nested many times", note(NESTED_ALIASES), {"title": "Big key"}, {"yaml": False}),
    # 6: merge keys.
    ("a merge key", note("base: &b {title: Merged, tags: [m1, m2], color: mint}\n<<: *b\n"),
     {"title": "Merged", "tags": ["m1", "m2"], "color": "mint"}, {}),
    ("merged maps in a list, the first wins", note(
        "a: &a {title: First, pinned: true}\nb: &b {title: Second, color: sage}\n<<: [*a, *b]\ntags: [own]\n"),
     {"title": "First", "tags": ["own"], "color": "sage", "pinned": True}, {}),
    ("a merge under the note's own key", note("base: &b {color: mint, pinned: true}\ncolor: dusk\n<<: *b\n"),
     {"color": "dusk", "pinned": True}, {}),
    # 7: white space YAML keeps.
    ("a title after an ideographic space", note("title: \u3000Hello\n"), {"title": "\u3000Hello"}, {}),
    ("a title with a no-break space at its end", note("title: Hello\u00a0\ncolor: mint\n"),
     {"title": "Hello\u00a0", "color": "mint"}, {}),
    # 8: blocks YAML reads as no map of keys are kept as written.
    ("a comment in a key", note("Draft #1: outline\n", "\n# Draft\n\nbody\n"), {"title": ""},
     {"type": "kept", "tag": "refused", "colour": "refused", "pin": "refused", "rename": "refused", "yaml": False}),
    ("a comment before the colon", note("status #wip:\n"), {"title": ""},
     {"type": "kept", "tag": "refused", "colour": "refused", "pin": "refused", "rename": "refused", "yaml": False}),
    # CR LF notes, with and without a last line end.
    ("a CR LF note with a merge key", note("base: &b {title: Merged, color: mint}\n<<: *b\ntags: [a, ~]\n", nl="\r\n"),
     {"title": "Merged", "color": "mint", "tags": ["a"]}, {}),
    ("a CR LF note without a last line end", note("title: T\ncolor: &c mint\nseen: *c\n", "\nBody", "\r\n"),
     {"title": "T", "color": "mint"}, {}),
]

# 1: changes one after another on the note as read once (each saved, as the open note is): a
# refused change takes back only itself.
STEPS = [
    ("a tag, then a colour an alias needs as it was, then typing",
     note("title: A\ncolor: &c mint\nseen: [*c]\n"),
     [{"add_tag": "work"}, {"color": "coral"}, {"body": TYPED}],
     [False, False, False], {"tags": ["work"], "color": "coral", "seen": ["mint"]}),
    ("a tag, then a refused colour, then typing",
     note("title: A\ncolor: &c\n  name: mint\nseen: *c\n"),
     [{"add_tag": "work"}, {"color": "coral"}, {"body": TYPED}],
     [False, True, False], {"tags": ["work"], "color": {"name": "mint"}, "seen": {"name": "mint"}}),
    ("a pin, then a refused colour, then a tag",
     note("title: A\ncolor: &c\n  name: mint\nseen: *c\n"),
     [{"pinned": True}, {"color": "coral"}, {"add_tag": "work"}],
     [False, True, False], {"tags": ["work"], "pinned": True, "color": {"name": "mint"}}),
]


def check_read(want, result):
    problems = []
    for key, value in want.items():
        got = result.get(key)
        if got != value:
            problems.append(f"the program reads {key} {str(got)[:80]!r}, want {str(value)[:80]!r}")
    return problems


def check_change(op, outcome, text, saved, result, yaml_reads):
    problems = []
    if result.get("error") and outcome != "refused":
        problems.append(f"error {result['error'][:300]}")
    if outcome == "refused":
        if not result.get("refused"):
            problems.append("not refused")
        if saved != text:
            problems.append("the file changed although the change was refused")
        return problems
    if result.get("refused"):
        return problems + ["refused"]
    block, body = block_text(text)
    saved_block, saved_body = block_text(saved)
    # (A body without a last line end gets one.)
    def plain(b):
        b = b.replace("\r\n", "\n").lstrip("\n")
        return b if b.endswith("\n") else b + "\n"
    want_body = TYPED if op == "type" else body
    if plain(saved_body) != plain(want_body):
        problems.append(f"body {saved_body[:60]!r}")
    if "\r\n" in text and ("---" + saved_block + "---").replace("\r\n", "").count("\n"):
        problems.append("the block of a CR LF note got bare line feeds")
    if outcome == "kept":
        if saved_block != block:
            problems.append("the block was not kept as written")
        return problems
    if op != "type" and plain(result.get("body_again", "")) != plain(result.get("body", "")):
        problems.append("the body changed")
    if not yaml_reads:
        # (PyYAML cannot read the block: every line the change is not to stays as it was.)
        kept = [line for line in block.splitlines(keepends=True) if not line.startswith(("created:", "updated:"))]
        missing = [line for line in kept if line not in saved_block and not line.startswith(MEANT.get(op, ("-",))[0])]
        if missing:
            problems.append(f"lines lost: {missing[:3]!r}")
        return problems
    try:
        before = read_yaml(block)
        after = read_yaml(saved_block)
    except (yaml.YAMLError, AssertionError) as e:
        return problems + ["not read as YAML: " + " ".join(str(e).split())[:300]]
    changed_key, value = MEANT.get(op, (None, None))
    if op == "tag":
        value = list(before.get("tags") or []) + ["newtag"]
    for key, old in before.items():
        if key in ("created", "updated", changed_key):
            continue
        if after.get(key, KeyError) != old:
            problems.append(f"{key}: {str(old)[:60]!r} became {str(after.get(key, 'nothing'))[:60]!r}")
    if changed_key and after.get(changed_key) != value:
        problems.append(f"{changed_key}: {str(after.get(changed_key))[:60]!r}, want {str(value)[:60]!r}")
    for key in ("title", "tags", "color", "pinned"):
        again = result.get(key + "_again")
        if key == "tags" and isinstance(after.get("tags"), list) and again != [t for t in after["tags"] if t]:
            problems.append(f"the program reads the tags {str(again)[:60]!r}, YAML {str(after['tags'])[:60]!r}")
        colour = after.get("color") if isinstance(after.get("color"), str) else "default"
        if key == "color" and again != colour:
            problems.append(f"the program reads the colour {again!r}, YAML {after.get('color')!r}")
    return problems


def main():
    tool = sys.argv[1]
    failures = checks = 0
    with tempfile.TemporaryDirectory() as folder:
        jobs, plan = [], []
        for i, (name, text, _, outcomes) in enumerate(CASES):
            for op, change in [("read", {})] + list(OPS.items()):
                path = os.path.join(folder, f"case{i}-{op}.md")
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(text)
                # (Reading is a job of no steps: the note is read and read again, nothing saved.)
                jobs.append(dict(change, path=path) if op != "read" else {"path": path, "steps": []})
                plan.append((name, text, op, path))
        results = run(tool, jobs)
        by_case = {name: (want, outcomes) for name, _, want, outcomes in CASES}
        for (name, text, op, path), result in zip(plan, results):
            checks += 1
            want, outcomes = by_case[name]
            with open(path, encoding="utf-8", newline="") as f:
                saved = f.read()
            if op == "read":
                problems = check_read(want, result) + ([f"error {result['error'][:300]}"] if result.get("error") else [])
                if saved != text:
                    problems.append("reading changed the file")
            else:
                problems = check_change(op, outcomes.get(op, "saved"), text, saved, result, outcomes.get("yaml", True))
            if problems:
                failures += 1
                print(f"FAIL {name}, {op}:\n  " + "\n  ".join(problems))
        # Changes one after another on one note.
        step_jobs = []
        for i, (name, text, steps, _, _) in enumerate(STEPS):
            path = os.path.join(folder, f"steps{i}.md")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            step_jobs.append({"path": path, "steps": steps})
        for (name, text, steps, refused, want), result in zip(STEPS, run(tool, step_jobs)):
            checks += 1
            problems = []
            done = result.get("steps", [])
            if len(done) != len(steps):
                problems.append(f"steps answered: {result}")
            for step, was_refused, answer in zip(steps, refused, done):
                if bool(answer.get("refused")) != was_refused:
                    problems.append(f"{step}: {'refused' if answer.get('refused') else 'not refused'}")
            if done:
                try:
                    data = read_yaml(block_text(done[-1]["file"])[0])
                    for key, value in want.items():
                        if data.get(key) != value:
                            problems.append(f"{key}: {data.get(key)!r}, want {value!r}")
                except (yaml.YAMLError, AssertionError) as e:
                    problems.append("not read as YAML: " + " ".join(str(e).split())[:200])
                if result.get("tags_again") != want["tags"]:
                    problems.append(f"the program reads the tags {result.get('tags_again')!r}")
                if TYPED in [s.get("body") for s in steps] and not done[-1]["file"].endswith(TYPED):
                    problems.append("the typed text was not saved")
            if problems:
                failures += 1
                print(f"FAIL {name}:\n  " + "\n  ".join(problems))
    print(f"{checks - failures} of {checks} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
