#pragma once
// Cloud documents: JSON objects in named collections, each owned by one uid. This layer knows
// nothing of callers; the page's access rules live in db_access.hpp.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamsa::storage {
class connection;
}

namespace tamsa::cloud {

inline constexpr std::string_view user_record = "User-Record";
inline constexpr std::string_view user_app = "User-APP";
inline constexpr std::string_view user_info = "User-Info";
inline constexpr std::string_view record_plus = "Record_Plus";

// 24 lower-case hexadecimal characters from the system's random source.
std::string new_document_id();

// How a merge into a stored document went.
enum class merge_outcome {
    merged,
    missing,    // no such document, or (when an owner was named) one of another owner
    too_large,  // the merged document would pass the size limit; nothing was changed
};

class document_store {
public:
    explicit document_store(storage::connection& db) : m_db(db) {}

    // New document with a fresh id; `doc` gets `uid`. Returns the id.
    std::string add(std::string_view collection, std::string_view uid, nlohmann::json doc);
    // Creates or replaces the document with this id.
    void put(std::string_view collection, std::string_view id, std::string_view uid, nlohmann::json doc);
    // The document with `_id` set, or nothing.
    std::optional<nlohmann::json> get(std::string_view collection, std::string_view id);
    std::optional<std::string> owner(std::string_view collection, std::string_view id);
    // Replaces the given top-level fields (never `_id` or `uid`). With `owner` set, another
    // owner's document counts as missing; the merged document may not pass `max_bytes` (its
    // JSON text, `uid` included).
    merge_outcome merge(std::string_view collection, std::string_view id, const nlohmann::json& fields,
                        std::optional<std::string_view> owner = std::nullopt,
                        std::size_t max_bytes = std::numeric_limits<std::size_t>::max());
    // The uid's documents in the order they were added.
    std::vector<nlohmann::json> list_by_uid(std::string_view collection, std::string_view uid);
    bool remove(std::string_view collection, std::string_view id);
    storage::connection& db() { return m_db; }
    std::int64_t remove_by_uid(std::string_view collection, std::string_view uid);

private:
    storage::connection& m_db;
};

// A stored document's text with the top-level `fields` set (never `_id` or `uid`), printed as
// util::json_text prints the merged document. `merge_printed` works on the text (no document is
// built), so only text in the form json_text writes (compact, keys in ascending order) is
// taken; anything else gives nothing, and the caller uses `merge_parsed`.
std::optional<std::string> merge_printed(std::string_view stored, const nlohmann::json& fields);
std::string merge_parsed(std::string_view stored, const nlohmann::json& fields);

// Called by account registration: `User-Info` (id = uid, `info` plus `uid` and
// `register_date` when absent) and `User-APP` (id = uid, just `uid`). Existing documents are kept.
void create_user_documents(storage::connection& db, std::string_view uid, const nlohmann::json& info);

}  // namespace tamsa::cloud
