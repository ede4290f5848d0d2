// A real window under the test display: the shell started as a separate process (the probe,
// which is the executable's start sequence plus a script driver) and watched from outside.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A child process whose standard output is read line by line.
class child {
public:
    // Starts argv[0] through the PATH search with its standard output on a pipe whose read end the
    // parent keeps. env entries are added to the environment the child inherits, overriding
    // same-named variables.
    child(std::vector<std::string> argv, std::vector<std::string> env = {}) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        m_pid = fork();
        // In the child, fd 1 is pointed at the pipe's write end and both original descriptors are
        // closed, so only fd 1 holds the pipe. If exec fails, _exit(127) ends the child without
        // running the parent's destructors or flushing its copied stdio buffers.
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            for (auto& e : env) putenv(e.data());
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        // The parent closes its write end so that read sees end of file once every process holding
        // the write end has closed it.
        close(out[1]);
        m_fd = out[0];
    }
    // False once the process has exited (it is then reaped).
    bool running() {
        // WNOHANG returns 0 while the child runs. Any other answer counts as gone and clears
        // m_pid, so the destructor neither kills nor waits again.
        if (m_pid <= 0) return false;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
        m_pid = -1;
        return false;
    }
    // A child still running is killed with SIGKILL and reaped, so no zombie remains. This is how
    // probes started with --stay and the test's service end.
    ~child() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0) close(m_fd);
    }

    // The rest of the first line starting with prefix; empty on timeout or end of output.
    std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            for (std::size_t i = m_seen; i < m_lines.size(); ++i)
                if (m_lines[i].rfind(prefix, 0) == 0) {
                    m_seen = i + 1;
                    return m_lines[i].substr(prefix.size());
                }
            m_seen = m_lines.size();
            // The time left is recomputed each round. nullopt comes back once it runs out, or when
            // read_some gets no data because the pipe closed or failed.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !read_some(left)) return std::nullopt;
        }
    }

    // Exit status, or -1 when it did not exit in time.
    int wait_exit(std::chrono::milliseconds timeout = 30s) {
        // Each round also drains the pipe for up to 50 ms, so a child blocked writing to a full
        // pipe can still exit.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // After the exit, output is read until 100 ms pass with nothing new, so lines()
                // holds everything the child printed.
                while (read_some(100ms)) {}
                // A death by signal maps to 128 plus the signal number; SIGKILL (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            read_some(50ms);
        }
        // On timeout the child is left running for the destructor to kill.
        return -1;
    }

    const std::vector<std::string>& lines() const { return m_lines; }
    // Unlike wait_line, this scans every line regardless of m_seen.
    std::vector<std::string> lines_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : m_lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }

