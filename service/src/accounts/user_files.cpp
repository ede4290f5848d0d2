#include "accounts/user_files.hpp"

#include <filesystem>

#include "app_context.hpp"
#include "cloud/file_storage.hpp"
#include "pictures/variants.hpp"

namespace tamsa::accounts {

std::size_t delete_user_files(app_context& ctx, std::string_view uid, const std::vector<std::string>& urls) {
    std::size_t deleted = 0;
    for (const auto& url : urls) {
        // Only addresses inside the caller's own upload folder resolve; anything else is skipped.
        auto path = cloud::stored_file_for_url(ctx.settings, uid, url);
        std::error_code ec;
        if (path && std::filesystem::is_regular_file(*path, ec) && std::filesystem::remove(*path, ec)) {
            pictures::drop_variants(ctx.settings, *path);
            ++deleted;
        }
    }
    return deleted;
}

}  // namespace tamsa::accounts
