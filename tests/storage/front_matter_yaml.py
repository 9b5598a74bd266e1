#!/usr/bin/env python3
"""Front-matter blocks as other tools write them, each read, saved and read again by the
program's own reader and writer (the helper program given as the first argument). A YAML reader
checks that every key of the original block has the same YAML value after the save and after a
second save, that the tags the program reads are the items of a block list, and that the body
is unchanged."""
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
]


def front_matter(text):
    """The YAML of the block between the opening and closing lines, and the body after it."""
    lines = text.replace("\r\n", "\n").split("\n")
    assert lines[0] == "---", "no front matter"
    end = lines.index("---", 1)
    body = "\n".join(lines[end + 1:]).lstrip("\n")
    return yaml.safe_load("".join(line + "\n" for line in lines[1:end])) or {}, body


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, (_, text, _) in enumerate(CASES):
            path = os.path.join(folder, f"case{i}.md")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            paths.append(path)
        for round_no in (1, 2):
            run = subprocess.run([tool] + paths, capture_output=True, text=True)
            results = [json.loads(line) for line in run.stdout.splitlines()]
            if run.returncode != 0 or len(results) != len(CASES):
                print(f"helper failed: {run.returncode}\n{run.stdout}\n{run.stderr}")
                return 1
            for (name, text, tags), path, result in zip(CASES, paths, results):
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
                if result.get("tags") != tags or result.get("tags_again") != tags:
                    problems.append(f"tags read {result.get('tags')}, read again {result.get('tags_again')}, want {tags}")
                if problems:
                    failures += 1
                    print(f"FAIL (save {round_no}) {name}:\n  " + "\n  ".join(problems))
                    print("  saved file:\n    " + saved_text.replace("\n", "\n    "))
    print(f"{len(CASES) * 2 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
