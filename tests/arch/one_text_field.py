#!/usr/bin/env python3
"""Checks that every ImGui text field under src/ is drawn through ui/text_field.cpp's
`text_field`: no other file calls ImGui::InputText, InputTextWithHint, InputTextMultiline or
InputTextEx (a field drawn by hand would move its caret into the middle of an emoji, and miss
the input method's composition). Prints each call found elsewhere and exits 1.

    one_text_field.py SRC_DIR          check a source tree
    one_text_field.py --self-test      check that a field drawn by hand is caught
"""
import os
import re
import sys
import tempfile

FIELD_CALL = re.compile(r"\bImGui::InputText(?:WithHint|Multiline|Ex)?\s*\(")
THE_WRAPPER = os.path.join("ui", "text_field.cpp")


def check(src):
    wrong = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp", ".inc", ".h")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            if rel == THE_WRAPPER:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    code = line.split("//", 1)[0]
                    if FIELD_CALL.search(code):
                        wrong.append(f"{rel}:{n}: a text field drawn without text_field: {line.strip()}")
    return wrong


def self_test():
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "ui"))

        def write(rel, text):
            with open(os.path.join(d, rel), "w") as f:
                f.write(text)

        write("ui/text_field.cpp", "bool f() { return ImGui::InputTextEx(id, nullptr, b, n, s, 0); }\n")
        write("ui/settings.cpp", "// ImGui::InputText( is named in a comment only\ntext_field(id, text);\n")
        if check(d):
            return ["a tree with fields only through text_field was refused: " + "; ".join(check(d))]
        write("ui/bad.cpp", "ImGui::InputText(\"##a\", buf, 4);\nImGui::InputTextWithHint (\"##b\", h, buf, 4);\n"
                            "ImGui::InputTextMultiline(\"##c\", buf, 4);\n")
        found = check(d)
        if len(found) != 3:
            return ["expected three fields drawn by hand, found: " + "; ".join(found)]
    return []


def main():
    if sys.argv[1:] == ["--self-test"]:
        wrong = self_test()
    elif len(sys.argv) == 2:
        wrong = check(sys.argv[1])
    else:
        print(__doc__)
        return 2
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