private:
    // One poll and at most one read of up to 4096 bytes. Complete lines move to m_lines, and a
    // trailing partial line waits in m_partial for its newline. Returns false on timeout, end of
    // file or a read error.
    bool read_some(std::chrono::milliseconds timeout) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char buf[4096];
        const auto n = read(m_fd, buf, sizeof buf);
        if (n <= 0) return false;
        m_partial.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = m_partial.find('\n')) != std::string::npos) {
            m_lines.push_back(m_partial.substr(0, nl));
            m_partial.erase(0, nl + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
    std::size_t m_seen = 0;
};

// The command runs through the shell. Output is read to end of file, and the deleter's pclose
// waits for the command. A popen failure gives an empty string.
std::string run_capture(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    if (!p) return out;
    char buf[4096];
    while (auto n = fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
    return out;
}

// Defined after the tests that use them.
int free_port();
bool accepts_connections(int port);

class WindowTest : public ::testing::Test {
protected:
    // Each test gets its own directory from the process id and test name, removed first in case an
    // earlier run left it. env() points the data and cache homes there, so every test starts with
    // empty web storage and shares none.
    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        data_home = fs::temp_directory_path() /
                    ("tamsa-window-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data_home);
        fs::create_directories(data_home / "cache");
    }
    void TearDown() override {
        // The service is stopped first so it no longer writes under data_home while it is removed.
        service.reset();
        // The engine's helper processes outlive a killed window by a moment and may still be
        // writing its storage there.
        std::error_code ec;
        // The comma expression removes and then tests ec. Removal is retried up to 50 times 100 ms
        // apart, about 5 s, until it reports no error.
        for (int i = 0; i < 50 && (fs::remove_all(data_home, ec), ec); ++i) std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(ec) << "cannot remove " << data_home << ": " << ec.message();
    }

    // A service of the test's own on a free port, answering the shell's origin. Its address;
    // empty without a binary, "down" when it did not start.
    std::string start_service() {
        // Returns an empty address when TAMSA_SERVICE_BIN is unset or names no file, so callers
        // can decide to skip.
        const char* bin = getenv("TAMSA_SERVICE_BIN");
        if (!bin || !fs::exists(bin)) return {};
        const int port = free_port();
        service = std::make_unique<child>(
            std::vector<std::string>{bin},
            std::vector<std::string>{"TAMSA_LISTEN=127.0.0.1:" + std::to_string(port), "TAMSA_DEV=1",
                                     "TAMSA_DATA_DIR=" + (data_home / "service").string(),
                                     "TAMSA_DIST_DIR=" WEB_DIST_DIR, "TAMSA_ORIGINS=tamsa://localhost"});
        // Polls up to 300 times 100 ms apart, about 30 s. The last check decides between the
        // address and "down".
        for (int i = 0; i < 300 && !accepts_connections(port); ++i) std::this_thread::sleep_for(100ms);
        return accepts_connections(port) ? "http://127.0.0.1:" + std::to_string(port) : "down";
    }

    // Applied to every probe: the two XDG homes keep the engine's data and cache inside data_home,
    // and the Mesa shader cache is turned off.
    std::vector<std::string> env() const {
        return {"XDG_DATA_HOME=" + (data_home / "data").string(), "XDG_CACHE_HOME=" + (data_home / "cache").string(),
                "MESA_SHADER_CACHE_DISABLE=true"};
    }
    // argv is the executable, then --script and its body when there is one, then extra flags such
    // as --stay or --every-load.
    std::unique_ptr<child> probe(const char* exe, const std::string& script, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{exe};
        if (!script.empty()) argv.insert(argv.end(), {"--script", script});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<child>(argv, env());
    }
    // Runs script once in the fixture page and returns its JSON result.
    json run_script(const std::string& script, const char* exe = PROBE_FIXTURE) {
        auto p = probe(exe, script);
        auto result = p->wait_line("RESULT ");
        EXPECT_TRUE(result) << "no result; output:\n" << testing::PrintToString(p->lines());
        EXPECT_EQ(p->wait_exit(), 0);
        last_output = p->lines();
        return result ? json::parse(*result) : json();
    }

    fs::path data_home;
    std::vector<std::string> last_output;
    std::unique_ptr<child> service;
};

// Settles a promise into {ok, value|error} so one script can report many calls.
constexpr const char* settle = R"JS(
  const settle = (p) => p.then((value) => ({ ok: true, value }), (e) => ({ ok: false, error: String(e.message || e) }));
  const call = (cmd, args) => settle(window.shellInvoke(cmd, args));
)JS";

// Every call is settled, so refusals are recorded instead of aborting the script. The greet after
// the refused calls shows a refusal leaves the bridge working. The file URL must be refused before
// it reaches the recording launcher.
TEST_F(WindowTest, BridgeAnswersGreetAndRefusesWhatIsNotGranted) {
    const auto r = run_script(std::string(settle) + R"JS(
      return {
        greet: await call('greet', { name: 'abc' }),
        empty: await call('greet', {}),
        number: await call('greet', { name: 5 }),
        unknown: await call('no_such_command', {}),
        notGranted: await call('window.set_title', { title: 'x' }),
        again: await call('greet', { name: 'again' }),
        https: await call('opener.open_url', { url: 'https://example.com/a?b=1' }),
        mailto: await call('opener.open_url', { url: 'mailto:a@example.com' }),
        file: await call('opener.open_url', { url: 'file:///etc/passwd' }),
        size: await call('window.inner_size', {}),
        decorated: await call('window.is_decorated', {}),
        publicHook: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tamsa_bridge),
      };
    )JS");
    EXPECT_TRUE(r["greet"]["ok"]);
    EXPECT_EQ(r["greet"]["value"].get<std::string>().rfind("Hello, abc!", 0), 0u) << r["greet"];
    for (const char* refused : {"empty", "number", "unknown", "notGranted", "file"}) EXPECT_FALSE(r[refused]["ok"]) << refused;
    EXPECT_TRUE(r["again"]["ok"]);
    EXPECT_TRUE(r["https"]["ok"]);
    EXPECT_TRUE(r["mailto"]["ok"]);
    // The window's 1400 x 800, not the 1398 x 798 the page sees inside its border.
    EXPECT_EQ(r["size"]["value"], (json{{"width", 1400}, {"height", 800}}));
    EXPECT_EQ(r["decorated"]["value"], false);
    // The typeof expression yields "undefined" when any step of the chain is missing.
    EXPECT_EQ(r["publicHook"], "undefined") << "the message handler must not be reachable from page scripts";
    std::vector<std::string> opened;
    for (const auto& l : last_output)
        if (l.rfind("OPENED ", 0) == 0) opened.push_back(l.substr(7));
    // Only the two granted opener calls reach the recording launcher, in call order; substr(7)
    // drops "OPENED ".
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a?b=1", "mailto:a@example.com"}));
}

