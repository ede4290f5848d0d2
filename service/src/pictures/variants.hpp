#pragma once
// Processed pictures for `/files/…?x-oss-process=…`, made on the picture threads and kept on
// disk under <data_dir>/picture-variants/<stored name>/, named by the operations and by the
// original's size and modification time, so a replaced original never shows an old variant.
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"

namespace boost::asio {
class thread_pool;
}
namespace tamsa::config {
struct settings;
}

namespace tamsa::pictures {

// The threads picture work runs on (decoding is CPU-bound and may take a while).
boost::asio::thread_pool& picture_threads();

// The reply to a picture query on `file`, a file resolved under the files directory. Query
// errors are 400 with a JSON message;
// pictures over the pixel limit 413; unreadable ones 422; a file that is not a picture this
// service decodes (an icon, say) is served as it is.
boost::asio::awaitable<http::response> variant_reply(const config::settings& s, std::string file,
                                                     std::string process);

// Forgets every variant of a stored file, named below the files directory ("AI-Plus/<uid>/<name>"):
// it was replaced or removed.
void drop_variants(const config::settings& s, std::string_view stored_name);

}  // namespace tamsa::pictures
