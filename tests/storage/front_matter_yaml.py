#!/usr/bin/env python3
"""Front-matter blocks as other tools write them, each read, saved and read again by the
program's own reader and writer (the helper program given as the first argument). A YAML reader
checks that every key of the original block has the same YAML value after the save and after a
second save, that the tags the program reads are the items of the list, and that the body
is unchanged. Then the tag "newtag" is added to each (as the header does) and the YAML reader
checks that every other key kept its value and the tags are the old ones and "newtag"; a form of
tags the program cannot read refuses the tag and leaves the file as it was. A byte-order mark,
CR LF line ends and top-level comment lines stay through every save."""
import json
import os
import subprocess
import sys
import tempfile

import yaml

# (name, file text, tags the program must read)
CASES = [
    ("block-list tags, two spaces",
     "---\ntags:\n  - alpha\n  - beta gamma\ncategories: [journal, ideas]\n---\n\nBody\n",
     ["alpha", "beta gamma"]),
    ("block-list tags, four spaces, quoted items",
     "---\ntitle: Post\ntags:\n    - \"x: y\"\n    - 'single'\n    - plain\ndraft: false\n---\n\nBody\n",
     ["x: y", "single", "plain"]),
    ("block-list tags, no indentation",
     "---\ntags:\n- one\n- two words\nlayout: post\n---\n\nBody\n",
     ["one", "two words"]),
    ("folded value",
     "---\ndescription: >\n  A long line that\n  goes on here.\ntitle: Post\n---\n\nBody\n",
     []),
    ("literal value with a blank line",
     "---\nabstract: |\n  line one\n    indented\n\n  after a blank  \ncolor: mint\n---\n\nBody\n",
     []),
    ("nested map",
     "---\nparams:\n  author: me\n  draft: false\n  nested:\n    deep: 1\ncolor: coral\ntags: [a, b]\n---\n\nBody\n",
     ["a", "b"]),
    ("list of maps",
     "---\nauthors:\n  - name: Ann\n    url: https://ann.example\n  - name: Bo\npinned: true\n---\n\nBody\n",
     []),
    ("quoted title with a colon",
     "---\ntitle: \"Notes: part 2\"\naliases:\n  - part two\ntags: [x]\n---\n\nBody\n",
     ["x"]),
    ("CRLF line ends",
     "---\r\ntitle: Windows\r\ntags:\r\n  - alpha\r\n  - beta gamma\r\nextra:\r\n  key: value\r\n---\r\n\r\nBody\r\n",
     ["alpha", "beta gamma"]),
    ("known keys after other tools' blocks",
     "---\nsummary: >-\n  folded\n  text\ntags:\n  - t1\n  - t2\ncreated: 2024-01-02 03:04:05\nmenu:\n  main:\n    weight: 3\n---\n\nBody\n",
     ["t1", "t2"]),
    ("flow list with a quoted comma and a comment",
     "---\ntags: [\"007\", \"a, b\", plain]  # from the other tool\ntitle: Post\n---\n\nBody\n",
     ["007", "a, b", "plain"]),
    ("quoted values that are other types or cut short when bare",
     "---\ntitle: \"yes\"\nday: \"2020-01-01\"\ncode: \"007\"\nsaying: 'it''s fine'\n"
     "hash: 'Single # not a comment'\ncolor: \"mint\"\ncreated: \"2020-01-01\"\n"
     "escaped: \"tab\\there \\u00e9\"\ntags: [\"on\", '1.5', \"null\"]\n---\n\nBody\n",
     ["on", "1.5", "null"]),
    ("quoted title and stamps the program writes",
     "---\ntitle: 'it''s # here'\npinned: yes\ntags: [x]\n---\n\nBody\n",
     ["x"]),
    ("kept literal block with a trailing blank line",
     "---\nkeep: |+\n  kept line\n\ntitle: Post\n---\n\nBody\n",
     []),
    ("block list with a quoted comma",
     "---\ntags:\n  - \"x, y\"\n  - plain\n---\n\nBody\n",
     ["x, y", "plain"]),
    ("flow list over two lines",
     "---\ntags: [alpha,\n  beta]\ntitle: Two lines\n---\n\nBody\n",
     ["alpha", "beta"]),
    ("plain numbers and booleans as tags",
     "---\ntags: [007, yes, 2020-01-01]\n---\n\nBody\n",
     ["007", "yes", "2020-01-01"]),
    ("CR LF with a byte-order mark and comments",
     "\ufeff---\r\n# written by another tool\r\ntitle: \"no\"\r\n# tags follow\r\n"
     "tags: [\"a, b\", c]  # two\r\nmode: |+\r\n  text\r\n\r\n---\r\n\r\nbodyline\r\nsecond\r\n",
     ["a, b", "c"]),
    ("tags in a form the program cannot read",
     "---\ntags: [a, [b, c]]\ntitle: Nested\n---\n\nBody\n",
     []),
]

