#!/usr/bin/env python3
"""Front matter written by hand, each note read, typed in, coloured, tagged, pinned and renamed by
the program's own writer (the helper program given as the first argument), each change on the
note as its file holds it:

  blocks YAML does not read (a colon and a space in a value, an indicator at the start of a title,
  a list not closed, list items indented by tabs, an anchor name written twice...): the program
  reads the title, tags and colour by the note format's line rules, saves every change, and keeps
  every other line of the block byte for byte;
  blocks YAML reads, with a NEL, U+2028 or U+2029 in a comment (YAML ends the line there): the
  program reads what YAML reads, and a change reads back in YAML as the program says;
  aliases: a `created` that names a list, a map or null is kept; a colour or title named by an
  item of the tags is changed, the item keeping its value; a chain of aliases (each list two
  aliases of the one before) of 512 KiB is read, saves typed text and is read again within the
  seconds given as the second argument (30 by default: a guard against a hang in a build with
  sanitizers on a busy machine; a Release build of the helper takes well under 2).

Every saved block YAML reads is read with PyYAML's pure and C loaders: the changed key reads as
meant, every own key as the program reads it back, every other key as before (where YAML read the
block before). A block YAML does not read keeps every line but the changed key's own line."""
import os
import sys
import tempfile

import yaml

from front_matter_jobs import block_text, read_yaml, run
TYPED = "Typed text\n"
OPS = {
    "type": {"body": TYPED},
    "colour": {"color": "coral"},
    "tag": {"add_tag": "new tag"},
    "pin": {"pinned": True},
    "rename": {"title": "Renamed: part 3"},
}
# The own key each change is to, and the value it must read as (a tag: the list read, then it).
MEANT = {"colour": ("color", "coral"), "pin": ("pinned", True), "rename": ("title", "Renamed: part 3"), "tag": ("tags", None)}
OWN_KEYS = ("title:", "color:", "pinned:", "tags:", "created:", "updated:")


def note(block):
    return "---\n" + block + "---\n\nBody\n"


# (name, block, what the program reads: title, tags, colour)
HAND_WRITTEN = [
    ("a colon and a space in another key", "title: Fine title\ndescription: Note: this breaks\ntags: [a, b]\ncolor: mint\n",
     "Fine title", ["a", "b"], "mint"),
    ("a colon and a space in the title", "title: Part 2: The Return\ntags: [a, b]\ncolor: mint\n",
     "Part 2: The Return", ["a", "b"], "mint"),
    ("an at sign", "title: @handle\ntags: [a, b]\ncolor: mint\n", "@handle", ["a", "b"], "mint"),
    ("a backtick", "title: `code` words\ntags: [a, b]\ncolor: mint\n", "`code` words", ["a", "b"], "mint"),
    ("a percent sign", "title: %50 off\ntags: [a, b]\ncolor: mint\n", "%50 off", ["a", "b"], "mint"),
    ("a quote and more", "title: \"Quoted\" and more\ntags: [a, b]\ncolor: mint\n", "\"Quoted\" and more", ["a", "b"], "mint"),
    ("a bar", "title: | broken\ntags: [a, b]\ncolor: mint\n", "| broken", ["a", "b"], "mint"),
    ("asterisks", "title: *bold* words\ntags: [a, b]\ncolor: mint\n", "*bold* words", ["a", "b"], "mint"),
    ("an ampersand", "title: & more\ntags: [a, b]\ncolor: mint\n", "& more", ["a", "b"], "mint"),
    ("brackets and more", "title: [Draft] My post\ntags: [a, b]\ncolor: mint\n", "[Draft] My post", ["a", "b"], "mint"),
    ("a list not closed", "title: Open\ntags: [a, b\ncolor: mint\n", "Open", ["[a", "b"], "mint"),
    ("items indented by tabs", "title: Tabs\ntags:\n\t- a\n\t- b\ncolor: mint\n", "Tabs", ["a", "b"], "mint"),
    ("an item with two keys", "title: Items\n- a: b c: d\ntags: [a, b]\ncolor: mint\n", "Items", ["a", "b"], "mint"),
    ("an anchor name twice", "title: Twice\nx: &v 1\ny: &v 2\ntags: [a, b]\ncolor: mint\n", "Twice", ["a", "b"], "mint"),
]

