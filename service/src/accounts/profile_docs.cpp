// The account's profile lives in the cloud database, where the page reads it (User-Info is
// read-only to the page; only these account functions change it).
#include "accounts/account_service.hpp"
#include "app_context.hpp"
#include "cloud/document_store.hpp"

namespace tamsa::accounts {

void create_profile(account_service& s, const account& a, bool wx) {
    cloud::create_user_documents(s.ctx.db, a.uid,
                                 {{"name", a.nickname}, {"email", a.email}, {"wx", wx}, {"register_date", a.register_ms}});
}

std::optional<nlohmann::json> read_profile(account_service& s, std::string_view uid) {
    return cloud::document_store{s.ctx.db}.get(cloud::user_info, uid);
}

void update_profile(account_service& s, std::string_view uid, const nlohmann::json& fields) {
    cloud::document_store docs{s.ctx.db};
    if (docs.merge(cloud::user_info, uid, fields) == cloud::merge_outcome::missing) {
        // An account from before profiles were kept: start its profile with these fields.
        cloud::create_user_documents(s.ctx.db, uid, fields);
    }
}

}  // namespace tamsa::accounts
