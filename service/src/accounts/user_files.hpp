#pragma once
// Deleting a user's own uploaded pictures (A_User-set "img").
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsa {
struct app_context;
}

namespace tamsa::accounts {

// Deletes those of `urls` that name files the user `uid` uploaded; others are left alone.
// Returns how many were deleted.
std::size_t delete_user_files(app_context& ctx, std::string_view uid, const std::vector<std::string>& urls);

}  // namespace tamsa::accounts
