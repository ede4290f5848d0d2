// libFuzzer target over what clients control: request targets and headers, JSON bodies through
// the cloud database rules, multipart uploads, cloud paths and check values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cloud/db_access.hpp"
#include "cloud/document_store.hpp"
#include "cloud/file_storage.hpp"
#include "cloud/multipart.hpp"
#include "http/check_value.hpp"
#include "http/json_input.hpp"
#include "http/message.hpp"
#include "storage/sqlite/connection.hpp"

using namespace tamsa;

namespace {

storage::connection& database() {
    static storage::connection db{":memory:"};
    static bool seeded = [] {
        cloud::create_user_documents(db, "uidA", {{"name", "A"}});
        cloud::document_store docs{db};
        docs.add(cloud::user_record, "uidA", {{"name", "x"}});
        docs.add(cloud::user_record, "uidB", {{"name", "y"}});
        return true;
    }();
    (void)seeded;
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

    switch (selector % 5) {
        case 0: {
            auto req = http::request::make("GET", std::string{in}, {}, {{"Authorization", std::string{in}}, {"Host", std::string{in}}});
            (void)req.query_params();
            (void)req.bearer_token();
            (void)req.base_url();
            break;
        }
        case 1: {
            auto body = http::parse_client_json(in);
            if (!body) break;
            auto& db = database();
            cloud::document_store docs{db};
            cloud::db_limits limits;
            limits.max_document_bytes = 4096;
            // Run as a user inside a transaction that is rolled back, so each input starts alike.
            storage::connection::transaction tx{db};
            auto caller = (selector & 0x10) ? std::optional<std::string>{} : std::optional<std::string>{"uidB"};
            auto res = cloud::handle_db_request(docs, caller, *body, limits);
            (void)nlohmann::json::parse(res.body);  // every reply is JSON
            // The rules must never let uidB touch uidA's documents.
            for (auto& d : docs.list_by_uid(cloud::user_record, "uidA"))
                if (d["name"] != "x") __builtin_trap();
            break;
        }
        case 2: {
            auto boundary = cloud::multipart_boundary(in.substr(0, std::min<std::size_t>(in.size(), 90)));
            auto parts = cloud::parse_multipart(in, "XyZ");
            (void)boundary;
            if (parts)
                for (auto& p : *parts)
                    if (p.data.data() < in.data() || p.data.data() + p.data.size() > in.data() + in.size()) __builtin_trap();
            break;
        }
        case 3: {
            auto p = cloud::confine_cloud_path(in, "uidA");
            // Accepted paths stay in the user's folder: no segment may be "." or ".." (or hidden).
            if (p && (!p->starts_with("AI-Plus/uidA/") || p->find("/.") != std::string::npos)) __builtin_trap();
            break;
        }
        case 4: {
            http::check::clock_window w{1'765'760'000'000, 300'000};
            (void)http::check::verify_scf_vx("k", in, in, w);
            (void)http::check::verify_request_idx("k", "417", in, in, w);
            (void)http::check::verify_token_pair("k", in, in, w);
            break;
        }
    }
    return 0;
}
