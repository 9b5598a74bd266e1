#!/usr/bin/env python3
"""Checks that every #include under src/ points down the layers:

    text, platform  ->  core modules  ->  state  ->  ui  ->  app

A folder may include its own headers and those of the layers below it, never above. Core
modules and the state never include ImGui or SDL. Every source file of a folder is listed in
its CMakeLists.txt (an unlisted file would silently drop out of the build). Every ImGui text
field is drawn through ui/text_field.cpp's `text_field`: no other file calls ImGui::InputText,
InputTextWithHint, InputTextMultiline or InputTextEx (a field drawn by hand would put its caret
inside an emoji and miss the input method's composition). Text reaches the toolkit's drawing
(ImDrawList::AddText, ImGui's text widgets) only in the files that draw a DisplayText
(text/display_text.hpp) or mark a text as drawn as it stands: a note's text handed to it by hand
would draw a glyph slot where the note holds that code point. Prints each fault and exits 1.

    include_direction.py SRC_DIR          check a source tree
    include_direction.py --self-test      check that a wrong include is caught
"""
import os
import re
import sys
import tempfile

CORE = {"i18n", "storage", "search", "markdown", "editor", "fonts", "shape", "logo", "print", "llm"}
BOTTOM = {"text", "platform"}


def allowed(folder):
    """The project folders that files in `folder` may include."""
    if folder == "text":
        return {"text"}
    if folder == "platform":
        return {"text", "platform"}
    if folder in CORE:
        return BOTTOM | CORE
    if folder == "state":
        return BOTTOM | CORE | {"state"}
    if folder == "ui":
        return BOTTOM | CORE | {"state", "ui"}
    return None  # app and main.cpp may include everything


DRAWING = re.compile(r'#\s*include\s*[<"](imgui[^">]*|SDL[^">]*|backends/[^">]*)[">]')
PROJECT = re.compile(r'#\s*include\s*"([a-z_]+)/[^"]+"')


def check(src):
    wrong = []
    for root, _, files in os.walk(src):
        rel = os.path.relpath(root, src)
        folder = rel.split(os.sep)[0] if rel != "." else ""
        ok = allowed(folder)
        if ok is None:
            continue
        draws = folder in ("ui",)
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp", ".inc", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = PROJECT.search(line)
                    if m and os.path.isdir(os.path.join(src, m.group(1))) and m.group(1) not in ok:
                        wrong.append(f"{os.path.relpath(path, src)}:{n}: {folder} includes {m.group(1)}: {line.strip()}")
                    if not draws and DRAWING.search(line):
                        wrong.append(f"{os.path.relpath(path, src)}:{n}: {folder} includes a drawing header: {line.strip()}")
    return wrong