# Blocks YAML reads with a line break of its own in a comment: (name, block, title, tags, colour),
# what YAML reads.
YAML_LINE_BREAKS = [
    ("a PS in a comment", "title: Mine\ntags: [a]\n# imported\u2029tags: [b]\n", "Mine", ["b"], "default"),
    ("an LS in a comment", "title: Mine\n# n\u2028title: Other\n", "Other", [], "default"),
    ("a NEL in a comment", "title: Mine\n# a\u0085color: coral\n", "Mine", [], "coral"),
]

ALIASES = [
    ("created names a list", "title: T\na0: &a0 [x, y]\ncreated: *a0\n", "T", [], "default"),
    ("created names a map", "title: T\na0: &a0 {x: 1}\ncreated: *a0\n", "T", [], "default"),
    ("created names null", "title: T\na0: &a0 ~\ncreated: *a0\n", "T", [], "default"),
    ("a tag names the colour", "title: T\ncolor: &c mint\ntags: [a, *c]\n", "T", [], "mint"),
    ("a tag names the title", "title: &t Old\ntags: [a, *t]\n", "Old", [], "default"),
]
# Tags with an alias among them are not the program's to change (it would lose the alias): a tag
# added is refused before anything is saved, and the file stays as it was.
REFUSED = {("a tag names the colour", "tag"), ("a tag names the title", "tag")}

CHAIN = "a0: &a0 [x, y]\n"
while len(CHAIN) < 512 * 1024:
    n = CHAIN.count("\n")
    CHAIN += f"a{n}: &a{n} [*a{n - 1}, *a{n - 1}]\n"
CHAIN = "title: Chain\n" + CHAIN


def yaml_or_none(block):
    """The block as PyYAML reads it, or None when YAML does not read it."""
    try:
        return read_yaml(block)
    except yaml.YAMLError:
        return None


def kept_lines(before, after, changed_key):
    """Whether every line of `before` but the changed key's own lines is in `after`, in order, and
    every other line of `after` is one of the note's own keys or a list item."""
    kept = [line for line in before.split("\n")
            if not (changed_key and line.startswith(changed_key + ":"))
            and not (changed_key == "tags" and line.startswith("\t- "))]
    k = 0
    for line in after.split("\n"):
        if k < len(kept) and line == kept[k]:
            k += 1
        elif not (line.startswith(OWN_KEYS) or line.lstrip(" \t").startswith("- ")):
            return False
    return k == len(kept)