# Cases whose tags the program cannot read: adding a tag is refused and the file kept as it was.
REFUSED_TAGS = {"tags in a form the program cannot read"}


def front_matter(text):
    """The YAML of the block between the opening and closing lines, and the body after it."""
    lines = text.lstrip("\ufeff").replace("\r\n", "\n").split("\n")
    assert lines[0] == "---", "no front matter"
    end = lines.index("---", 1)
    body = "\n".join(lines[end + 1:]).lstrip("\n")
    return yaml.safe_load("".join(line + "\n" for line in lines[1:end])) or {}, body


def form_problems(text, saved_text):
    """What a save changed of the file's form: byte-order mark, line ends, top-level comments."""
    problems = []
    if text.startswith("\ufeff") != saved_text.startswith("\ufeff"):
        problems.append("byte-order mark not kept")
    if "\r\n" in text and saved_text.replace("\r\n", "").count("\n"):
        problems.append("CR LF note has bare line feeds")
    block = text.lstrip("\ufeff").replace("\r\n", "\n").split("\n---\n")[0]
    comments = [line for line in block.split("\n") if line.startswith("#")]
    saved_lines = saved_text.replace("\r\n", "\n").split("\n")
    if [line for line in saved_lines if line in comments] != comments:
        problems.append("top-level comment lines not kept in place")
    return problems


def report(step, name, problems, saved_text):
    """Prints the problems of one case after one step; 1 when there were any."""
    if not problems:
        return 0
    print(f"FAIL ({step}) {name}:\n  " + "\n  ".join(problems))
    print("  saved file:\n    " + saved_text.replace("\n", "\n    "))
    return 1


def run_tool(tool, args, count):
    run = subprocess.run([tool] + args, capture_output=True, text=True)
    results = [json.loads(line) for line in run.stdout.splitlines()]
    if len(results) != count:
        print(f"helper failed: {run.returncode}\n{run.stdout}\n{run.stderr}")
        return None
    return results


def main():
    tool = sys.argv[1]
    failures = 0
    checks = 0
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, (_, text, _) in enumerate(CASES):
            path = os.path.join(folder, f"case{i}.md")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            paths.append(path)
        for round_no in (1, 2):
            results = run_tool(tool, paths, len(CASES))
            if results is None:
                return 1
            for (name, text, tags), path, result in zip(CASES, paths, results):
                checks += 1
                problems = []
                original, body = front_matter(text)
                with open(path, encoding="utf-8", newline="") as f:
                    saved_text = f.read()
                try:
                    saved, saved_body = front_matter(saved_text)
                except yaml.YAMLError as e:
                    problems.append(f"saved front matter is not YAML: {str(e).splitlines()[0]}")
                    saved, saved_body = {}, None
                for key, value in original.items():
                    if key == "updated":
                        continue  # the program stamps it on every save
                    if key not in saved:
                        problems.append(f"key {key!r} lost")
                    elif saved[key] != value:
                        problems.append(f"key {key!r}: {value!r} became {saved[key]!r}")
                if saved_body is not None and saved_body.replace("\r\n", "\n") != body:
                    problems.append(f"body {body!r} became {saved_body!r}")
                if result.get("error"):
                    problems.append(f"error {result['error']}")
                if result.get("tags") != tags or result.get("tags_again") != tags:
                    problems.append(f"tags read {result.get('tags')}, read again {result.get('tags_again')}, want {tags}")
                problems += form_problems(text, saved_text)
                failures += report(f"save {round_no}", name, problems, saved_text)
        # Adding a tag, as the header does, to the files saved twice above.
        before = []
        for path in paths:
            with open(path, encoding="utf-8", newline="") as f:
                before.append(f.read())
        results = run_tool(tool, ["--add-tag", "newtag"] + paths, len(CASES))
        if results is None:
            return 1
        for (name, text, _), path, result, old_text in zip(CASES, paths, results, before):
            checks += 1
            problems = []
            with open(path, encoding="utf-8", newline="") as f:
                saved_text = f.read()
            original, _ = front_matter(text)
            if name in REFUSED_TAGS:
                if not result.get("refused"):
                    problems.append("a tag was added to tags the program cannot read")
                if saved_text != old_text:
                    problems.append("the file changed although the tag was refused")
            else:
                try:
                    saved, _ = front_matter(saved_text)
                except yaml.YAMLError as e:
                    problems.append(f"saved front matter is not YAML: {str(e).splitlines()[0]}")
                    saved = {}
                for key, value in original.items():
                    if key in ("updated", "tags"):
                        continue
                    if saved.get(key, KeyError) != value:
                        problems.append(f"key {key!r}: {value!r} became {saved.get(key, 'nothing')!r}")
                want = list(original.get("tags") or []) + ["newtag"]
                if saved.get("tags") != want:
                    problems.append(f"tags {original.get('tags')!r} became {saved.get('tags')!r}, want {want!r}")
                problems += form_problems(text, saved_text)
            failures += report("adding a tag", name, problems, saved_text)
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
