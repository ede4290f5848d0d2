/*
 * Stores cloud documents as JSON text in one table keyed by collection and id. The owner's uid
 * sits both in a column and inside the text, so ownership checks and per-owner lists are plain
 * queries. document_store wraps a storage::connection: add and put write whole documents, get and
 * list_by_uid parse them and add _id from the id column, and merge rewrites chosen top-level
 * fields inside a transaction. merge first tries merge_printed, a text splice that depends on
 * printed_fields, skip_value and skip_string reading the compact sorted form, and falls back to
 * merge_parsed. _id is never kept in the stored text.
 */
#include "cloud/document_store.hpp"

#include <map>

#include "storage/migrations.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/json_text.hpp"

namespace tamsa::cloud {

// seq gives the insertion order for list_by_uid. UNIQUE (collection, id) is what add's ON CONFLICT
// relies on. The index serves lookups by owner, ordered by seq.
TAMSA_MIGRATION(cloud_documents, 1,
                "CREATE TABLE cloud_document ("
                " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                " collection TEXT NOT NULL,"
                " id TEXT NOT NULL,"
                " uid TEXT NOT NULL,"
                " json TEXT NOT NULL,"
                " updated_ms INTEGER NOT NULL,"
                " UNIQUE (collection, id));"
                "CREATE INDEX cloud_document_owner ON cloud_document(collection, uid, seq);")

namespace {

nlohmann::json with_id(std::string_view id, const std::string& text) {
    // The default parse throws on text that is not JSON. The id column always overrides any _id.
    auto doc = nlohmann::json::parse(text);
    doc["_id"] = id;
    return doc;
}

// Index just past the JSON string that starts at `at` (a quote), or npos.
std::size_t skip_string(std::string_view s, std::size_t at) {
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        // A backslash skips the character after it, so an escaped quote does not end the string.
        // Example: for "ab" starting at 0 the result is 4. An unterminated string gives npos.
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return std::string_view::npos;
}

// Index of the ',', '}' or ']' that ends the value starting at `at`, or npos. The value itself
// is not checked: the text was printed by the service.
std::size_t skip_value(std::string_view s, std::size_t at) {
    // Strings are skipped whole, so brackets and commas inside them are not counted. Example: in
    // {"a":[1,2],"b":3}, starting at the '[' at index 5, the inner ',' is at depth 1, ']' returns
    // to depth 0, and the ',' at 10 is returned.
    int depth = 0;
    for (std::size_t i = at; i < s.size();) {
        char c = s[i];
        if (depth == 0 && i > at && (c == ',' || c == '}' || c == ']')) return i;
        if (c == '"') {
            i = skip_string(s, i);
            if (i == std::string_view::npos) return i;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (depth == 0) return std::string_view::npos;
            --depth;
        }
        ++i;
    }
    return std::string_view::npos;
}

// Top-level keys of a compact object with keys in ascending order, each with its value's text.
std::optional<std::map<std::string, std::string_view>> printed_fields(std::string_view s) {
    std::map<std::string, std::string_view> out;
    // "{}" gives an empty map. Any whitespace fails the quote or colon checks below, so only
    // compact text is taken.
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') return std::nullopt;
    std::size_t i = 1;
    if (s.size() == 2) return out;
    for (;;) {
        if (s[i] != '"') return std::nullopt;
        std::size_t key_end = skip_string(s, i);
        if (key_end == std::string_view::npos || key_end >= s.size() || s[key_end] != ':') return std::nullopt;
        std::string_view quoted = s.substr(i, key_end - i);
        // A key with an escape is decoded so it compares as its real text.
        std::string key = quoted.find('\\') == std::string_view::npos
                              ? std::string{quoted.substr(1, quoted.size() - 2)}
                              : nlohmann::json::parse(quoted).get<std::string>();
        // Keys must strictly increase as std::string compares them; this also rejects duplicates.
        // Anything else gives nullopt, and the caller falls back to parsing.
        if (!out.empty() && !(std::prev(out.end())->first < key)) return std::nullopt;
        std::size_t value_end = skip_value(s, key_end + 1);
        if (value_end == std::string_view::npos || value_end == key_end + 1) return std::nullopt;
        // The values are views into s, so the stored text must outlive the map.
        out.emplace_hint(out.end(), std::move(key), s.substr(key_end + 1, value_end - key_end - 1));
        // A value ending just before the final '}' closes the object; anything else must be
        // followed by a comma.
        if (value_end == s.size() - 1) return out;
        if (s[value_end] != ',') return std::nullopt;
        i = value_end + 1;
    }
}

}  // namespace

std::optional<std::string> merge_printed(std::string_view stored, const nlohmann::json& fields) {
    auto raw = printed_fields(stored);
    if (!raw) return std::nullopt;
    // Dropping _id here keeps it out of the rewritten text.
    raw->erase("_id");
    std::vector<std::string> printed;
    // Without the reserve, a reallocation could move short strings and leave the earlier views
    // dangling. At most fields.size() strings are added.
    printed.reserve(fields.size());  // `raw` points into these
    for (auto& [k, v] : fields.items()) {
        if (k == "_id" || k == "uid") continue;
        (*raw)[k] = printed.emplace_back(util::json_text(v));
    }
    std::string out = "{";
    // Keys are re-quoted and values spliced in verbatim. Example: {"a":1,"uid":"u"} with {"b":[2]}
    // gives {"a":1,"b":[2],"uid":"u"}.
    for (auto& [k, v] : *raw) {
        if (out.size() > 1) out += ',';
        out += util::json_text(k);
        out += ':';
        out += v;
    }
    out += '}';
    return out;
}

std::string merge_parsed(std::string_view stored, const nlohmann::json& fields) {
    // The whole document is parsed and printed again; this throws if the stored text is not JSON.
    auto doc = nlohmann::json::parse(stored);
    for (auto& [k, v] : fields.items())
        if (k != "_id" && k != "uid") doc[k] = v;
    doc.erase("_id");
    return util::json_text(doc);
}

std::string new_document_id() { return util::random_hex(12); }

std::string document_store::add(std::string_view collection, std::string_view uid, nlohmann::json doc) {
    // uid is overwritten so the text always agrees with the uid column.
    doc.erase("_id");
    doc["uid"] = uid;
    // 96 random bits collide practically never; try again rather than fail the write. Not as a
    // caught unique-key error: on PostgreSQL that would abort the caller's transaction.
    for (;;) {
        std::string id = new_document_id();
        // exec returns the rows affected, so 0 means the id was taken; DO NOTHING skipped the row
        // and the loop draws another id.
        if (m_db.exec("INSERT INTO cloud_document (collection, id, uid, json, updated_ms) "
                      "VALUES (:c, :id, :uid, :json, :now) ON CONFLICT (collection, id) DO NOTHING",
                      {{":c", std::string{collection}}, {":id", id}, {":uid", std::string{uid}},
                       {":json", util::json_text(doc)}, {":now", util::now_ms()}}) > 0)
            return id;
    }
}

void document_store::put(std::string_view collection, std::string_view id, std::string_view uid, nlohmann::json doc) {
    doc.erase("_id");
    doc["uid"] = uid;
    // This upsert replaces the whole text and the owner of an existing row.
    m_db.exec("INSERT INTO cloud_document (collection, id, uid, json, updated_ms) VALUES (:c, :id, :uid, :json, :now) "
              "ON CONFLICT (collection, id) DO UPDATE SET uid = excluded.uid, json = excluded.json, "
              "updated_ms = excluded.updated_ms",
              {{":c", std::string{collection}}, {":id", std::string{id}}, {":uid", std::string{uid}},
               {":json", util::json_text(doc)}, {":now", util::now_ms()}});
}

std::optional<nlohmann::json> document_store::get(std::string_view collection, std::string_view id) {
    // Ownership is not checked here; callers compare the document's uid themselves.
    auto text = m_db.query_text("SELECT json FROM cloud_document WHERE collection = :c AND id = :id",
                                {{":c", std::string{collection}}, {":id", std::string{id}}});
    if (!text) return std::nullopt;
    return with_id(id, *text);
}

std::optional<std::string> document_store::owner(std::string_view collection, std::string_view id) {
    return m_db.query_text("SELECT uid FROM cloud_document WHERE collection = :c AND id = :id",
                           {{":c", std::string{collection}}, {":id", std::string{id}}});
}

merge_outcome document_store::merge(std::string_view collection, std::string_view id, const nlohmann::json& fields,
                                    std::optional<std::string_view> owner, std::size_t max_bytes) {
    storage::connection::transaction tx{m_db};
    // Two instances merging different fields of one document must both keep theirs: on
    // PostgreSQL the row is locked as it is read (BEGIN IMMEDIATE does that for SQLite).
    std::optional<std::string> stored, stored_owner;
    m_db.query(m_db.sql_dialect() == storage::dialect::postgres
                   ? "SELECT json, uid FROM cloud_document WHERE collection = :c AND id = :id FOR UPDATE"
                   : "SELECT json, uid FROM cloud_document WHERE collection = :c AND id = :id",
               {{":c", std::string{collection}}, {":id", std::string{id}}}, [&](const storage::row& r) {
                   stored = r.text(0);
                   stored_owner = r.text(1);
               });
    // The uid column is the document's `uid`: both are written together and a merge keeps it.
    if (!stored || (owner && stored_owner != *owner)) return merge_outcome::missing;
    // Most updates replace a conversation's fields: set them in the stored text rather than
    // parse and print the whole document again on the database thread.
    auto text = merge_printed(*stored, fields);
    if (!text) text = merge_parsed(*stored, fields);
    // The limit applies to the merged text, uid included, so a small update can still be refused
    // when the stored document is near the limit.
    if (text->size() > max_bytes) return merge_outcome::too_large;
    m_db.exec("UPDATE cloud_document SET json = :json, updated_ms = :now WHERE collection = :c AND id = :id",
              {{":json", std::move(*text)}, {":now", util::now_ms()}, {":c", std::string{collection}},
               {":id", std::string{id}}});
    tx.commit();
    return merge_outcome::merged;
}

std::vector<nlohmann::json> document_store::list_by_uid(std::string_view collection, std::string_view uid) {
    std::vector<nlohmann::json> out;
    // seq order is add order; put on an existing id keeps that row's place.
    m_db.query("SELECT id, json FROM cloud_document WHERE collection = :c AND uid = :uid ORDER BY seq",
               {{":c", std::string{collection}}, {":uid", std::string{uid}}},
               [&](const storage::row& r) { out.push_back(with_id(r.text(0), r.text(1))); });
    return out;
}

bool document_store::remove(std::string_view collection, std::string_view id) {
    // true only when a row was actually deleted.
    return m_db.exec("DELETE FROM cloud_document WHERE collection = :c AND id = :id",
                     {{":c", std::string{collection}}, {":id", std::string{id}}}) > 0;
}

std::int64_t document_store::remove_by_uid(std::string_view collection, std::string_view uid) {
    // Returns the number of rows deleted, 0 when the uid had none.
    return m_db.exec("DELETE FROM cloud_document WHERE collection = :c AND uid = :uid",
                     {{":c", std::string{collection}}, {":uid", std::string{uid}}});
}

// Running it again for the same uid keeps the existing documents, so a repeated call resets
// nothing.
void create_user_documents(storage::connection& db, std::string_view uid, const nlohmann::json& info) {
    document_store docs{db};
    storage::connection::transaction tx{db};
    if (!docs.owner(user_info, uid)) {
        // A non-object info becomes an empty object, and register_date is filled in only when info
        // lacks it.
        nlohmann::json doc = info.is_object() ? info : nlohmann::json::object();
        if (!doc.contains("register_date")) doc["register_date"] = util::now_ms();
        docs.put(user_info, uid, uid, std::move(doc));
    }
    if (!docs.owner(user_app, uid)) docs.put(user_app, uid, uid, nlohmann::json::object());
    // Both documents are committed together, so a user never gets one without the other through
    // this call.
    tx.commit();
}

}  // namespace tamsa::cloud
