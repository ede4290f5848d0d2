#pragma once
// The page's view of the cloud database: one request body in, one reply out, with the access
// rules decided from the caller's uid alone (never from what the body claims):
//  - a user reads and changes only documents whose uid is theirs;
//  - add fills uid itself; a where on another uid, or data setting uid, is refused;
//  - User-Info and Record_Plus are read-only; User-APP is created with the account;
//  - a guest reads nothing and changes nothing.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "config/settings.hpp"
#include "http/message.hpp"

namespace tamsa::cloud {

class document_store;

struct db_limits {
    std::size_t max_document_bytes = config::default_max_document_bytes;
    std::size_t max_batch = 500;  // documents in one add
};

http::response handle_db_request(document_store& docs, const std::optional<std::string>& caller,
                                 const nlohmann::json& body, const db_limits& limits);

}  // namespace tamsa::cloud
