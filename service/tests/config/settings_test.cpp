/*
 * Tests load_from, which builds settings from a parsed settings file and an environment lookup
 * function. fake_env answers from g_env, so each test fills g_env with exactly the variables it
 * needs before calling load_from. Environment values win over the file and the file over defaults;
 * missing keys throw settings_error outside dev mode, and malformed values throw rather than
 * falling back to a default.
 */
#include <gtest/gtest.h>

#include "config/settings.hpp"

using namespace tamsa::config;

namespace {
// Shared by all tests; each one assigns it whole before use, so earlier tests leave nothing
// behind.
std::map<std::string, std::string> g_env;
// Names missing from g_env give nullopt, as an unset variable would.
std::optional<std::string> fake_env(const char* name) {
    auto it = g_env.find(name);
    if (it == g_env.end()) return std::nullopt;
    return it->second;
}
}  // namespace

TEST(settings, environment_overrides_file_and_defaults) {
    // TAMSA_ORIGINS is split on commas with surrounding spaces trimmed, and TAMSA_LISTEN is split
    // into host and port.
    g_env = {{"TAMSA_LISTEN", "0.0.0.0:9000"}, {"TAMSA_ORIGINS", "tamsa://localhost, http://a.test"},
             {"TAMSA_CLIENT_KEY", "env-key"}, {"TAMSA_PAGE_KEY", "123"}, {"TAMSA_UPSTREAM_URL", "http://127.0.0.1:1/v1"},
             {"TAMSA_SHARE_URL", "https://share.test/s/"}};
    nlohmann::json file = {{"client_key", "file-key"},
                           {"share_url", "https://file.test/s/"},
                           {"data_dir", "/var/lib/x"},
                           {"models", {{{"val", "m1"}, {"name", "Model One"}}}},
                           {"smtp", {{"host", "mail.test"}, {"port", 2525}}}};
    // data_dir, models and smtp, absent from the environment, come from the file; client_key and
    // share_url, set in both, come from the environment.
    auto s = load_from(file, &fake_env);
    EXPECT_EQ(s.listen_host, "0.0.0.0");
    EXPECT_EQ(s.listen_port, 9000);
    EXPECT_EQ(s.client_key, "env-key");
    EXPECT_EQ(s.page_key, "123");
    EXPECT_EQ(s.share_url, "https://share.test/s/");
    EXPECT_EQ(s.data_dir, "/var/lib/x");
    EXPECT_EQ(s.origins, (std::vector<std::string>{"tamsa://localhost", "http://a.test"}));
    ASSERT_EQ(s.models.size(), 1u);
    EXPECT_EQ(s.models[0].name, "Model One");
    EXPECT_EQ(s.smtp.port, 2525);
    // configured() is true here because TAMSA_UPSTREAM_URL supplied an upstream address.
    EXPECT_TRUE(s.upstream.configured());
    EXPECT_FALSE(s.dev);
}

TEST(settings, secrets_have_no_working_default_outside_dev_mode) {
    g_env = {};
    // With neither key set loading throws, and setting only the client key still throws.
    EXPECT_THROW(load_from(nlohmann::json::object(), &fake_env), settings_error);
    g_env = {{"TAMSA_CLIENT_KEY", "k"}};
    EXPECT_THROW(load_from(nlohmann::json::object(), &fake_env), settings_error) << "page key missing";

    g_env = {{"TAMSA_DEV", "1"}};
    auto dev = load_from(nlohmann::json::object(), &fake_env);
    EXPECT_TRUE(dev.dev);
    EXPECT_EQ(dev.client_key, dev_client_key);
    EXPECT_EQ(dev.page_key, dev_page_key);
    EXPECT_EQ(dev.listen_host, "127.0.0.1");
    EXPECT_EQ(dev.listen_port, 8787);
}

TEST(settings, malformed_values_are_reported_not_guessed) {
    g_env = {{"TAMSA_DEV", "1"}};
    // Listen must be host:port with a non-empty host and a numeric port, and a value such as 99999
    // is out of range.
    for (auto listen : {"8787", ":8787", "host:", "host:99999", "host:12ab"}) {
        g_env["TAMSA_LISTEN"] = listen;
        EXPECT_THROW(load_from(nlohmann::json::object(), &fake_env), settings_error) << listen;
    }
    g_env.erase("TAMSA_LISTEN");
    for (auto threads : {"-1", "100000"}) {  // -1 would wrap to a huge count of threads
        g_env["TAMSA_THREADS"] = threads;
        EXPECT_THROW(load_from(nlohmann::json::object(), &fake_env), settings_error) << threads;
    }
    g_env.erase("TAMSA_THREADS");
    // A string where dev expects a boolean, a model without val, and a file that is an array
    // instead of an object all throw.
    EXPECT_THROW(load_from(nlohmann::json{{"dev", "yes"}}, &fake_env), settings_error);
    EXPECT_THROW(load_from(nlohmann::json{{"models", {{{"name", "no id"}}}}}, &fake_env), settings_error);
    EXPECT_THROW(load_from(nlohmann::json::array(), &fake_env), settings_error);
}

TEST(settings, fetch_allow_list_is_empty_by_default_and_split_from_the_environment) {
    g_env = {{"TAMSA_DEV", "1"}};
    EXPECT_TRUE(load_from(nlohmann::json::object(), &fake_env).fetch_allow.empty());
    // The environment list is split on commas, trimmed, stripped of empty items, and replaces the
    // file's list entirely.
    g_env = {{"TAMSA_DEV", "1"}, {"TAMSA_FETCH_ALLOW", "127.0.0.1, 10.0.0.0/8,,::1"}};
    EXPECT_EQ(load_from({{"fetch_allow", {"192.168.0.1"}}}, &fake_env).fetch_allow,
              (std::vector<std::string>{"127.0.0.1", "10.0.0.0/8", "::1"}));
}

TEST(settings, the_search_engine_is_an_http_address_from_the_environment_or_the_file) {
    g_env = {{"TAMSA_DEV", "1"}};
    EXPECT_TRUE(load_from(nlohmann::json::object(), &fake_env).search.url.empty());
    EXPECT_EQ(load_from(nlohmann::json{{"search", {{"url", "https://search.test/"}}}}, &fake_env).search.url,
              "https://search.test/");
    g_env["TAMSA_SEARCH_URL"] = "http://127.0.0.1:8888";
    // The environment address wins over the one in the file.
    EXPECT_EQ(load_from(nlohmann::json{{"search", {{"url", "https://search.test/"}}}}, &fake_env).search.url,
              "http://127.0.0.1:8888");
    // The address must be an http or https URL; a bare host:port, file and ftp addresses all
    // throw.
    for (auto bad : {"127.0.0.1:8888", "file:///etc/passwd", "ftp://search.test"}) {
        g_env["TAMSA_SEARCH_URL"] = bad;
        EXPECT_THROW(load_from(nlohmann::json::object(), &fake_env), settings_error) << bad;
    }
}