TEST_F(WindowTest, FramesOfOtherOriginsReachNothing) {
    // A sandboxed frame has an opaque origin: it can neither reach the top document nor the
    // handler, and its own calls are not answered.
    const auto r = run_script(R"JS(
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = `<script>
        const report = (what) => parent.postMessage(what, '*');
        let parentDocument = 'blocked';
        try { parent.document.title; parentDocument = 'reachable'; } catch (e) {}
        const hook = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tamsa_bridge);
        const ev = new CustomEvent('__tamsa_bridge_call', { detail: JSON.stringify({ id: 1, cmd: 'greet', args: { name: 'x' } }), cancelable: true });
        const accepted = !document.dispatchEvent(ev);
        report({ parentDocument, hook, accepted });
      <\/script>`;
      const answer = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
      document.body.appendChild(frame);
      return await Promise.race([answer, new Promise((resolve) => setTimeout(() => resolve('no answer from the frame'), 5000))]);
    )JS");
    // A string here is the timeout text: the frame never posted within 5 s.
    ASSERT_TRUE(r.is_object()) << r;
    EXPECT_EQ(r["parentDocument"], "blocked");
    EXPECT_EQ(r["hook"], "undefined");
    // false means no listener in the frame cancelled the call event, since dispatchEvent returns
    // true when none calls preventDefault.
    EXPECT_EQ(r["accepted"], false);
}

// The script is asked for with a query string and must still be found. The font's content type
// follows from its .woff2 path.
TEST_F(WindowTest, ServesRoutesAndScriptsFromTheEmbeddedTable) {
    const auto r = run_script(R"JS(
      const get = async (path) => { const res = await fetch(path); return { status: res.status, type: res.headers.get('content-type'), text: (await res.text()).slice(0, 200) }; };
      return { route: await get('/m_user'), script: await get('/js/app.js?plugins=container-queries@0.1.1'),
               font: await get('/fonts/face.woff2'), protocol: location.protocol, origin: location.origin };
    )JS");
    // The route path has to answer with an HTML document containing the fixture's marker text.
    EXPECT_NE(r["route"]["text"].get<std::string>().find("shell fixture"), std::string::npos) << r["route"];
    EXPECT_EQ(r["route"]["type"], "text/html");
    EXPECT_EQ(r["script"]["type"], "text/javascript");
    EXPECT_NE(r["script"]["text"].get<std::string>().find("bridge"), std::string::npos);
    EXPECT_EQ(r["font"]["type"], "application/font-woff");
    EXPECT_EQ(r["protocol"], "tamsa:");
}

// The interface is Chinese: without a font covering it every character is the same empty box,
// drawn exactly as a code point no font has.
TEST_F(WindowTest, ChineseTextIsDrawnWithRealGlyphs) {
    // Each drawing is compared as the full list of RGBA bytes, so any pixel that differs from the
    // empty box counts as a real glyph.
    const auto r = run_script(R"JS(
      const draw = (text) => {
        const c = document.createElement('canvas'); c.width = 64; c.height = 48;
        const g = c.getContext('2d'); g.font = '32px sans-serif'; g.fillText(text, 8, 36);
        return Array.from(g.getImageData(0, 0, 64, 48).data).join(',');
      };
      const missing = draw('\u{10FFFD}');
      return ['中', '会话', '你好'].map((t) => draw(t) !== missing);
    )JS");
    EXPECT_EQ(r, (json{true, true, true})) << "no font covers simplified Chinese (scripts/apt-packages.txt)";
}

TEST_F(WindowTest, TopLevelNavigationAwayFromTheOwnOriginIsRefused) {
    // What a file dropped on a page that does not take it would do; the application stays.
    const auto target = "file://" + (data_home / "dropped.txt").string();
    std::ofstream(data_home / "dropped.txt") << "dropped";
    // __stay exists only while the original document lives. After 1.5 s both the href and the
    // marker must still be the start page's.
    const auto r = run_script("window.__stay = 'same page'; location.href = '" + target +
                              "'; await new Promise((r) => setTimeout(r, 1500)); return [location.href, window.__stay];");
    EXPECT_EQ(r, (json{"tamsa://localhost/", "same page"}));
}

// Frames may load pages of other schemes (the WeChat QR frame), so the top document's own
// check comes later, at the response: a document that the frame rule lets through must still
// not replace the application.
TEST_F(WindowTest, TopLevelNavigationToAFrameableDocumentIsRefusedToo) {
    // A data: URL passes the frame rule, so only the later check at the response can keep it out
    // of the top document.
    const auto r = run_script(
        "window.__stay = 'same page'; location.href = 'data:text/html,<p>gone</p>';"
        " await new Promise((r) => setTimeout(r, 1500)); return [location.href, window.__stay];");
    EXPECT_EQ(r, (json{"tamsa://localhost/", "same page"}));
}

