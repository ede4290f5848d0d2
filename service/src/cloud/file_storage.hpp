#pragma once
// Uploaded files: <data_dir>/files/AI-Plus/<uid>/<name>, served at <base>/files/AI-Plus/<uid>/<name>.
#include <optional>
#include <string>
#include <string_view>

namespace tamsa::config {
struct settings;
}

namespace tamsa::cloud {

// The storage path below the files directory ("AI-Plus/<uid>/<rest>") for a cloud path the
// caller asked for; nothing when the path is outside "/AI-Plus/<uid>/" or has unsafe segments.
std::optional<std::string> confine_cloud_path(std::string_view cloud_path, std::string_view uid);

// The stored file a fileID address names, when it names one under the user's folder; used
// by account functions that delete a user's pictures.
std::optional<std::string> stored_file_for_url(const config::settings& s, std::string_view uid, std::string_view url);

// Writes atomically (temp file + rename), so a reader never sees half a picture.
void write_file_atomically(const std::string& path, std::string_view data);

}  // namespace tamsa::cloud
