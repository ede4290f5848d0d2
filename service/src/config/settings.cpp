/*
 * Builds the service settings in layers. Built-in defaults come first, then keys from the JSON
 * file named by TAMSA_CONFIG, then environment variables, which win. The listen address is parsed
 * only once all layers are applied. The development keys are filled in next, and the checks run
 * last, so an invalid result throws settings_error instead of returning.
 */
#include "config/settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/text.hpp"

namespace tamsa::config {

namespace {

// A missing or null key leaves the default; a value of the wrong type throws, naming the key.
template <class T>
void read(const nlohmann::json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    try {
        out = it->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw settings_error(std::string{"setting \""} + key + "\" has the wrong type");
    }
}

// " a, ,b " gives {"a", "b"}: items are trimmed, and empty ones are dropped.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (auto trimmed = util::trim(item); !trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

// Absent, the default table stays. Present, it replaces that table wholesale, and each entry must
// have a val; name falls back to val.
void read_models(const nlohmann::json& j, std::vector<model_entry>& out) {
    auto it = j.find("models");
    if (it == j.end()) return;
    if (!it->is_array()) throw settings_error("setting \"models\" must be an array");
    out.clear();
    for (auto& m : *it) {
        if (!m.is_object()) throw settings_error("each entry of \"models\" must be an object");
        model_entry e;
        read(m, "val", e.val);
        read(m, "name", e.name);
        read(m, "icon", e.icon);
        read(m, "bol", e.bol);
        read(m, "upstream_model", e.upstream_model);
        if (e.val.empty()) throw settings_error("each entry of \"models\" needs a \"val\"");
        if (e.name.empty()) e.name = e.val;
        out.push_back(std::move(e));
    }
}

}  // namespace

std::pair<std::string, std::uint16_t> parse_listen(const std::string& text) {
    // The last colon splits host from port, so "[::1]:8787" gives host "::1" and port 8787.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw settings_error("TAMSA_LISTEN must be host:port, got \"" + text + "\"");
    std::string host = text.substr(0, colon);
    // Brackets are removed only around a non-empty host; "[]" stays as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port_text = text.substr(colon + 1);
    char* end = nullptr;
    long port = std::strtol(port_text.c_str(), &end, 10);
    // Trailing text such as "80x" is refused; port 0 is accepted.
    if (*end != '\0' || port < 0 || port > 65535)
        throw settings_error("TAMSA_LISTEN has a bad port: \"" + port_text + "\"");
    return {host, static_cast<std::uint16_t>(port)};
}

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string{v};
}

