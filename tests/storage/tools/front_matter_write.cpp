// Front matter written by the program's own writer, for front_matter_written.py to read with a
// YAML reader. Reads one JSON request from standard input and prints one JSON answer.
//
//   {"values": [...]}  For each text: a note with it as the title and as a tag (before the tag
//                      "x"), written as a new note's block. Answer: {"texts": [...]}.
//   {"jobs": [...]}    Each job {"path", and any of "title", "add_tag", "clear_tags", "color",
//                      "pinned"} reads the note file, changes it as the header and the note's
//                      menu do (a change the program refuses for the note is not made), saves it
//                      and reads it again. Answer: {"results": [{"title", "tags", "refused",
//                      "error", "title_again", "tags_again"}...]}.
//   {"edits": [...]}   The same changes on note texts in memory ({"text", and the change}): each
//                      read, changed, stamped as a save stamps it and written by the checked
//                      writer. Answer: {"edited": [{"title", "tags", "refused", "saved" (the
//                      text written, or null when the writer refused the change)}...]}.
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/notes.hpp"

namespace {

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
    out["body"] = note->body;
    const bool tags = job.contains("add_tag") || job.contains("clear_tags");
    if ((tags && !note_tags_settable(note->meta)) ||
        ((job.contains("color") || job.contains("pinned")) && !note_meta_settable(note->meta))) {
        out["refused"] = true;
        return out;
    }
    if (job.contains("title")) note->meta.title = job["title"].get<std::string>();
    if (job.contains("add_tag")) note->meta.tags.push_back(job["add_tag"].get<std::string>());
    if (job.contains("clear_tags")) note->meta.tags.clear();
    if (job.contains("color")) note->meta.color = note_color_from_name(job["color"].get<std::string>());
    if (job.contains("pinned")) note->meta.pinned = job["pinned"].get<bool>();
    const std::string body = note->body;
    if (Status saved = save_note(*note, body); !saved) {
        out["error"] = saved.error();
        return out;
    }
    Result<Note> again = read_note(path.parent_path(), path);
    if (!again) {
        out["error"] = again.error();
        return out;
    }
    out["title_again"] = again->meta.title.value_or("");
    out["tags_again"] = again->meta.tags;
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
