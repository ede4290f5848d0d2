// tamsa-service: settings → database → routes → listener; SIGTERM/SIGINT stop it gracefully.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app_context.hpp"
#include "config/settings.hpp"
#include "files/static_files.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "sessions/token_store.hpp"
#include "storage/error.hpp"
#include "storage/sqlite/connection.hpp"

int main() {
    using namespace tamsa;
    config::settings settings;
    try {
        settings = config::load(&config::process_env);
    } catch (const config::settings_error& e) {
        std::cerr << "tamsa-service: " << e.what() << "\n";
        return 2;
    }
    if (settings.dev)
        std::cerr << "tamsa-service: DEV MODE - development keys in use; never run this way in production\n";

    try {
        std::filesystem::create_directories(settings.data_dir);
        std::filesystem::create_directories(settings.files_dir());
        storage::connection db{settings.database_location()};
        // One event loop per core but one, each run by one thread; connections are spread over
        // them. The database thread keeps a core busy under load: a loop per core left loops,
        // clients and that thread waiting for each other (relay p99 4x worse on 2 cores).
        unsigned cores = std::thread::hardware_concurrency();
        std::size_t loop_count = settings.threads ? settings.threads : (cores > 2 ? cores - 1 : 1);
        std::vector<std::unique_ptr<boost::asio::io_context>> loops;
        std::vector<boost::asio::io_context*> loop_refs;
        for (std::size_t i = 0; i < loop_count; ++i) {
            loops.push_back(std::make_unique<boost::asio::io_context>(1));
            loop_refs.push_back(loops.back().get());
        }
        boost::asio::io_context& io = *loops.front();  // also runs the service's own timers
        sessions::token_store tokens{db, settings.token_lifetime_ms};
        tokens.purge_expired();  // expired rows only cost space; they never sign anyone in
        // The connection's one thread: database routes run there, never on the event loop.
        boost::asio::thread_pool database_thread{1};
        app_context ctx{settings, db, tokens, io};
        ctx.database_thread = &database_thread;

        http::router routes;
        routes.set_database_thread(&database_thread);
        routes.set_cors({settings.origins});
        http::install_route_modules(routes, ctx);
        files::install_static_files(routes, settings);

        http::server_options options;
        options.max_connections = settings.max_connections;
        options.max_body_memory = settings.max_body_memory_bytes;
        http::server server{loop_refs, routes, options};
        server.listen(settings.listen_host, settings.listen_port);

        boost::asio::signal_set signals{io, SIGINT, SIGTERM};
        signals.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec) return;
            std::cerr << "tamsa-service: stopping\n";
            // Other subsystems may hold timers; once the requests are done, end every loop.
            server.stop([&] {
                for (auto& l : loops) l->stop();
            });
        });

        // The other loops wait for connections instead of ending; whichever way this block is
        // left, they stop and their threads are joined.
        struct loop_threads {
            std::vector<std::unique_ptr<boost::asio::io_context>>& loops;
            std::vector<std::thread> threads;
            void join() {
                for (auto& l : loops) l->stop();
                for (auto& t : threads)
                    if (t.joinable()) t.join();
            }
            ~loop_threads() { join(); }
        } others{loops, {}};
        using work_guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
        std::vector<work_guard> idle_guards;
        for (auto& l : loops) idle_guards.push_back(boost::asio::make_work_guard(*l));
        for (std::size_t i = 1; i < loops.size(); ++i) others.threads.emplace_back([l = loops[i].get()] { l->run(); });

        std::cerr << "tamsa-service: listening on http://" << settings.listen_host << ":" << server.port() << "\n";
        io.run();
        others.join();
        database_thread.join();  // finishes queued writes (chat records) before the database closes
        std::cerr << "tamsa-service: stopped\n";
        return 0;
    } catch (const storage::error& e) {
        std::cerr << "tamsa-service: database: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tamsa-service: " << e.what() << "\n";
        return 1;
    }
}