// Only the left-button press and move on the bar may start a drag, and only the bar's double-click
// may toggle maximize. The title's events and the right-button sequence must record nothing, so
// the ops are exactly these two, in order. The 300 ms wait lets the bridge calls land before the
// result ends the probe.
TEST_F(WindowTest, DragRegionStartsDraggingAndDoubleClickTogglesMaximize) {
    run_script(R"JS(
      const fire = (el, type, init) => el.dispatchEvent(new MouseEvent(type, Object.assign({ bubbles: true, cancelable: true, button: 0 }, init)));
      const bar = document.getElementById('bar'), title = document.getElementById('title');
      fire(title, 'mousedown', { buttons: 1, detail: 1 });          // the title does not carry the attribute
      fire(title, 'mousemove', { buttons: 1 });
      fire(title, 'mouseup', {});
      fire(bar, 'mousedown', { button: 2, buttons: 2, detail: 1 }); // right button
      fire(bar, 'mousemove', { buttons: 2 });
      fire(bar, 'mouseup', { button: 2 });
      fire(bar, 'mousedown', { buttons: 1, detail: 1 });
      fire(bar, 'mousemove', { buttons: 1 });
      fire(bar, 'mouseup', {});
      fire(bar, 'dblclick', { detail: 2 });
      fire(title, 'dblclick', { detail: 2 });
      await new Promise((r) => setTimeout(r, 300));
      return true;
    )JS");
    std::vector<std::string> ops;
    for (const auto& l : last_output)
        if (l.rfind("OP ", 0) == 0) ops.push_back(l.substr(3));
    EXPECT_EQ(ops, (std::vector<std::string>{"start_dragging", "toggle_maximize"}));
}

TEST_F(WindowTest, ClosingThroughTheBridgeEndsTheProcessWithStatusZero) {
    // Called from a task of the page's own, as a click handler would: Debian 13's WebKitGTK drops
    // a bridge call posted while the probe's evaluated script is still running.
    auto p = probe(PROBE_FIXTURE, "setTimeout(() => window.shellInvoke('window.close', {}), 0); return true;", {"--stay"});
    // With --stay the probe never closes itself, so status 0 and a single "close" operation can
    // only come from the bridge call.
    EXPECT_EQ(p->wait_exit(), 0);
    EXPECT_EQ(p->lines_starting("OP "), (std::vector<std::string>{"close"}));
}

TEST_F(WindowTest, LocalStorageSurvivesARestart) {
    // The two runs are separate processes sharing data_home through env(), so the second can only
    // see the item if storage was written to disk.
    const auto first = run_script("localStorage.setItem('vexo_user', JSON.stringify({ uid: 'u1' })); return localStorage.length;");
    EXPECT_EQ(first, 1);
    const auto second = run_script("return localStorage.getItem('vexo_user');");
    EXPECT_EQ(second, R"({"uid":"u1"})");
    EXPECT_TRUE(fs::exists(data_home / "data" / "ai.tamsa.desktop")) << "website data under the user's data directory";
}

