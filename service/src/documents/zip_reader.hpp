#pragma once
// Members of a zip archive held in memory (docx, xlsx), read with a cap on the uncompressed
// bytes so that a zip bomb ends in a refusal, not in exhausted memory.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsa::documents {

// A document that cannot be read: damaged, encrypted or past a size cap.
struct unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class zip_reader {
public:
    static constexpr std::size_t k_member_limit = 32 * 1024 * 1024;
    static constexpr std::size_t k_total_limit = 64 * 1024 * 1024;

    // Throws unreadable when `bytes` is not a zip archive. `bytes` must outlive the reader.
    explicit zip_reader(std::string_view bytes);
    ~zip_reader();
    zip_reader(const zip_reader&) = delete;
    zip_reader& operator=(const zip_reader&) = delete;

    // The member's bytes; nothing when there is no such member. Throws unreadable when it
    // cannot be read (encrypted, damaged) or would pass a cap.
    std::optional<std::string> read(const std::string& name);

private:
    struct archive;
    std::unique_ptr<archive> m_zip;
    std::size_t m_read = 0;
};

}  // namespace tamsa::documents
