#pragma once
// Service settings: defaults, then the JSON file named by TAMSA_CONFIG, then environment
// variables. Secrets have no built-in value outside dev mode.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamsa::config {

struct model_entry {
    std::string val;   // model id sent by the page
    std::string name;  // shown name
    std::string icon;
    bool bol = true;   // selectable
    std::string upstream_model;  // id at the upstream; `val` when empty
};

struct upstream_settings {
    std::string url;  // OpenAI-compatible base, e.g. http://127.0.0.1:8080/v1
    std::string key;
    bool configured() const { return !url.empty(); }
};

struct smtp_settings {
    std::string host;
    int port = 587;
    std::string user;
    std::string password;
    std::string from;
    bool tls = true;  // STARTTLS / implicit TLS by port
};

struct search_settings {
    std::string provider;  // empty: no search provider
    std::string url;       // SearxNG-compatible base address (GET <url>/search?format=json); empty: none
    std::string key;
};

struct wechat_settings {
    std::string app_id;
    std::string app_secret;
    std::string qr_url;     // QR sign-in page
    std::string token_url;  // code → access token endpoint
    std::string userinfo_url;
};

// The size of one cloud document (its JSON text), unless the settings say otherwise.
inline constexpr std::size_t default_max_document_bytes = 2 * 1024 * 1024;

struct settings {
    std::string listen_host = "127.0.0.1";
    std::uint16_t listen_port = 8787;
    std::string data_dir = "data";
    bool dev = false;
    std::vector<std::string> origins{"tamsa://localhost", "http://localhost:3010", "http://127.0.0.1:3010"};
    std::string client_key;
    std::string page_key;
    std::string dist_dir = "dist";
    std::string service_data_dir = TAMSA_SOURCE_DATA_DIR;  // data shipped with the service (service/data)
    std::string public_url;  // overrides the request's own base URL in links the service hands out
    std::string share_url;   // where shared answers open (id appended); empty: <base URL>/s/
    std::int64_t check_window_ms = 300'000;

    upstream_settings upstream;
    std::vector<model_entry> models;
    smtp_settings smtp;
    search_settings search;
    wechat_settings wechat;
    // Addresses or CIDR ranges the page reader may reach despite its address rules (tests serve
    // pages on loopback); empty by default.
    std::vector<std::string> fetch_allow;

    std::int64_t token_lifetime_ms = 7LL * 24 * 3600 * 1000;
    std::size_t max_upload_bytes = 20 * 1024 * 1024;
    std::size_t max_document_bytes = default_max_document_bytes;
    std::size_t max_connections = 1024;
    // Event loops, each on a thread of its own; 0: one per core but one (one on two cores).
    std::size_t threads = 0;
    std::size_t max_body_memory_bytes = 256 * 1024 * 1024;

    // The whole merged settings file, for keys a subsystem reads that are not listed above.
    nlohmann::json raw = nlohmann::json::object();

    // A postgresql:// URL: several instances share that database (and then a data_dir on a
    // shared mount, for the uploaded files). Empty: SQLite at database_path().
    std::string database_url;

    std::string database_path() const;  // <data_dir>/tamsa.db
    std::string database_location() const;  // database_url, else database_path()
    std::string files_dir() const;      // <data_dir>/files
};

struct settings_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* dev_client_key = "tamsa-dev-client-key";
inline constexpr const char* dev_page_key = "417";

// Reads the file (if `config_path` is set) and the environment through `getenv`.
// Throws settings_error with a message fit for the operator.
using env_lookup = std::optional<std::string> (*)(const char* name);
settings load(env_lookup getenv);
settings load_from(const nlohmann::json& file, env_lookup getenv);
std::optional<std::string> process_env(const char* name);

// "host:port" → parts; throws settings_error.
std::pair<std::string, std::uint16_t> parse_listen(const std::string& text);

}  // namespace tamsa::config
