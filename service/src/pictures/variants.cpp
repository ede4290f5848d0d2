/*
 * Serves processed variants of stored pictures and keeps each result on disk under
 * data_dir/picture-variants, mirroring the file's place under the files directory. variant_reply
 * parses the query, takes one of the shared job slots, runs make_variant on picture_threads, and
 * maps the outcome to a reply. make_variant reads the original, tries the cached file named by the
 * operations and the original's size and mtime, and otherwise renders and stores the result.
 * drop_variants removes every variant of one stored name.
 */
#include "pictures/variants.hpp"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cloud/file_storage.hpp"
#include "config/settings.hpp"
#include "files/static_files.hpp"
#include "pictures/oss_process.hpp"
#include "pictures/picture_work.hpp"
#include "util/offload.hpp"

namespace tamsa::pictures {

namespace fs = std::filesystem;

namespace {

// Jobs waiting or running at once; past it a request is told to come back (503) rather than
// queue behind minutes of work.
constexpr int k_max_jobs = 16;
// The largest original read; uploads are smaller than this by the upload limit.
constexpr std::uintmax_t k_max_original_bytes = 64 * 1024 * 1024;

std::atomic<int> g_jobs{0};

struct job_slot {
    // The counter is raised before the test, and every slot lowers it on destruction, so refused
    // slots keep the count balanced. With 16 jobs running, a 17th raises it to 17, is refused, and
    // brings it back to 16.
    job_slot() : taken(++g_jobs <= k_max_jobs) {}
    ~job_slot() { --g_jobs; }
    job_slot(const job_slot&) = delete;
    job_slot& operator=(const job_slot&) = delete;
    bool taken;
};

fs::path variant_dir(const config::settings& s, std::string_view stored_name) {
    while (stored_name.starts_with('/')) stored_name.remove_prefix(1);
    return fs::path(s.data_dir) / "picture-variants" / fs::path(stored_name);
}

// The variants of a file resolved under the files directory; empty (nothing kept) otherwise.
fs::path variant_dir_of_file(const config::settings& s, const std::string& file) {
    std::error_code ec;
    fs::path base = fs::weakly_canonical(s.files_dir(), ec);
    if (ec) return {};
    // With files_dir at /srv/files, /srv/files/a/b.png gives a/b.png and the directory
    // picture-variants/a/b.png. A path outside that directory starts with ".." and gets no cache.
    fs::path rel = fs::path(file).lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return {};
    return variant_dir(s, rel.string());
}

std::optional<std::string> read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // An unreadable file is treated as a cache miss.
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// made carries bytes to send, original means the file is served unchanged, and refused carries a
// status and a reason.
struct variant {
    enum class kind { made, original, refused } what = kind::refused;
    std::string bytes;
    std::string content_type;
    int status = 200;
    std::string error;
};

variant refusal(int status, std::string why) {
    variant v;
    v.status = status;
    v.error = std::move(why);
    return v;
}

// Runs on a picture thread.
variant make_variant(const config::settings& s, const std::string& file, const picture_ops& asked) {
    // The size and time stamp of the bytes actually read name the variant, so an original
    // replaced meanwhile cannot leave its old picture under its new stamp.
    std::ifstream in(file, std::ios::binary);
    struct stat st {};
    // The stream is opened before stat. The bytes read and the stamp therefore come from the same
    // file, unless it is rewritten in place.
    if (!in || ::stat(file.c_str(), &st) != 0) return refusal(404, "文件不存在");
    if (static_cast<std::uintmax_t>(st.st_size) > k_max_original_bytes) return refusal(413, "图片过大");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    // A file that shrank after stat gives a short read, which is answered as missing.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return refusal(404, "文件不存在");

    const picture_type type = sniff_picture(bytes);
    // Bytes that are not a known picture are served as they are instead of being refused.
    if (type == picture_type::unknown) {
        variant v;
        v.what = variant::kind::original;
        return v;
    }
    picture_ops ops = asked;
    // Resolving keep first lets keep and the explicit natural format share one cached file.
    if (ops.format == picture_format::keep) ops.format = natural_format(type);
    // A size of 5120 with mtime 1000 s and 5 ns gives "5120-1000.5", so the cached name is, for
    // example, "jpg-w300.5120-1000.5.jpg".
    const std::string stamp = std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
                              std::to_string(st.st_mtim.tv_nsec);
    const fs::path dir = variant_dir_of_file(s, file);
    const fs::path cached = dir.empty() ? fs::path{} : dir / (ops.key() + "." + stamp + std::string(extension_of(ops.format)));

    variant v;
    v.what = variant::kind::made;
    if (auto hit = cached.empty() ? std::nullopt : read_whole(cached)) {
        v.bytes = std::move(*hit);
        v.content_type = content_type_of(ops.format);
        return v;
    }
    rendered r = render_picture(bytes, ops);
    // An empty result means refused: 413 for too many pixels, and 422 for anything else.
    if (r.bytes.empty()) return refusal(r.too_many_pixels ? 413 : 422, r.error);
    try {
        if (!cached.empty()) cloud::write_file_atomically(cached.string(), r.bytes);
    } catch (const std::exception& e) {
        // Served all the same; the next request makes it again.
        std::cerr << "tamsa-service: keeping a picture variant failed: " << e.what() << "\n";
    }
    v.bytes = std::move(r.bytes);
    v.content_type = std::move(r.content_type);
    return v;
}

}  // namespace

boost::asio::thread_pool& picture_threads() {
    // A function-local static holds two threads, shared by every caller.
    static boost::asio::thread_pool pool{2};
    return pool;
}

boost::asio::awaitable<http::response> variant_reply(const config::settings& s, std::string file,
                                                     std::string process) {
    auto parsed = parse_oss_process(process);
    if (!parsed.ops) co_return http::json_error(400, "invalid-param", parsed.error);
    // The slot is taken only after parsing, so a malformed query never holds one. The slot lives
    // across the co_await, so it covers the whole job.
    job_slot slot;
    if (!slot.taken) co_return http::json_error(503, "busy", "图片处理繁忙，请稍后再试");
    const picture_ops ops = *parsed.ops;
    // The lambda captures the coroutine's own locals and parameters, which remain in its frame
    // while it waits in co_await.
    auto job = [&] { return make_variant(s, file, ops); };
    variant v = co_await util::offload(picture_threads(), job);
    switch (v.what) {
        case variant::kind::made: co_return http::text_reply(std::move(v.bytes), std::move(v.content_type));
        case variant::kind::original: {
            // The file may have gone since it was read, so a missing response becomes a 404.
            auto res = files::file_response(file);
            if (!res) co_return http::json_error(404, "not-found", "文件不存在");
            co_return std::move(*res);
        }
        case variant::kind::refused: break;
    }
    // Only 404 maps to not-found; 413 and 422 map to invalid-image.
    co_return http::json_error(v.status, v.status == 404 ? "not-found" : "invalid-image", v.error);
}

void drop_variants(const config::settings& s, std::string_view stored_name) {
    std::error_code ec;
    // Errors are ignored, so a name with no variants is not an error.
    fs::remove_all(variant_dir(s, stored_name), ec);
}

}  // namespace tamsa::pictures
