#pragma once
// The build step that turns the production directory into C++ source holding the asset table.
#include <filesystem>
#include <string>
#include <vector>

namespace tamsa::embed {

struct source_file {
    std::string key;    // "/" + path relative to the root, forward slashes
    std::string bytes;  // uncompressed contents
};

// Every regular file under root, sorted by key. Throws std::runtime_error on read errors.
std::vector<source_file> collect_files(const std::filesystem::path& root);

std::string brotli_compress(const std::string& bytes, int quality);

// "'sha256-<base64>'", the form a content-security policy takes a script digest in.
std::string csp_sha256(const std::string& bytes);

// The bytes as a C++ narrow string literal body (without the surrounding quotes broken into
// adjacent literals of moderate line length).
std::string cxx_string_literal(const std::string& bytes);

struct generate_options {
    std::string qualified_function = "tamsa::generated::embedded_assets";
    int quality = 11;
};

// C++ source defining `const tamsa::asset_table& <qualified_function>()`.
// Throws std::runtime_error when no perfect hash can be built (duplicate keys).
std::string generate_source(const std::vector<source_file>& files, const generate_options& options);

} // namespace tamsa::embed