TEST_F(WindowTest, WindowIsFramelessCentredWithItsSizes) {
    // --stay keeps the window open while xprop and xwininfo inspect it; the WINDOW line carries
    // its X id.
    auto p = probe(PROBE_FIXTURE, "", {"--stay"});
    const auto id = p->wait_line("WINDOW ");
    ASSERT_TRUE(id && !id->empty());
    const auto props = run_capture("xprop -id " + *id + " _MOTIF_WM_HINTS WM_NORMAL_HINTS WM_NAME");
    // flags, functions, decorations, ...: decorations 0 means no system title bar or border.
    EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
    // The hints must carry a 1000 x 600 minimum size, and WM_NAME the title.
    EXPECT_NE(props.find("minimum size: 1000 by 600"), std::string::npos) << props;
    EXPECT_NE(props.find("\"TamsaAI\""), std::string::npos) << props;
    const auto info = run_capture("xwininfo -id " + *id);
    EXPECT_NE(info.find("Width: 1400"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 800"), std::string::npos) << info;
    const auto root = run_capture("xwininfo -root");
    // Reads the integer after key, or -1 when key is absent.
    const auto field = [](const std::string& text, const std::string& key) {
        const auto at = text.find(key);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
    };
    const int sw = field(root, "Width: "), sh = field(root, "Height: ");
    // Centring is checked only when the screen can hold the window, with 2 pixels of tolerance. A
    // 1920 x 1080 screen expects the corner at 260, 140.
    if (sw >= 1400 && sh >= 800) {
        EXPECT_NEAR(field(info, "Absolute upper-left X:  "), (sw - 1400) / 2, 2) << info;
        EXPECT_NEAR(field(info, "Absolute upper-left Y:  "), (sh - 800) / 2, 2) << info;
    }
}

TEST_F(WindowTest, PageSitsInsideAOnePixelBorder) {
    // The 1400 x 800 window keeps a line of its own around the page on every side.
    EXPECT_EQ(run_script("return [innerWidth, innerHeight];"), (json{1398, 798}));
}

TEST_F(WindowTest, TheProductionBuildStartsOnItsStartPage) {
    // The script waits up to 10 s for #app to get children. A route path must be served the same
    // HTML as "/".
    const auto r = run_script(R"JS(
      for (let i = 0; i < 100 && !(document.getElementById('app') && document.getElementById('app').children.length); i++)
        await new Promise((r) => setTimeout(r, 100));
      const route = await fetch('/m_user');
      return { title: document.title, mounted: !!(document.getElementById('app') && document.getElementById('app').children.length),
               routeType: route.headers.get('content-type'), routeIsStart: (await route.text()) === (await (await fetch('/')).text()) };
    )JS", PROBE_DIST);
    EXPECT_EQ(r["title"], "TamsaAI");
    EXPECT_EQ(r["mounted"], true);
    EXPECT_EQ(r["routeType"], "text/html");
    EXPECT_EQ(r["routeIsStart"], true);
}

TEST_F(WindowTest, TheExecutableOpensItsWindow) {
    // The real executable, not the probe. The window tree is searched every 100 ms for up to about
    // 10 s for its title, and that listing must show 1400x800. The destructor kills it at the end
    // of the test.
    child tamsa({TAMSA_EXE}, env());
    std::string found;
    for (int i = 0; i < 100 && found.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        const auto tree = run_capture("xwininfo -root -tree");
        if (tree.find("\"TamsaAI\"") != std::string::npos) found = tree;
    }
    EXPECT_NE(found.find("1400x800"), std::string::npos) << found;
}

// The title bar of the real application, clicked the way a user's click reaches it. Iconifying
// needs a window manager, so a minimal one runs for this test.
TEST_F(WindowTest, TitleBarMinimizesReloadsWithStoresKeptAndCloses) {
    // command -v prints a path only when twm is on the PATH.
    if (run_capture("command -v twm").empty()) {
        // A CI run must not pass by skipping what a fresh machine should have.
        ASSERT_EQ(getenv("CI"), nullptr) << "twm is not installed (scripts/apt-packages.txt)";
        GTEST_SKIP() << "twm is not installed (scripts/apt-packages.txt)";
    }
    const auto rc = data_home / "twmrc";
    // twm's default fonts ("variable") are not in xfonts-base and it exits without them ("unable
    // to open fontset"); "fixed" is. In the C locale it needs no fonts for other charsets.
    std::ofstream(rc) << "RandomPlacement\nUsePPosition \"on\"\nNoTitle\n"
                         "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                         "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n";
    // LC_ALL=C is passed to twm.
    child wm({"twm", "-f", rc.string()}, {"LC_ALL=C"});
    // One second for twm to start, or to exit if it can't load its fonts.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(wm.running()) << "the window manager exited; are the X core fonts (xfonts-base) installed?";

    // The script runs on every load. The first load stores a marker, clicks maximize and reports
    // "reloading". A later load that finds the marker clicks minimize, polls window.is_minimized
    // every 100 ms for up to about 3 s, and clicks close 100 ms after returning. invoke speaks the
    // bridge's event protocol directly, with its own ids.
    auto p = probe(PROBE_DIST, R"JS(
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      // Ids far above the page's own, so neither side takes the other's replies.
      let next = 1000000;
      const invoke = (cmd) => new Promise((resolve, reject) => {
        const id = next++;
        const onReply = (e) => {
          const reply = JSON.parse(e.detail);
          if (reply.id !== id) return;
          document.removeEventListener('__tamsa_bridge_reply', onReply);
          reply.ok ? resolve(reply.value) : reject(new Error(reply.error));
        };
        document.addEventListener('__tamsa_bridge_reply', onReply);
        document.dispatchEvent(new CustomEvent('__tamsa_bridge_call', { detail: JSON.stringify({ id, cmd, args: {} }), cancelable: true }));
      });
      for (let i = 0; i < 100 && !document.getElementById('titlebar-close'); i++) await wait(100);
      if (!document.getElementById('titlebar-close')) return 'no title bar';
      // The buttons are wired 500 ms after the window interface has loaded.
      await wait(1500);
      if (!localStorage.getItem('shell-test-marker')) {
        localStorage.setItem('shell-test-marker', 'kept');
        document.getElementById('titlebar-maximize').click();
        return 'reloading';
      }
      document.getElementById('titlebar-minimize').click();
      let minimized = false;
      for (let i = 0; i < 30 && !minimized; i++) { await wait(100); minimized = await invoke('window.is_minimized'); }
      setTimeout(() => document.getElementById('titlebar-close').click(), 100);
      return { marker: localStorage.getItem('shell-test-marker'), minimized };
    )JS", {"--every-load"});
    // The first RESULT line is consumed here, so the next wait_line returns the second load's.
    EXPECT_EQ(p->wait_line("RESULT "), "\"reloading\"");
    const auto second = p->wait_line("RESULT ");
    ASSERT_TRUE(second) << testing::PrintToString(p->lines());
    const auto r = json::parse(*second);
    EXPECT_EQ(r["marker"], "kept") << "local storage is restored after the reload";
    EXPECT_EQ(r["minimized"], true);
    EXPECT_EQ(p->wait_exit(), 0) << "the close button ends the process";
    // Only minimize and close may be recorded, so the first load's maximize click must not reach
    // toggle_maximize.
    EXPECT_EQ(p->lines_starting("OP "), (std::vector<std::string>{"minimize", "close"}));
}

// A loopback port nobody listens on right now (the kernel's choice for port 0).
int free_port() {
    // Binding port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
    // socket is closed so the service can bind that port.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A fresh socket per call; a successful connect means something is listening on the loopback port.
bool accepts_connections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// WeChat sign-in in the real window: the sign-in dialog's QR frame comes from the service's dev
// stand-in on http://127.0.0.1, the scan sends that frame to the redirect page, and the page's
// message must reach the dialog on the shell's own origin, which then signs in and starts anew.
TEST_F(WindowTest, WeChatRedirectReachesTheSignInDialog) {
    // An empty address skips locally but fails when CI is set; "down" always fails.
    const std::string url = start_service();
    if (url.empty()) {
        ASSERT_EQ(getenv("CI"), nullptr) << "TAMSA_SERVICE_BIN names no service binary";
        GTEST_SKIP() << "TAMSA_SERVICE_BIN names no service binary (make test-shell sets it)";
    }
    ASSERT_NE(url, "down") << "the service did not start";

    // First load: point the page's cloud kit at this service, open the user centre, whose guest
    // sign-in dialog builds the QR frame, and play the stand-in's scan into that frame by name.
    // After the sign-in the page starts anew at "/": the second load reports what it stored.
    auto p = probe(PROBE_DIST, R"JS(
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      if (sessionStorage.getItem('wx-test')) {
        return { path: location.pathname, user: JSON.parse(localStorage.getItem('vexo_user') || '{}'),
                 token: !!localStorage.getItem('uni_id_token') };
      }
      sessionStorage.setItem('wx-test', 'started');
      const service = ')JS" + url + R"JS(';
      window.TAMSA_SERVICE_URL = service;
      for (let i = 0; i < 100 && !(document.getElementById('app') || {}).__vue_app__; i++) await wait(100);
      await document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/m_user');
      let frame = null;
      for (let i = 0; i < 100 && !(frame = document.querySelector('.wx-qr iframe')); i++) await wait(100);
      if (!frame) return 'no QR frame';
      await wait(1500); // let the stand-in's QR page arrive, as a user would see it first
      const src = new URL(frame.src);
      const form = document.createElement('form');
      form.method = 'post';
      form.action = service + '/dev/wechat/scan';
      form.target = frame.name;
      for (const [name, value] of [['redirect_uri', service + '/html/wx_bind.html'], ['state', src.searchParams.get('state')], ['persona', 'shell-user']]) {
        const input = document.createElement('input');
        input.type = 'hidden'; input.name = name; input.value = value;
        form.appendChild(input);
      }
      document.body.appendChild(form);
      form.submit();
      return { qr: src.origin + src.pathname, redirect: src.searchParams.get('redirect_uri'), state: src.searchParams.get('state'),
               origin: location.origin };
    )JS", {"--every-load"});
    // The script tells the loads apart by a session storage flag. The first load reports the QR
    // frame's address, its redirect and state, and the page origin. Its form posts into the frame
    // by name, so the response replaces only the frame.
    const auto first = p->wait_line("RESULT ");
    ASSERT_TRUE(first) << testing::PrintToString(p->lines());
    const auto started = json::parse(*first);
    ASSERT_TRUE(started.is_object()) << started;
    EXPECT_EQ(started["qr"], url + "/dev/wechat/qrconnect");
    EXPECT_EQ(started["redirect"], url + "/html/wx_bind.html");
    EXPECT_EQ(started["origin"], "tamsa://localhost");
    // The state the service put in the frame's address must be 10 characters long.
    EXPECT_EQ(started["state"].get<std::string>().size(), 10u);

    // Up to 60 s for the scan, the message to the dialog, the sign-in and the reload.
    const auto second = p->wait_line("RESULT ", 60s);
    ASSERT_TRUE(second) << "the dialog never signed in and started anew; output:\n" << testing::PrintToString(p->lines());
    const auto r = json::parse(*second);
    EXPECT_EQ(r["path"], "/");
    // The stored user needs a 24-character uid and the wx flag, and a token has to be stored as
    // well.
    EXPECT_EQ(r["user"]["uid"].get<std::string>().size(), 24u) << r;
    EXPECT_EQ(r["user"]["wx"], true) << r;
    EXPECT_EQ(r["token"], true);
}

// The picture tool in the desktop window: a picture chosen in the panel is uploaded to the
// service and its thumbnail, asked for through the picture query, is drawn by the web view.
TEST_F(WindowTest, ThePictureAndDocumentToolsUploadFromTheDesktopWindow) {
    // Same skip rules as the sign-in test: skip locally without a binary, fail under CI, fail when
    // the service is down.
    const std::string url = start_service();
    if (url.empty()) {
        ASSERT_EQ(getenv("CI"), nullptr) << "TAMSA_SERVICE_BIN names no service binary";
        GTEST_SKIP() << "TAMSA_SERVICE_BIN names no service binary (make test-shell sets it)";
    }
    ASSERT_NE(url, "down") << "the service did not start";

    // First load: sign in through the WeChat stand-in's scan and start anew as that user.
    // Second load: open the picture tool, choose a picture drawn here, and wait for its card;
    // then upload a text document through the document tool.
    auto p = probe(PROBE_DIST, R"JS(
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      const service = ')JS" + url + R"JS(';
      window.TAMSA_SERVICE_URL = service;
      for (let i = 0; i < 100 && !(document.getElementById('app') || {}).__vue_app__; i++) await wait(100);
      if (!sessionStorage.getItem('pic-test')) {
        sessionStorage.setItem('pic-test', 'signed-in');
        const scan = await fetch(service + '/dev/wechat/scan', { method: 'POST', body: new URLSearchParams({
          redirect_uri: service + '/html/wx_bind.html', state: 'pic-test', persona: 'shell-pictures' }) });
        const code = new URL(scan.url).searchParams.get('code');
        const reply = await uniCloud.importObject('uni-id-co').loginByWeixin({ code });
        localStorage.setItem('vexo_user', JSON.stringify({ uid: reply.uid, token: localStorage.getItem('uni_id_token'),
          email: '', name: 'shell', emoji: '🤔', register_date: 0, wx: true }));
        localStorage.setItem('tour_active', 'huida');
        setTimeout(() => location.reload(), 1000); // after the result is reported
        return { uid: reply.uid };
      }
      // The start-up reads went to the built-in address; the user must still be there.
      const user = JSON.parse(localStorage.getItem('vexo_user') || '{}');
      let item = null;
      for (let i = 0; i < 100 && !(item = document.querySelector('.col-app .ai-plus-item.plus_img')); i++) await wait(100);
      if (!item) return 'no picture tool in the catalogue';
      item.click();
      let input = null;
      for (let i = 0; i < 100 && !(input = document.querySelector('.plus-img .img-chooser')); i++) await wait(100);
      if (!input) return 'no picture panel';
      const canvas = document.createElement('canvas');
      canvas.width = 40; canvas.height = 30;
      canvas.getContext('2d').fillRect(0, 0, 40, 30);
      const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
      const files = new DataTransfer();
      files.items.add(new File([blob], 'shell.png', { type: 'image/png' }));
      input.files = files.files;
      input.dispatchEvent(new Event('change'));
      await wait(1000); // the picture is decoded before it may be submitted
      document.querySelector('.plus-img .img-submit').click();
      let thumb = null;
      for (let i = 0; i < 200; i++) {
        thumb = document.querySelector('.plus-img .img-thumb');
        if (thumb && thumb.complete && thumb.naturalWidth > 0) break;
        await wait(100);
      }
      if (!thumb) return 'no result card';
      const picture = { uid: user.uid, src: thumb.getAttribute('src'), width: thumb.naturalWidth,
                        height: thumb.naturalHeight, card: document.querySelector('.plus-img .img-card').innerText };
      // The document tool in the same window: a multipart upload with the identity headers,
      // which the service must accept from the shell's origin.
      let docs = null;
      for (let i = 0; i < 100 && !(docs = document.querySelector('.col-app .ai-plus-item.plus_file')); i++) await wait(100);
      if (!docs) return 'no document tool in the catalogue';
      // The page's built-in service address is the one this test's service stands for.
      const builtIn = 'http://127.0.0.1:8787';
      const fetchBuiltIn = window.fetch;
      window.fetch = (target, init) =>
        fetchBuiltIn(typeof target === 'string' && target.startsWith(builtIn) ? service + target.slice(builtIn.length) : target, init);
      docs.click();
      let chooser = null;
      for (let i = 0; i < 100 && !(chooser = document.querySelector('.plus-file .file-chooser')); i++) await wait(100);
      if (!chooser) return 'no document panel';
      const text = new DataTransfer();
      text.items.add(new File(['桌面窗口里上传的一份文档，内容足够长，可以让模型总结。'], 'shell.txt', { type: 'text/plain' }));
      chooser.files = text.files;
      chooser.dispatchEvent(new Event('change'));
      await wait(300);
      document.querySelector('.plus-file .file-submit').click();
      let card = null;
      for (let i = 0; i < 200 && !(card = document.querySelector('.tool-panel .tool-card')); i++) await wait(100);
      const toasts = [...document.querySelectorAll('.el-message')].map((m) => m.innerText).join(' | ');
      return { ...picture, document: card ? card.innerText : `no document card; toasts: ${toasts}` };
    )JS", {"--every-load"});
    const auto first = p->wait_line("RESULT ");
    ASSERT_TRUE(first) << testing::PrintToString(p->lines());
    const auto signed_in = json::parse(*first);
    ASSERT_TRUE(signed_in.is_object() && signed_in["uid"].is_string()) << signed_in;

    const auto second = p->wait_line("RESULT ", 60s);
    ASSERT_TRUE(second) << testing::PrintToString(p->lines());
    const auto r = json::parse(*second);
    ASSERT_TRUE(r.is_object()) << r;
    // The second load must still see the uid the first load signed in with.
    EXPECT_EQ(r["uid"], signed_in["uid"]);
    const std::string src = r["src"];
    // The thumbnail has to be served by this test's service under a path holding the user's uid.
    EXPECT_EQ(src.rfind(url + "/files/AI-Plus/" + r["uid"].get<std::string>() + "/", 0), 0u) << src;
    EXPECT_NE(src.find(".png?x-oss-process=image/format,webp/resize,h_160/quality,q_80&v="), std::string::npos) << src;
    // The thumbnail's natural size must equal the 40 x 30 canvas drawn in the script.
    EXPECT_EQ(r["width"], 40) << r;
    EXPECT_EQ(r["height"], 30) << r;
    EXPECT_NE(r["card"].get<std::string>().find("1200 PX"), std::string::npos) << r;
    const std::string document = r["document"];
    EXPECT_NE(document.find("shell.txt"), std::string::npos) << document;
    // The document card must name the uploaded file and show a Tokens figure; otherwise the script
    // returns the page's toast messages instead.
    EXPECT_NE(document.find("Tokens"), std::string::npos) << document;
}

TEST_F(WindowTest, TheShareCardsPictureIsCopiedToTheClipboard) {
    // First load: a guest's conversation with one answer. Second load: share it, press "复制图片"
    // with a real button press (the clipboard takes pictures only inside a user gesture), then
    // read the desktop's clipboard back through GTK.
    auto p = probe(PROBE_DIST, R"JS(
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (find, tries = 100) => { for (let i = 0; i < tries; i++) { const v = find(); if (v) return v; await wait(100); } return null; };
if (!sessionStorage.getItem('share-window')) {
  sessionStorage.setItem('share-window', 'seeded');
  localStorage.setItem('tour_active', 'huida');
  const answer = '## 分享到剪贴板\n\n桌面窗口里复制分享图片。\n\n```js\nconsole.log(1)\n```\n';
  localStorage.setItem('vexo_record', JSON.stringify({ thisIndex: 0, data: [{ _id: '1', name: '默认会话', model: 'vx_hub',
    app: { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: './img/logo.png', prompt: '' },
    record: [{ user: '复制图片', ai: answer, type: 'md', id: 'window-share-1' }], updata_time: 0, plus: {}, count: 1 }] }));
  setTimeout(() => location.reload(), 500);
  return 'seeded';
}
// The page's own bridge protocol, with ids far from the page's.
let nextId = 1e6;
const invoke = (cmd, args) => new Promise((resolve, reject) => {
  const id = nextId++;
  const onReply = (e) => {
    const r = JSON.parse(e.detail);
    if (r.id !== id) return;
    document.removeEventListener('__tamsa_bridge_reply', onReply);
    r.ok ? resolve(r.value) : reject(new Error(r.error));
  };
  document.addEventListener('__tamsa_bridge_reply', onReply);
  document.dispatchEvent(new CustomEvent('__tamsa_bridge_call', { detail: JSON.stringify({ id, cmd, args }), cancelable: true }));
});
const click = (el) => { const r = el.getBoundingClientRect(); return invoke('probe.click', { x: r.left + r.width / 2, y: r.top + r.height / 2 }); };
// A guest's start opens the sign-in dialog: close it beside the dialog, as a user would.
const overlay = await until(() => [...document.querySelectorAll('.el-overlay-dialog')].find((o) => o.getClientRects().length > 0));
if (!overlay) return 'no sign-in dialog';
await invoke('probe.click', { x: 6, y: Math.round(overlay.getBoundingClientRect().height / 2) });
if (!(await until(() => overlay.getClientRects().length === 0))) return 'the sign-in dialog stayed open';
const share = await until(() => document.querySelector('#AIitemID0 .option-share-button'));
if (!share) return 'no share button: ' + document.body.innerText.slice(0, 300);
share.click();
const img = await until(() => { const i = document.querySelector('.share-dialog img.share-picture'); return i && i.complete && i.naturalWidth ? i : null; }, 200);
if (!img) return 'no picture drawn';
await click(document.querySelector('.share-dialog .share-copy'));
const toast = await until(() => [...document.querySelectorAll('.el-message')].map((m) => m.innerText).join(' | '));
const clip = await invoke('probe.clipboard_image', {});
return { toast, clip, width: img.naturalWidth, height: img.naturalHeight };
    )JS", {"--every-load"});
    // The first RESULT is "seeded". The seeded page reloads after 500 ms, and the second load does
    // the share.
    ASSERT_TRUE(p->wait_line("RESULT ")) << testing::PrintToString(p->lines());
    const auto second = p->wait_line("RESULT ", 60s);
    ASSERT_TRUE(second) << testing::PrintToString(p->lines());
    const auto r = json::parse(*second);
    ASSERT_TRUE(r.is_object()) << r;
    // The exact toast the page shows after copying.
    EXPECT_EQ(r["toast"], "图片已复制到剪贴板");
    ASSERT_TRUE(r["clip"].is_object()) << "no picture on the clipboard: " << r;
    // The picture on the clipboard must have the same width and height as the share dialog's
    // image.
    EXPECT_EQ(r["clip"]["width"], r["width"]);
    EXPECT_EQ(r["clip"]["height"], r["height"]);
}

} // namespace
