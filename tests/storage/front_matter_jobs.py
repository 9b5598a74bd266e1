"""Helpers of the front-matter checks that drive the program's writer (the helper program
pn_front_matter_write) on note files: the block of a file, the block as PyYAML reads it, and the
helper's answers to jobs."""
import json
import re
import subprocess
import time

import yaml

LOADERS = {"pure": yaml.SafeLoader, "C": yaml.CSafeLoader}


def block_text(text):
    """The block between the opening and closing lines, and what follows the closing line, each
    line with its own line end. (Lines end at line feeds: a NEL, U+2028 or U+2029 inside a line,
    which str.splitlines would end it at, stays in it.)"""
    text = text.lstrip("\ufeff")
    lines = [line for line in re.split(r"(?<=\n)", text) if line]
    assert lines and lines[0].rstrip("\r\n") == "---", "no block"
    for i in range(1, len(lines)):
        if lines[i].rstrip("\r\n") in ("---", "..."):
            return "".join(lines[1:i]), "".join(lines[i + 1:])
    raise AssertionError("no closing line")


def read_yaml(block):
    """The block read by each loader (both must agree); a block YAML does not read raises."""
    values = {name: (yaml.load(block, Loader=loader) or {}) for name, loader in LOADERS.items()}
    if values["pure"] != values["C"]:
        raise AssertionError(f"the loaders differ: {values['pure']!r} / {values['C']!r}")
    return values["pure"]


def run(tool, jobs, timeout=120):
    """The helper's answers for the jobs, one run each (a run that hangs is an answer of its own),
    each with the seconds its run took."""
    answers = []
    for job in jobs:
        start = time.monotonic()
        try:
            out = subprocess.run([tool], input=json.dumps({"jobs": [job]}), capture_output=True, text=True,
                                 timeout=timeout)
            answer = json.loads(out.stdout)["results"][0] if out.returncode == 0 else {"error": out.stderr[-500:]}
        except subprocess.TimeoutExpired:
            answer = {"error": f"no answer within {timeout} s"}
        answer["seconds"] = time.monotonic() - start
        answers.append(answer)
    return answers
