#pragma once
// The remote configuration document (/vexo.json): endpoints under the service's own address,
// the offered models (config/model_catalog.hpp) and the guide questions shipped in service/data.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamsa::config {

struct settings;
struct model_catalog;

inline constexpr const char* offline_model_id = "offline";
inline constexpr const char* offline_model_name = "离线演示模型";

nlohmann::json model_list(const settings& s, const model_catalog& c);
// Guide questions from <service_data_dir>/guide_questions.json; an empty list when unreadable.
nlohmann::json load_guide_questions(const std::string& service_data_dir);
// Where a shared answer opens: the id is appended to it (ends with "/").
std::string share_base(const settings& s, std::string_view base_url);
nlohmann::json remote_config(const settings& s, const model_catalog& c, std::string_view base_url,
                             const nlohmann::json& guides);

}  // namespace tamsa::config
