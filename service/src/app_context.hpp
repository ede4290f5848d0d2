#pragma once
// What route modules get at start: settings, the database, tokens and the event loop.
#include <memory>

namespace boost::asio {
class io_context;
class thread_pool;
}

namespace tamsa {
namespace config {
struct settings;
struct model_catalog;
}
namespace storage {
class connection;
}
namespace sessions {
class token_store;
}

struct app_context {
    const config::settings& settings;
    storage::connection& db;  // used only on `database_thread` (or the loop thread without one)
    sessions::token_store& tokens;
    boost::asio::io_context& io;
    std::shared_ptr<config::model_catalog> models;  // see config::catalog_of
    boost::asio::thread_pool* database_thread = nullptr;  // one thread; see util/on_database.hpp
};

}  // namespace tamsa
