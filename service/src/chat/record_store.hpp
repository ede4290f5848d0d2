#pragma once
// Question and answer kept under their message id, for the shared-record page.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tamsa::storage {
class connection;
}

namespace tamsa::chat {

struct chat_record {
    std::string id;
    std::string uid;  // empty for a guest
    std::string question;
    std::string answer;
    std::string reasoning;
    nlohmann::json user_data = nlohmann::json::object();  // only what the shared page shows
    nlohmann::json app_data = nlohmann::json::object();
    bool app_load_html = false;
    std::int64_t created_ms = 0;
};

class record_store {
public:
    explicit record_store(storage::connection& db) : m_db(db) {}

    // Keeps the record unless one with that id exists already: an id is never taken over.
    // Returns whether it was stored.
    bool put(const chat_record& r);
    std::optional<chat_record> get(std::string_view id);

private:
    storage::connection& m_db;
};

// The element of the shared-record reply's `data`.
nlohmann::json to_share_json(const chat_record& r);

// The parts of the asker's and the app's data a public page may show.
nlohmann::json public_user_data(const nlohmann::json& user_data);
nlohmann::json public_app_data(const nlohmann::json& app_data);

}  // namespace tamsa::chat