def check(name, block, want, op, result, saved):
    title, tags, colour = want
    problems = []
    if (name, op) in REFUSED:
        return [] if result.get("refused") and saved == note(block) else ["not refused, or the file changed"]
    if result.get("error") or result.get("refused"):
        return [f"not saved: {result.get('error') or 'refused'}"]
    got = (result.get("title"), result.get("tags"), result.get("color"))
    if got != (title, tags, colour):
        problems.append(f"the program reads {got!r}, want {(title, tags, colour)!r}")
    saved_block, saved_body = block_text(saved)
    if saved_body.lstrip("\n") != (TYPED if op == "type" else "Body\n"):
        problems.append(f"body {saved_body[:40]!r}")
    changed_key, value = MEANT.get(op, (None, None))
    # What the program reads back is the change.
    again = {"title": result.get("title_again"), "tags": result.get("tags_again"),
             "color": result.get("color_again"), "pinned": result.get("pinned_again")}
    meant = {"title": title, "tags": tags, "color": colour, "pinned": False}
    if changed_key:
        meant[changed_key] = value if op != "tag" else tags + ["new tag"]
    for key in ("title", "color", "pinned"):
        if again[key] != meant[key]:
            problems.append(f"the program reads back {key} {again[key]!r}, want {meant[key]!r}")
    if op == "tag" and again["tags"] != meant["tags"]:
        problems.append(f"the program reads back the tags {again['tags']!r}, want {meant['tags']!r}")
    before = yaml_or_none(block)
    after = yaml_or_none(saved_block)
    if after is None:
        if before is not None:
            problems.append("YAML read the block before the change, not after it")
        elif not kept_lines(block, saved_block, changed_key):
            problems.append(f"a line was not kept: {saved_block[:300]!r}")
        return problems
    # YAML reads the saved block: every own key as the program reads it back.
    for key in ("title", "color", "pinned"):
        yaml_value = after.get(key)
        shown = again[key]
        if key == "color":
            yaml_value = yaml_value if isinstance(yaml_value, str) else "default"
        if key == "pinned":
            yaml_value = yaml_value is True
        if key == "title" and yaml_value is None:
            yaml_value = ""
        if yaml_value != shown:
            problems.append(f"YAML reads {key} {after.get(key)!r}, the program {shown!r}")
    # (A list with an alias among its items is not taken as the note's tags.)
    yaml_tags = after.get("tags")
    aliased = any(line.startswith("tags:") and "*" in line for line in saved_block.split("\n"))
    if isinstance(yaml_tags, list) and not aliased and result.get("tags_again") != [str(t) for t in yaml_tags if t]:
        problems.append(f"YAML reads the tags {yaml_tags!r}, the program {result.get('tags_again')!r}")
    if before is not None:
        for key, old in before.items():
            if key in ("created", "updated", changed_key):
                continue
            if after.get(key, KeyError) != old:
                problems.append(f"{key}: {str(old)[:60]!r} became {str(after.get(key, 'nothing'))[:60]!r}")
        if "created" in before and not isinstance(before["created"], str) and after.get("created") != before["created"]:
            problems.append(f"created {before['created']!r} became {after.get('created')!r}")
    return problems


def main():
    tool = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    failures = checks = 0
    with tempfile.TemporaryDirectory() as folder:
        plan, jobs = [], []
        for i, (name, block, *want) in enumerate(HAND_WRITTEN + YAML_LINE_BREAKS + ALIASES):
            if name in [c[0] for c in HAND_WRITTEN]:
                assert yaml_or_none(block) is None, name
            for op, change in OPS.items():
                path = os.path.join(folder, f"case{i}-{op}.md")
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(note(block))
                jobs.append(dict(change, path=path))
                plan.append((name, block, want, op, path))
        for (name, block, want, op, path), result in zip(plan, run(tool, jobs)):
            checks += 1
            with open(path, encoding="utf-8", newline="") as f:
                saved = f.read()
            problems = check(name, block, want, op, result, saved)
            if problems:
                failures += 1
                print(f"FAIL {name}, {op}:\n  " + "\n  ".join(problems))
        # The chain of aliases: typed text saved within 2 s (the helper's whole run: reading,
        # saving, reading again).
        path = os.path.join(folder, "chain.md")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(note(CHAIN))
        result = run(tool, [{"path": path, "body": TYPED}])[0]
        checks += 1
        with open(path, encoding="utf-8", newline="") as f:
            saved = f.read()
        problems = []
        if result.get("error") or result.get("refused"):
            problems.append(f"not saved: {result.get('error') or 'refused'}")
        if not saved.endswith("\n\n" + TYPED) or CHAIN[CHAIN.index("a0:"):] not in saved:
            problems.append("the typed text was not saved with the chain kept as written")
        if result["seconds"] > limit:
            problems.append(f"reading, saving and reading again took {result['seconds']:.1f} s")
        if problems:
            failures += 1
            print("FAIL the alias chain:\n  " + "\n  ".join(problems))
        else:
            print(f"the 512 KiB alias chain: read, saved and read again in {result['seconds']:.2f} s")
    print(f"{checks - failures} of {checks} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