settings load_from(const nlohmann::json& file, env_lookup getenv) {
    if (!file.is_object()) throw settings_error("the settings file must hold a JSON object");
    settings s;
    // The whole file is kept so subsystems can read keys this loader doesn't know.
    s.raw = file;

    std::string listen;
    read(file, "listen", listen);
    read(file, "data_dir", s.data_dir);
    read(file, "database_url", s.database_url);
    read(file, "dev", s.dev);
    read(file, "origins", s.origins);
    read(file, "client_key", s.client_key);
    read(file, "page_key", s.page_key);
    read(file, "dist_dir", s.dist_dir);
    read(file, "public_url", s.public_url);
    read(file, "share_url", s.share_url);
    read(file, "service_data_dir", s.service_data_dir);
    read(file, "check_window_ms", s.check_window_ms);
    read(file, "token_lifetime_ms", s.token_lifetime_ms);
    read(file, "max_upload_bytes", s.max_upload_bytes);
    read(file, "max_document_bytes", s.max_document_bytes);
    read(file, "max_connections", s.max_connections);
    read(file, "threads", s.threads);
    read(file, "max_body_memory_bytes", s.max_body_memory_bytes);
    read(file, "fetch_allow", s.fetch_allow);
    read_models(file, s.models);
    // A section that is present but not an object is ignored, leaving its defaults.
    if (auto it = file.find("upstream"); it != file.end() && it->is_object()) {
        read(*it, "url", s.upstream.url);
        read(*it, "key", s.upstream.key);
    }
    if (auto it = file.find("smtp"); it != file.end() && it->is_object()) {
        read(*it, "host", s.smtp.host);
        read(*it, "port", s.smtp.port);
        read(*it, "user", s.smtp.user);
        read(*it, "password", s.smtp.password);
        read(*it, "from", s.smtp.from);
        read(*it, "tls", s.smtp.tls);
    }
    if (auto it = file.find("search"); it != file.end() && it->is_object()) {
        read(*it, "provider", s.search.provider);
        read(*it, "url", s.search.url);
        read(*it, "key", s.search.key);
    }
    if (auto it = file.find("wechat"); it != file.end() && it->is_object()) {
        read(*it, "app_id", s.wechat.app_id);
        read(*it, "app_secret", s.wechat.app_secret);
        read(*it, "qr_url", s.wechat.qr_url);
        read(*it, "token_url", s.wechat.token_url);
        read(*it, "userinfo_url", s.wechat.userinfo_url);
    }

    auto env = [&](const char* name, std::string& out) {
        // A variable set to an empty string still overrides, emptying the file's value.
        if (auto v = getenv(name)) out = *v;
    };
    env("TAMSA_LISTEN", listen);
    env("TAMSA_DATA_DIR", s.data_dir);
    env("TAMSA_DATABASE_URL", s.database_url);
    // Only "1" or "true" turn dev mode on; any other value turns it off, even when the file
    // enabled it.
    if (auto v = getenv("TAMSA_DEV")) s.dev = (*v == "1" || *v == "true");
    // A list from the environment replaces the file's list instead of adding to it.
    if (auto v = getenv("TAMSA_ORIGINS")) s.origins = split_list(*v);
    if (auto v = getenv("TAMSA_FETCH_ALLOW")) s.fetch_allow = split_list(*v);
    env("TAMSA_CLIENT_KEY", s.client_key);
    env("TAMSA_PAGE_KEY", s.page_key);
    env("TAMSA_DIST_DIR", s.dist_dir);
    env("TAMSA_PUBLIC_URL", s.public_url);
    env("TAMSA_SHARE_URL", s.share_url);
    env("TAMSA_SERVICE_DATA_DIR", s.service_data_dir);
    env("TAMSA_UPSTREAM_URL", s.upstream.url);
    env("TAMSA_UPSTREAM_KEY", s.upstream.key);
    env("TAMSA_SMTP_HOST", s.smtp.host);
    env("TAMSA_SMTP_USER", s.smtp.user);
    env("TAMSA_SMTP_PASSWORD", s.smtp.password);
    env("TAMSA_SMTP_FROM", s.smtp.from);
    // atoi yields 0 for text that isn't a number.
    if (auto v = getenv("TAMSA_SMTP_PORT")) s.smtp.port = std::atoi(v->c_str());
    // Non-numeric text gives 0, which the check below refuses for max_connections; for threads, 0
    // means one loop per core but one.
    if (auto v = getenv("TAMSA_MAX_CONNECTIONS")) s.max_connections = std::strtoull(v->c_str(), nullptr, 10);
    if (auto v = getenv("TAMSA_THREADS")) s.threads = std::strtoull(v->c_str(), nullptr, 10);
    env("TAMSA_SEARCH_PROVIDER", s.search.provider);
    env("TAMSA_SEARCH_URL", s.search.url);
    env("TAMSA_SEARCH_KEY", s.search.key);
    env("TAMSA_WECHAT_APP_ID", s.wechat.app_id);
    env("TAMSA_WECHAT_APP_SECRET", s.wechat.app_secret);
    env("TAMSA_WECHAT_QR_URL", s.wechat.qr_url);
    env("TAMSA_WECHAT_TOKEN_URL", s.wechat.token_url);
    env("TAMSA_WECHAT_USERINFO_URL", s.wechat.userinfo_url);

    // Parsed last, so TAMSA_LISTEN beats the file's "listen"; with neither set, the defaults
    // remain.
    if (!listen.empty()) std::tie(s.listen_host, s.listen_port) = parse_listen(listen);

    // Dev mode fills only empty keys, so keys that were set explicitly still apply.
    if (s.dev) {
        if (s.client_key.empty()) s.client_key = dev_client_key;
        if (s.page_key.empty()) s.page_key = dev_page_key;
    }
    if (s.client_key.empty())
        throw settings_error("no client key: set TAMSA_CLIENT_KEY (or \"client_key\" in the settings file), "
                             "or TAMSA_DEV=1 for development");
    if (s.page_key.empty()) throw settings_error("no page key: set TAMSA_PAGE_KEY (three digits)");
    if (!s.search.url.empty() && !s.search.url.starts_with("http://") && !s.search.url.starts_with("https://"))
        throw settings_error("TAMSA_SEARCH_URL (\"search.url\") must be the http(s) base address of a SearxNG-compatible engine");
    if (!s.database_url.empty() && !s.database_url.starts_with("postgresql://") && !s.database_url.starts_with("postgres://"))
        throw settings_error("TAMSA_DATABASE_URL (\"database_url\") must be a postgresql:// connection URL");
    // The limits are checked after the environment is applied, so values from any layer are held
    // to them.
    if (s.threads > 256) throw settings_error("threads (TAMSA_THREADS) must be at most 256; 0 means one per core but one");
    if (s.max_connections == 0) throw settings_error("max_connections (TAMSA_MAX_CONNECTIONS) must be at least 1");
    return s;
}

// With TAMSA_CONFIG unset or empty, only the defaults and the environment apply.
settings load(env_lookup getenv) {
    nlohmann::json file = nlohmann::json::object();
    if (auto path = getenv("TAMSA_CONFIG"); path && !path->empty()) {
        std::ifstream in(*path);
        if (!in) throw settings_error("cannot read the settings file \"" + *path + "\"");
        try {
            // Comments are accepted in the settings file.
            file = nlohmann::json::parse(in, nullptr, true, /*ignore_comments=*/true);
        } catch (const nlohmann::json::parse_error& e) {
            throw settings_error("the settings file \"" + *path + "\" is not valid JSON: " + e.what());
        }
    }
    return load_from(file, getenv);
}

// database_path and files_dir sit under data_dir. database_location prefers the database URL when
// one is set.
std::string settings::database_path() const { return (std::filesystem::path(data_dir) / "tamsa.db").string(); }
std::string settings::database_location() const { return database_url.empty() ? database_path() : database_url; }
std::string settings::files_dir() const { return (std::filesystem::path(data_dir) / "files").string(); }

}  // namespace tamsa::config
