/*
 * Carries out one cloud-database request from the page. handle_db_request checks the collection
 * and action, then hands off to do_get, do_add, do_update or do_remove; each applies the caller's
 * uid before it touches document_store. Reads fetch the caller's documents and filter them in
 * memory with caller_where, matches and project, not in SQL. Writes pass document_refusal first,
 * so a body that is not an object or that sets uid never reaches storage. Refusals come back as
 * http::json_error replies.
 */
#include "cloud/db_access.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cloud/document_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/json_text.hpp"

namespace tamsa::cloud {

namespace {

using nlohmann::json;

// Any other name is refused as invalid-collection before the action is looked at.
bool known_collection(std::string_view c) {
    return c == user_record || c == user_app || c == user_info || c == record_plus;
}

// Only update uses this; add and remove are narrower still and accept User-Record alone.
bool page_may_write(std::string_view c) { return c == user_record || c == user_app; }

// Ids are ours (24 hex) or a uid (User-Info, User-APP); anything else cannot name a document.
http::checked<std::string> doc_id(const json& body) {
    // Every caller checks contains("doc") first, so the key is present. An empty id or one over
    // 128 characters is refused.
    const auto& d = body.at("doc");
    if (!d.is_string() || d.get_ref<const std::string&>().empty() || d.get_ref<const std::string&>().size() > 128)
        return http::json_error(400, "invalid-param", "doc 必须是文档 id");
    return d.get<std::string>();
}

// The where object narrowed to the caller: uid must be absent or theirs, and is dropped; other
// members are equality conditions on top-level fields.
http::checked<json> caller_where(const json& body, const std::string& uid) {
    // This is a copy, so erasing uid below leaves the request body untouched.
    json w = body.at("where");
    if (!w.is_object()) return http::json_error(400, "invalid-param", "where 必须是对象");
    // The comparison is JSON equality, so a uid given as a number never equals the caller's string
    // and is refused. Example: where {"uid":"u1","title":"x"} from caller u1 becomes
    // {"title":"x"}.
    if (auto it = w.find("uid"); it != w.end() && *it != json(uid))
        return http::json_error(403, "permission-denied", "无权访问其他用户的数据");
    w.erase("uid");
    return w;
}

// A field missing from the document fails the match. Values must be equal as whole JSON values, so
// a nested object has to match exactly. An empty where matches every document.
bool matches(const json& doc, const json& where) {
    for (auto& [k, v] : where.items()) {
        auto it = doc.find(k);
        if (it == doc.end() || *it != v) return false;
    }
    return true;
}

// A missing, non-object or empty field returns the document unchanged.
json project(json doc, const json& field) {
    if (!field.is_object() || field.empty()) return doc;
    // Inclusive mode applies when any entry is true or a nonzero number: only keys listed on are
    // kept. Otherwise keys listed off are dropped. Example: {"title":1} on
    // {"_id":"a","title":"t","body":"b"} gives {"_id":"a","title":"t"}.
    bool inclusive = std::any_of(field.begin(), field.end(), [](const json& v) {
        return (v.is_boolean() && v.get<bool>()) || (v.is_number() && v != 0);
    });
    auto wanted = [&](const std::string& k) {
        auto it = field.find(k);
        bool listed_on = it != field.end() && ((it->is_boolean() && it->get<bool>()) || (it->is_number() && *it != 0));
        bool listed_off = it != field.end() && !listed_on;
        // _id is kept in both modes unless it is listed off itself.
        if (k == "_id") return !listed_off;
        return inclusive ? listed_on : !listed_off;
    };
    json out = json::object();
    for (auto& [k, v] : doc.items())
        if (wanted(k)) out[k] = v;
    return out;
}

http::response too_large() { return http::json_error(413, "document-too-large", "文档过大"); }

// A document the page sends to be stored; nullopt when it may be.
// `merged`: the size is checked on the merged document instead, which holds all of `doc`, so
// an update serializes its data only once.
std::optional<http::response> document_refusal(const json& doc, const db_limits& limits, bool merged = false) {
    // The checks run in order, giving 400 for a non-object, then 403 for uid, then 413 for size.
    // merged=true skips only the size check.
    if (!doc.is_object()) return http::json_error(400, "invalid-param", "文档必须是对象");
    if (doc.contains("uid")) return http::json_error(403, "permission-denied", "uid 由服务填写");
    if (!merged && util::json_text(doc).size() > limits.max_document_bytes) return too_large();
    return std::nullopt;
}

http::response do_get(document_store& docs, const std::string& collection, const std::optional<std::string>& caller,
                      const json& body) {
    json data = json::array();
    // A guest reads nothing: the page takes an empty profile read as an expired sign-in.
    if (!caller) return http::result_reply({{"data", data}});
    const json field = body.value("field", json::object());
    if (!field.is_object()) return http::json_error(400, "invalid-param", "field 必须是对象");
    http::checked<json> where = json::object();
    // Without where, the empty object matches every document.
    if (body.contains("where")) where = caller_where(body, *caller);
    if (!where) return where.refusal();

    std::vector<json> found;
    if (body.contains("doc")) {
        auto id = doc_id(body);
        if (!id) return id.refusal();
        auto doc = docs.get(collection, *id);
        // A document owned by another uid is dropped silently, so the reply is the same as for a
        // missing id.
        if (doc && doc->value("uid", "") == *caller) found.push_back(std::move(*doc));
    } else {
        // All the caller's documents in this collection come back in the order they were added,
        // then are filtered here.
        found = docs.list_by_uid(collection, *caller);
    }
    for (auto& d : found)
        if (matches(d, *where)) data.push_back(project(std::move(d), field));
    return http::result_reply({{"data", std::move(data)}});
}

http::response do_add(document_store& docs, const std::string& collection, const std::string& uid, const json& body,
                      const db_limits& limits) {
    // User-APP exists from registration on, with the uid as its id; the page only updates it.
    if (collection != user_record) return http::json_error(403, "permission-denied", "该集合不允许添加");
    const json& data = body.at("data");
    if (data.is_array()) {
        // A count of 0 or over max_batch is refused. Every document is checked before any insert,
        // and all inserts share one transaction, so a refused item writes nothing.
        if (data.empty() || data.size() > limits.max_batch)
            return http::json_error(400, "invalid-param", "一次添加的文档数不合适");
        for (auto& d : data)
            if (auto refusal = document_refusal(d, limits)) return *refusal;
        json ids = json::array();
        storage::connection::transaction tx{docs.db()};
        for (auto& d : data) ids.push_back(docs.add(collection, uid, d));
        tx.commit();
        return http::result_reply({{"ids", ids}, {"inserted", ids.size()}});
    }
    if (auto refusal = document_refusal(data, limits)) return *refusal;
    return http::result_reply({{"id", docs.add(collection, uid, data)}});
}

http::response do_update(document_store& docs, const std::string& collection, const std::string& uid,
                         const json& body, const db_limits& limits) {
    if (!page_may_write(collection)) return http::json_error(403, "permission-denied", "该集合只读");
    if (!body.contains("doc")) return http::json_error(400, "invalid-param", "update 需要 doc");
    auto id = doc_id(body);
    if (!id) return id.refusal();
    const json& data = body.at("data");
    // document_store::merge checks the size instead, on the merged text, uid included.
    if (auto refusal = document_refusal(data, limits, /*merged=*/true)) return *refusal;
    // A missing and a foreign document look the same to the caller.
    switch (docs.merge(collection, *id, data, uid, limits.max_document_bytes)) {
        case merge_outcome::merged: break;
        case merge_outcome::missing: return http::json_error(404, "not-found", "文档不存在");
        case merge_outcome::too_large: return too_large();
    }
    return http::result_reply({{"updated", 1}});
}

http::response do_remove(document_store& docs, const std::string& collection, const std::string& uid,
                         const json& body) {
    if (collection != user_record) return http::json_error(403, "permission-denied", "该集合不允许删除");
    if (body.contains("doc")) {
        auto id = doc_id(body);
        if (!id) return id.refusal();
        // owner gives nullopt for a missing id, which never equals uid, so missing and foreign
        // both give 404.
        if (docs.owner(collection, *id) != uid) return http::json_error(404, "not-found", "文档不存在");
        docs.remove(collection, *id);
        return http::result_reply({{"deleted", 1}});
    }
    if (!body.contains("where")) return http::json_error(400, "invalid-param", "remove 需要 doc 或 where");
    auto where = caller_where(body, uid);
    if (!where) return where.refusal();
    // A where that was empty, or held only the caller's uid, deletes all their documents in one
    // statement.
    if (where->empty()) return http::result_reply({{"deleted", docs.remove_by_uid(collection, uid)}});
    std::int64_t n = 0;
    for (auto& d : docs.list_by_uid(collection, uid))
        if (matches(d, *where)) n += docs.remove(collection, d["_id"].get<std::string>()) ? 1 : 0;
    return http::result_reply({{"deleted", n}});
}

}  // namespace

http::response handle_db_request(document_store& docs, const std::optional<std::string>& caller,
                                 const nlohmann::json& body, const db_limits& limits) {
    if (!body.is_object()) return http::json_error(400, "invalid-param", "请求体必须是对象");
    auto c = body.find("collection");
    auto a = body.find("action");
    if (c == body.end() || !c->is_string()) return http::json_error(400, "invalid-param", "缺少 collection");
    if (a == body.end() || !a->is_string()) return http::json_error(400, "invalid-param", "缺少 action");
    const std::string collection = c->get<std::string>();
    const std::string action = a->get<std::string>();
    if (!known_collection(collection)) return http::json_error(400, "invalid-collection", "集合不存在");
    if (action != "get" && action != "add" && action != "update" && action != "remove")
        return http::json_error(400, "invalid-action", "不支持的操作");
    // get is dispatched before the login check because a guest gets an empty read. Collection and
    // action are still validated first, even for guests.
    if (action == "get") return do_get(docs, collection, caller, body);
    if (!caller) return http::json_error(401, "unauthorized", "请先登录");
    // Checking data here lets do_add and do_update call at("data") without looking again.
    if ((action == "add" || action == "update") && !body.contains("data"))
        return http::json_error(400, "invalid-param", "缺少 data");
    if (action == "add") return do_add(docs, collection, *caller, body, limits);
    if (action == "update") return do_update(docs, collection, *caller, body, limits);
    return do_remove(docs, collection, *caller, body);
}

}  // namespace tamsa::cloud
