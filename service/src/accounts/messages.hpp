#pragma once
// Words of the account replies that the account object and the account functions share, as the
// page's dialogs show them.
#include <string_view>

namespace tamsa::accounts::messages {

inline constexpr std::string_view bad_email = "邮箱格式错误";
inline constexpr std::string_view bad_password = "密码须包含字母和数字，长度6-16位";
inline constexpr std::string_view bad_code = "验证码错误或已失效";
inline constexpr std::string_view signed_out = "登录已失效，请重新登录";
inline constexpr std::string_view email_unknown = "该邮箱未注册";

}  // namespace tamsa::accounts::messages
