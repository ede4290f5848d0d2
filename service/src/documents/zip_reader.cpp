/*
 * Opens a zip archive from a memory buffer with libzip and reads named members whole. Uncompressed
 * bytes are counted against a per-member cap and a per-reader cap.
 */
#include "documents/zip_reader.hpp"

#include <zip.h>

namespace tamsa::documents {

struct zip_reader::archive {
    zip_t* zip = nullptr;
    // zip_discard closes the archive without writing anything back.
    ~archive() {
        if (zip) zip_discard(zip);
    }
};

zip_reader::zip_reader(std::string_view bytes) : m_zip(std::make_unique<archive>()) {
    zip_error_t error;
    zip_error_init(&error);
    // freep 0 means libzip never frees the buffer, which is why bytes must outlive the reader.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        m_zip->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        // When the open fails, the source still belongs to the caller and is freed here.
        if (!m_zip->zip) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!m_zip->zip) throw unreadable("not a zip archive");
}

zip_reader::~zip_reader() = default;

std::optional<std::string> zip_reader::read(const std::string& name) {
    zip_int64_t index = zip_name_locate(m_zip->zip, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file{zip_fopen_index(m_zip->zip, index, 0), zip_fclose};
    if (!file) throw unreadable("member cannot be opened");
    std::string out;
    char buf[65536];
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
        if (n < 0) throw unreadable("member is damaged");
        if (n == 0) break;
        // m_read runs across every read on this reader, so members read together count toward
        // k_total_limit.
        m_read += static_cast<std::size_t>(n);
        if (out.size() + n > k_member_limit || m_read > k_total_limit) throw unreadable("member too large");
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace tamsa::documents
