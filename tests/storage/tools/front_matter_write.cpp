// Front matter written by the program's own writer, for front_matter_written.py to read with a
// YAML reader. Reads one JSON request from standard input and prints one JSON answer.
//
//   {"values": [...]}  For each text: a note with it as the title and as a tag (before the tag
//                      "x"), written as a new note's block. Answer: {"texts": [...]}.
//   {"jobs": [...]}    Each job {"path", and any of "title", "add_tag", "clear_tags", "color",
//                      "pinned", "body"} reads the note file, changes it as the header, the note's
//                      menu and the rename do (a change the program refuses for the note is not
//                      made; "body" is the text typed), saves it and reads it again. A job with
//                      "steps" (a list of such changes) makes them one after another on the
//                      note as read once, each saved, as the open note is. Answer:
//                      {"results": [{"title", "tags", "color", "pinned", "refused", "error",
//                      "title_again", "tags_again", "color_again", "pinned_again", "steps":
//                      [{"refused", "error", "file"}...]}...]}.
//   {"edits": [...]}   The same changes on note texts in memory ({"text", and the change}): each
//                      read, changed, stamped as a save stamps it and written by the checked
//                      writer. Answer: {"edited": [{"title", "tags", "refused", "saved" (the
//                      text written, or null when the writer refused the change)}...]}.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/notes.hpp"

namespace {

// Whether `change` asks for something the program refuses for the note before it saves.
bool refused_before_saving(const NoteMeta& meta, const nlohmann::json& change) {
    const bool tags = change.contains("add_tag") || change.contains("clear_tags");
    return (tags && !note_tags_settable(meta)) ||
           ((change.contains("color") || change.contains("pinned") || change.contains("title")) && !note_meta_settable(meta));
}

// Makes `change` on the note and saves it; the answer's "refused" and "error".
void change_and_save(Note& note, const nlohmann::json& change, nlohmann::json& out) {
    if (refused_before_saving(note.meta, change)) {
        out["refused"] = true;
        return;
    }
    if (change.contains("title")) note.meta.title = change["title"].get<std::string>();
    if (change.contains("add_tag")) note.meta.tags.push_back(change["add_tag"].get<std::string>());
    if (change.contains("clear_tags")) note.meta.tags.clear();
    if (change.contains("color")) note.meta.color = note_color_from_name(change["color"].get<std::string>());
    if (change.contains("pinned")) note.meta.pinned = change["pinned"].get<bool>();
    const std::string body = change.contains("body") ? change["body"].get<std::string>() : note.body;
    if (Status saved = save_note(note, body); !saved) {
        out["error"] = saved.error();
        out["refused"] = front_matter_refusal(saved.error());
    }
}

nlohmann::json run_job(const nlohmann::json& job) {
    nlohmann::json out;
    const std::filesystem::path path = job.at("path").get<std::string>();
    Result<Note> note = read_note(path.parent_path(), path);
    if (!note) {
        out["error"] = note.error();
        return out;
    }
    out["title"] = note->meta.title.value_or("");
    out["tags"] = note->meta.tags;
    out["color"] = std::string(note_color_name(note->meta.color));
    out["pinned"] = note->meta.pinned;
    out["body"] = note->body;
    if (job.contains("steps")) {
        out["steps"] = nlohmann::json::array();
        for (const auto& step : job["steps"]) {
            nlohmann::json done;
            change_and_save(*note, step, done);
            std::ifstream file(path, std::ios::binary);
            done["file"] = std::string(std::istreambuf_iterator<char>(file), {});
            done["tags"] = note->meta.tags;
            out["steps"].push_back(done);
        }
    } else {
        change_and_save(*note, job, out);
        if (out.contains("refused") || out.contains("error")) return out;
    }
    Result<Note> again = read_note(path.parent_path(), path);
    if (!again) {
        out["error"] = again.error();
        return out;
    }
    out["title_again"] = again->meta.title.value_or("");
    out["tags_again"] = again->meta.tags;
    out["color_again"] = std::string(note_color_name(again->meta.color));
    out["pinned_again"] = again->meta.pinned;
    out["body_again"] = again->body;
    return out;
}

nlohmann::json run_edit(const nlohmann::json& edit) {
    nlohmann::json out;
    std::string_view text = edit.at("text").get_ref<const std::string&>();
    const bool bom = text.starts_with(UTF8_BYTE_ORDER_MARK);
    if (bom) text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    FrontMatterSplit note = split_front_matter(text);
    note.meta.byte_order_mark = bom;
    out["title"] = note.meta.title.value_or("");
    out["tags"] = note.meta.tags;
    const bool tags = edit.contains("add_tag") || edit.contains("clear_tags");
    if ((tags && !note_tags_settable(note.meta)) ||
        ((edit.contains("color") || edit.contains("pinned")) && !note_meta_settable(note.meta))) {
        out["refused"] = true;
        out["saved"] = nullptr;
        return out;
    }
    NoteMeta& meta = note.meta;
    if (edit.contains("title")) meta.title = edit["title"].get<std::string>();
    if (edit.contains("add_tag")) meta.tags.push_back(edit["add_tag"].get<std::string>());
    if (edit.contains("clear_tags")) meta.tags.clear();
    if (edit.contains("color")) meta.color = note_color_from_name(edit["color"].get<std::string>());
    if (edit.contains("pinned")) meta.pinned = edit["pinned"].get<bool>();
    meta.updated = "2030-01-02 03:04:05";
    if (!meta.created) meta.created = "2030-01-02 03:04:05";
    std::string written;
    const bool saved = static_cast<bool>(write_front_matter_to(written, meta, note.body));
    out["refused"] = !saved;
    out["saved"] = saved ? nlohmann::json(written) : nlohmann::json(nullptr);
    return out;
}

}  // namespace

int main() {
    const std::string input(std::istreambuf_iterator<char>(std::cin), {});
    const nlohmann::json request = nlohmann::json::parse(input);
    nlohmann::json answer;
    if (request.contains("values")) {
        answer["texts"] = nlohmann::json::array();
        for (const auto& value : request["values"]) {
            NoteMeta meta;
            meta.title = value.get<std::string>();
            meta.tags = {value.get<std::string>(), "x"};
            answer["texts"].push_back(write_front_matter(meta, "body\n"));
        }
    }
    if (request.contains("edits")) {
        answer["edited"] = nlohmann::json::array();
        for (const auto& edit : request["edits"]) answer["edited"].push_back(run_edit(edit));
    }
    if (request.contains("jobs")) {
        answer["results"] = nlohmann::json::array();
        for (const auto& job : request["jobs"]) answer["results"].push_back(run_job(job));
    }
    std::cout << answer.dump() << "\n";
    return 0;
}
