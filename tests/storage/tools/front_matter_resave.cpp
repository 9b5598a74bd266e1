// Reads each note file given, saves it once as the program's automatic save does (same body),
// and reads it again. Prints one JSON object per file: the tags of the first and of the second
// reading, and any error. Used by front_matter_yaml.py to compare the files with a YAML reader.
// With "--add-tag TAG" first, the save adds TAG to the note's tags as the header does.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/notes.hpp"

int main(int argc, char** argv) {
    int status = 0;
    int first = 1;
    std::string add_tag;
    if (argc > 2 && std::string(argv[1]) == "--add-tag") {
        add_tag = argv[2];
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        nlohmann::json out;
        out["path"] = path.string();
        Result<Note> note = read_note(path.parent_path(), path);
        if (!note) {
            out["error"] = note.error();
            status = 1;
        } else {
            out["tags"] = note->meta.tags;
            const std::string body = note->body;
            if (!add_tag.empty() && !note_tags_settable(note->meta)) {
                // As the header refuses it: the file stays as it is.
                out["refused"] = true;
                std::cout << out.dump() << "\n";
                continue;
            }
            if (!add_tag.empty()) note->meta.tags.push_back(add_tag);
            if (Status saved = save_note(*note, body); !saved) {
                out["error"] = saved.error();
                status = 1;
            } else if (Result<Note> again = read_note(path.parent_path(), path); !again) {
                out["error"] = again.error();
                status = 1;
            } else {
                out["tags_again"] = again->meta.tags;
                out["body_again"] = again->body;
            }
        }
        std::cout << out.dump() << "\n";
    }
    return status;
}