def unlisted(src):
    faults = []
    for folder in sorted(os.listdir(src)):
        cmake = os.path.join(src, folder, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        with open(cmake, encoding="utf-8") as f:
            listed = set(re.findall(r"[\w./-]+\.cpp", f.read()))
        for name in sorted(os.listdir(os.path.join(src, folder))):
            if name.endswith(".cpp") and name not in listed:
                faults.append(f"{folder}/{name}: not listed in {folder}/CMakeLists.txt")
    return faults


def calls_outside(src, call, allowed, fault):
    """Each line outside the files `allowed` (paths relative to `src`) whose code (not a comment)
    matches `call`, as "path:line: fault: line"."""
    faults = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            if not name.endswith((".cpp", ".hpp", ".inc", ".h")) or rel in allowed:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    if call.search(line.split("//", 1)[0]):
                        faults.append(f"{rel}:{n}: {fault}: {line.strip()}")
    return faults


FIELD_CALL = re.compile(r"\bImGui::InputText(?:WithHint|Multiline|Ex)?\s*\(")


def hand_drawn_fields(src):
    return calls_outside(src, FIELD_CALL, {os.path.join("ui", "text_field.cpp")}, "a text field drawn without text_field")


TEXT_DRAW = re.compile(r"(\bAddText\s*\(|\bImGui::(Text|TextUnformatted|TextWrapped|TextColored|TextDisabled|LabelText|"
                       r"BulletText|BeginCombo|Combo|SetTooltip|MenuItem|BeginMenu|TreeNode|TreeNodeEx|CollapsingHeader|"
                       r"TableSetupColumn|TableHeader|BeginTabItem)\s*\()")
# The files that draw text: each takes a DisplayText, or draws a text as it stands through
# DisplayText::plain (the editor, the input method's composition, the search excerpts).
TEXT_DRAWERS = {os.path.join("ui", name) for name in (
    "widgets.cpp", "markdown_view.cpp", "text_editor.cpp", "ime.cpp", "settings_parts.cpp", "settings.cpp",
    "results.cpp", "assistant_panel.cpp", "dialog_bodies.cpp")}


def hand_drawn_texts(src):
    return calls_outside(src, TEXT_DRAW, TEXT_DRAWERS, "text drawn outside the files that draw a DisplayText")


def self_test():
    with tempfile.TemporaryDirectory() as d:
        def write(rel, text):
            os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
            with open(os.path.join(d, rel), "w") as f:
                f.write(text)
        for folder in ("text", "platform", "storage", "state", "ui", "app"):
            os.makedirs(os.path.join(d, folder), exist_ok=True)
        write("app/frame.cpp", '#include "ui/grid.hpp"\n#include "imgui.h"\n')
        write("ui/grid.cpp", '#include "state/state.hpp"\n#include "storage/notes.hpp"\n#include "imgui.h"\n')
        if check(d):
            return ["a tree whose includes all point down was refused: " + "; ".join(check(d))]
        write("ui/bad.cpp", '#include "app/frame.hpp"\n')
        write("storage/bad.cpp", '#include "state/state.hpp"\n#include <imgui.h>\n')
        write("text/bad.hpp", '#include "platform/files.hpp"\n')
        found = check(d)
        if len(found) != 4:
            return ["expected four wrong includes, found: " + "; ".join(found)]
        write("ui/CMakeLists.txt", "add_library(pn_ui STATIC grid.cpp)\n")
        if unlisted(d) != ["ui/bad.cpp: not listed in ui/CMakeLists.txt"]:
            return ["an unlisted source was not reported: " + "; ".join(unlisted(d))]
        write("ui/text_field.cpp", "bool f() { return ImGui::InputTextEx(id, nullptr, b, n, s, 0); }\n")
        write("ui/settings.cpp", "// ImGui::InputText( named in a comment only\ntext_field(id, text);\n")
        if hand_drawn_fields(d):
            return ["fields drawn through text_field were refused: " + "; ".join(hand_drawn_fields(d))]
        write("ui/fields.cpp", 'ImGui::InputText("##a", buf, 4);\nImGui::InputTextWithHint ("##b", h, buf, 4);\n'
                               'ImGui::InputTextMultiline("##c", buf, 4);\n')
        if len(hand_drawn_fields(d)) != 3:
            return ["expected three fields drawn by hand, found: " + "; ".join(hand_drawn_fields(d))]
        write("ui/widgets.cpp", "list->AddText(f.font, f.size, pos, col, text.data(), end);\n")
        write("ui/grid.cpp", "// dl->AddText( in a comment only\nplain_label(shown, 12.0f, col);\n")
        if hand_drawn_texts(d):
            return ["texts drawn through the display files were refused: " + "; ".join(hand_drawn_texts(d))]
        write("ui/card.cpp", 'dl->AddText(font, 12.0f, p, col, note.title.c_str());\nImGui::TextUnformatted(note.body.c_str());\n')
        if len(hand_drawn_texts(d)) != 2:
            return ["expected two texts drawn by hand, found: " + "; ".join(hand_drawn_texts(d))]
    return []


def main():
    if sys.argv[1:] == ["--self-test"]:
        wrong = self_test()
    elif len(sys.argv) == 2:
        wrong = check(sys.argv[1]) + unlisted(sys.argv[1]) + hand_drawn_fields(sys.argv[1]) + hand_drawn_texts(sys.argv[1])
    else:
        print(__doc__)
        return 2
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
