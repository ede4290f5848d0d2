#include "chat/record_store.hpp"

#include "storage/migrations.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/json_text.hpp"

namespace tamsa::chat {

TAMSA_MIGRATION(chat_records, 1,
                "CREATE TABLE chat_record ("
                " id TEXT PRIMARY KEY,"
                " uid TEXT NOT NULL DEFAULT '',"
                " question TEXT NOT NULL,"
                " answer TEXT NOT NULL,"
                " reasoning TEXT NOT NULL DEFAULT '',"
                " user_data TEXT NOT NULL DEFAULT '{}',"
                " app_data TEXT NOT NULL DEFAULT '{}',"
                " app_load_html INTEGER NOT NULL DEFAULT 0,"
                " created_ms INTEGER NOT NULL"
                ");"
                "CREATE INDEX chat_record_uid ON chat_record(uid);")

namespace {

nlohmann::json pick_strings(const nlohmann::json& from, std::initializer_list<const char*> keys) {
    nlohmann::json out = nlohmann::json::object();
    if (!from.is_object()) return out;
    for (const char* k : keys) {
        auto it = from.find(k);
        if (it != from.end() && it->is_string()) out[k] = *it;
    }
    return out;
}

nlohmann::json parse_object(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace

nlohmann::json public_user_data(const nlohmann::json& user_data) { return pick_strings(user_data, {"emoji"}); }

nlohmann::json public_app_data(const nlohmann::json& app_data) {
    return pick_strings(app_data, {"id", "name", "emoji", "img"});
}

bool record_store::put(const chat_record& r) {
    return m_db.exec(
               "INSERT INTO chat_record (id, uid, question, answer, reasoning, user_data, app_data,"
               " app_load_html, created_ms) VALUES (:id, :uid, :question, :answer, :reasoning,"
               " :user_data, :app_data, :html, :created) ON CONFLICT(id) DO NOTHING",
               {{":id", r.id},
                {":uid", r.uid},
                {":question", r.question},
                {":answer", r.answer},
                {":reasoning", r.reasoning},
                {":user_data", util::json_text(public_user_data(r.user_data))},
                {":app_data", util::json_text(public_app_data(r.app_data))},
                {":html", std::int64_t{r.app_load_html}},
                {":created", r.created_ms}}) > 0;
}

std::optional<chat_record> record_store::get(std::string_view id) {
    std::optional<chat_record> out;
    m_db.query(
        "SELECT id, uid, question, answer, reasoning, user_data, app_data, app_load_html, created_ms"
        " FROM chat_record WHERE id = :id",
        {{":id", std::string(id)}}, [&](const storage::row& row) {
            chat_record r;
            r.id = row.text(0);
            r.uid = row.text(1);
            r.question = row.text(2);
            r.answer = row.text(3);
            r.reasoning = row.text(4);
            r.user_data = parse_object(row.text(5));
            r.app_data = parse_object(row.text(6));
            r.app_load_html = row.int64(7) != 0;
            r.created_ms = row.int64(8);
            out = std::move(r);
        });
    return out;
}

nlohmann::json to_share_json(const chat_record& r) {
    return {{"id", r.id},
            {"question", r.question},
            {"answer", r.answer},
            {"reasoning", r.reasoning},
            {"userData", public_user_data(r.user_data)},
            {"appData", public_app_data(r.app_data)},
            {"appLoadHtml", r.app_load_html}};
}

}  // namespace tamsa::chat
