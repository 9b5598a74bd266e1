// Reads each note file given, saves it once as the program's automatic save does (same body),
// and reads it again. Prints one JSON object per file: the tags of the first and of the second
// reading, and any error. Used by front_matter_yaml.py to compare the files with a YAML reader.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "storage/notes.hpp"

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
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
