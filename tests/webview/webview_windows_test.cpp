// The windows against the real engine: the test host runs on a private X display and
// WebKitWebDriver drives its three windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/eventually.hpp"
#include "support/fixture_assets.hpp"
#include "support/platform/webdriver.hpp"
#include "support/webview_session.hpp"
#include "webview/app_context.hpp"
#include "webview/asset_lookup.hpp"

namespace tandrel::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The three pages, one per window; the loops below visit them in this order, and each route's
// label names its window in reports and window commands.
const char* const kRoutes[] = {"/", "/settings", "/overlay"};

// "/" is the main window; other routes drop the leading slash, so "/settings" gives "settings".
std::string label_of(const std::string& route) { return route == "/" ? "main" : route.substr(1); }

// The size of the private display a test starts on; WebviewSession::start takes it as width and
// height.
struct Screen {
  int width, height;
};

// Each test starts a fresh host on its own private display of screen() size, then a WebDriver
// session, and begins only once all three pages have loaded; subclasses change only the screen.
class WebviewWindows : public ::testing::Test {
 protected:
  // The private display's screen; the fixtures below pick others.
  virtual Screen screen() const { return {1600, 1000}; }

  // screen() is virtual and SetUp runs after construction, so the subclasses' sizes take effect
  // here; a failed ASSERT here skips the test body.
  void SetUp() override {
    auto started = WebviewSession::start(screen().width, screen().height);
    ASSERT_TRUE(started) << started.error();
    session = std::move(*started);
    open_driver();
  }

  void open_driver() {
    // The driver's log goes into the session's folder, where TearDown reads it back when a test
    // fails.
    auto driver_started = WebDriver::start(session->environment(), (session->dir() / "driver.log").string());
    ASSERT_TRUE(driver_started) << driver_started.error();
    driver = std::move(*driver_started);
    auto opened = driver->new_session(webview_host());
    ASSERT_TRUE(opened) << opened.error();
    // Every page reports what it read from localStorage on load, e.g. "page main stored null";
    // waiting for all three keeps tests from acting on a window still loading.
    for (const char* route : kRoutes) {
      ASSERT_TRUE(session->wait_for_report("page " + label_of(route) + " stored " +
                                           (stored_value.empty() ? "null" : stored_value)))
          << route;
    }
  }

  // Output is dumped only for failing tests, and only when a session started, since a failed start
  // leaves session empty.
  void TearDown() override {
    if (HasFailure() && session) {
      std::ifstream log(session->dir() / "driver.log");
      std::cerr << "--- driver and program output ---\n" << log.rdbuf() << "\n--- report ---\n";
      for (const auto& line : session->report()) std::cerr << line << "\n";
    }
  }

  // Later driver calls act on the window showing this route until the next switch.
  void in_window(const std::string& route) {
    auto switched = driver->switch_to_route(route);
    ASSERT_TRUE(switched) << switched.error();
  }

  // Calls through the page bridge: {"ok": true, "value": v} or {"ok": false, "type": t, "error": e}.
  Json call(const std::string& command, const Json& args = Json::object()) {
    // A transport failure only marks the test failed and yields null; indexing that null with
    // ["value"] gives null, so the caller's comparison fails instead of throwing.
    auto result = driver->invoke(command, args);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : Json(nullptr);
  }

  // The window's `query` ("window|inner_size", ...) once it answers `expected`; the last answer
  // when it does not within a bounded wait (a size settles once the window is shown).
  Json settled(const std::string& query, const Json& expected) {
    Json value;
    // The outcome of eventually is ignored: the caller compares the returned value, so a timeout
    // shows the last answer in the failure message.
    eventually([&] {
      value = call(query)["value"];
      return value == expected;
    });
    return value;
  }

  // Set in SetUp and never replaced; TearDown checks it because SetUp can stop before assigning
  // it.
  std::unique_ptr<WebviewSession> session;
  std::unique_ptr<WebDriver> driver;
  // Empty while SetUp runs, so every page must report null there; the restart test sets it and
  // then waits on the new reports itself.
  std::string stored_value;
};

// A screen on which every window's configured size fits.
class WebviewWindowsOnALargeScreen : public WebviewWindows {
  // 1920×1200 holds even the settings window's configured 1280×1050, so no first size is cut.
  Screen screen() const override { return {1920, 1200}; }
};

// A common laptop screen, shorter than the main and settings windows' configured heights.
class WebviewWindowsOnASmallScreen : public WebviewWindows {
  // The 160-high overlay still fits; the other two must be cut to the screen, as the small-screen
  // test expects.
  Screen screen() const override { return {1366, 768}; }
};

// Fetches each path from inside the main window, so requests go through the app's own scheme; an
// unknown path such as "/no/such/page" gets the HTML shell too.
TEST_F(WebviewWindows, SchemeServesTheShellForRoutesAndPolicyOnlyOnHtml) {
  in_window("/");
  const auto context = webview::build_app_context(fixture_assets());
  // The expected policy comes from the same fixture assets through serve_asset, so the check
  // follows the policy builder; it relies on the "/" answer having a policy set.
  const std::string policy = *webview::serve_asset(context.assets, "/", context.csp).content_security_policy;
  struct Case {
    const char* path;
    int status;
    const char* type;
    bool html;
  };
  for (const auto& c :
       {Case{"/", 200, "text/html", true}, Case{"/settings", 200, "text/html", true},
        Case{"/overlay", 200, "text/html", true}, Case{"/no/such/page", 200, "text/html", true},
        Case{"/app.js", 200, "text/javascript", false}, Case{"/logo.svg", 200, "image/svg+xml", false}}) {
    // An async script gets its completion callback as the last argument; a rejected fetch reports
    // {error} instead, which then fails every field check below.
    auto answer = driver->execute_async(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0]).then(async (r) => done({ status: r.status,"
        "  type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),"
        "  shell: (await r.text()).includes('inlineScriptRan') }), (e) => done({ error: String(e) }));",
        Json::array({c.path}));
    ASSERT_TRUE(answer) << answer.error();
    SCOPED_TRACE(c.path + std::string(" ") + answer->dump());
    EXPECT_EQ((*answer)["status"], c.status);
    EXPECT_EQ((*answer)["type"], c.type);
    // shell is true only when the body contains the fixture page's inlineScriptRan marker, i.e.
    // the shell itself was served.
    EXPECT_EQ((*answer)["shell"], c.html);
    if (c.html) {
      EXPECT_EQ((*answer)["csp"], policy);
    } else {
      EXPECT_TRUE((*answer)["csp"].is_null());
    }
  }
}

// Each page's inline script must run with no recorded violation, which holds only while its hash
// is in the policy; a script injected at run time has no listed hash and must be blocked.
TEST_F(WebviewWindows, PagesRunTheirHashedInlineScriptWithoutViolationsAndOthersAreBlocked) {
  for (const char* route : kRoutes) {
    in_window(route);
    auto state =
        driver->execute("return { inline: window.inlineScriptRan === true, violations: window.cspViolations };");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["inline"], true) << route;
    EXPECT_EQ((*state)["violations"], Json::array()) << route;
  }
  in_window("/");
  auto injected = driver->execute(
      "const s = document.createElement('script'); s.textContent = 'window.injectedRan = true;';"
      "document.body.appendChild(s); return window.injectedRan === true;");
  ASSERT_TRUE(injected) << injected.error();
  // An inserted inline script runs during appendChild when allowed, so false right after means it
  // was refused.
  EXPECT_EQ(*injected, false);
  // The violation arrives asynchronously, so the count is polled rather than read once; exactly
  // one means the page's own script added none.
  auto violations = driver->wait_for("return window.cspViolations.length;");
  ASSERT_TRUE(violations) << violations.error();
  EXPECT_EQ(*violations, 1);
}

// The interface is dark whatever the desktop's theme: GTK draws the engine's native parts (a
// select's open list) in the dark variant, and the engine tells the pages it prefers dark.
TEST_F(WebviewWindows, EveryWindowTakesTheDarkVariantOfTheTheme) {
  for (const char* route : kRoutes) {
    in_window(route);
    auto dark = driver->execute("return matchMedia('(prefers-color-scheme: dark)').matches;");
    ASSERT_TRUE(dark) << dark.error();
    EXPECT_EQ(*dark, true) << route;
  }
}

TEST_F(WebviewWindows, InvokeResolvesWithTheResultAndRejectsWithThePlainErrorText) {
  in_window("/settings");
  // Mixed types and a null round-trip through echo unchanged, so the bridge passes JSON through
  // without coercion.
  Json args = {{"profileName", "Zwift"}, {"list", {1, 2.5, "x"}}, {"none", nullptr}};
  EXPECT_EQ(call("echo", args), Json({{"ok", true}, {"value", args}}));
  EXPECT_EQ(call("where"), Json({{"ok", true}, {"value", "settings"}}));

  // Newline, quotes and non-ASCII text must reach the page as the same plain string, with type
  // "string".
  const std::string text = "Cannot delete preset profile 'Zwift'\n\"quoted\" ünïcode — ✓";
  EXPECT_EQ(call("fail", {{"text", text}}), Json({{"ok", false}, {"type", "string"}, {"error", text}}));
  // The unknown name is quoted verbatim, trailing space included, which is why the message has two
  // spaces.
  EXPECT_EQ(call("Echo "), Json({{"ok", false}, {"type", "string"}, {"error", "Command Echo  not found"}}));
}

// Show and hide work in every window, while the two refused commands name the calling window in
// their error; menu|new is refused as unsupported whatever the window.
TEST_F(WebviewWindows, EveryWindowMayShowAndHideButNotMaximizeOrKeepOnTop) {
  for (const char* route : kRoutes) {
    in_window(route);
    const std::string label = label_of(route);
    SCOPED_TRACE(label);
    EXPECT_EQ(call("window|show"), Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(call("window|is_visible"), Json({{"ok", true}, {"value", true}}));
    EXPECT_EQ(call("window|hide"), Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(call("window|is_visible"), Json({{"ok", true}, {"value", false}}));
    for (const char* refused : {"window|maximize", "window|set_always_on_top"}) {
      EXPECT_EQ(call(refused), Json({{"ok", false},
                                     {"type", "string"},
                                     {"error", std::string(refused) + " not allowed for window " + label}}));
    }
    EXPECT_EQ(call("menu|new"), Json({{"ok", false}, {"type", "string"}, {"error", "menu|new is not supported"}}));
  }
}

TEST_F(WebviewWindows, EventsFromTheBackendAndFromAPageReachAllThreeWindows) {
  in_window("/overlay");
  // The backend sends one ping to all windows; the overlay page then sends a second through its
  // own bridge.
  EXPECT_EQ(call("emit_all", {{"event", "ping"}, {"payload", {{"from", "backend"}}}})["ok"], true);
  auto emitted = driver->execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__TANDREL__.event.emit('ping', { from: 'overlay' }).then(() => done(true), (e) => done(e));");
  ASSERT_TRUE(emitted) << emitted.error();
  EXPECT_EQ(*emitted, true);
  for (const char* route : kRoutes) {
    in_window(route);
    // Returns false until the page has both events; the order checked below is backend first,
    // overlay second, in every window including the sender.
    auto received = driver->wait_for("return window.received.length === 2 && window.received;");
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(*received, Json::array({{{"from", "backend"}}, {{"from", "overlay"}}})) << route;
  }
}

// Close requests go through the display by window title; settings and overlay must only hide and
// come back on show, while closing main ends the host.
TEST_F(WebviewWindows, ClosingSettingsOrOverlayHidesThemAndClosingMainEndsTheProgram) {
  in_window("/");
  for (const std::string label : {"settings", "overlay"}) {
    EXPECT_EQ(call("window|show", {{"label", label}})["ok"], true);
  }
  const std::pair<const char*, const char*> windows[] = {{"Settings — Tandrel", "settings"},
                                                         {"Tandrel HUD", "overlay"}};
  for (const auto& [title, label] : windows) {
    ASSERT_TRUE(session->display().request_close(title));
    Json hidden;
    eventually([&] {
      hidden = call("window|is_visible", {{"label", label}});
      return hidden == Json({{"ok", true}, {"value", false}});
    });
    EXPECT_EQ(hidden, Json({{"ok", true}, {"value", false}})) << label;
    EXPECT_EQ(call("window|show", {{"label", label}})["ok"], true) << label;
    EXPECT_EQ(call("window|is_visible", {{"label", label}})["value"], true) << label;
  }
  EXPECT_TRUE(session->wait_for_report("setup"));
  EXPECT_EQ(call("window|show")["ok"], true);
  ASSERT_TRUE(session->display().request_close("Tandrel"));
  // Closing main must end with the host reporting main-destroyed, unlike the two hides above.
  EXPECT_TRUE(session->wait_for_report("main-destroyed"));
}

TEST_F(WebviewWindows, SecondLaunchHandsItsArgumentsToTheRunningInstanceAndExitsZero) {
  in_window("/");
  // Main starts hidden, so its becoming visible at the end shows the running instance reacted to
  // the second launch.
  EXPECT_EQ(call("window|is_visible")["value"], false);
  ChildProcess second;
  // The same host binary and environment make this a second instance of the running one; the
  // argument with a space must stay one argument.
  ASSERT_TRUE(second.start({webview_host(), "--open", "two words"}, session->environment()));
  EXPECT_EQ(second.wait(kEventLimit), 0);
  std::error_code ec;
  // Arguments arrive with ";" after each one, e.g. {"--open", "two words"} becomes "--open;two
  // words;", together with the working directory the second launch inherited from the test.
  EXPECT_TRUE(session->wait_for_report("second-instance cwd=" + std::filesystem::current_path(ec).string() +
                                       " args=--open;two words;"));
  EXPECT_EQ(call("window|is_visible")["value"], true);
}

TEST_F(WebviewWindows, LocalStorageSurvivesARestartOfTheProcess) {
  in_window("/");
  // The pid makes the value differ from run to run.
  stored_value = "kept-" + std::to_string(::getpid());
  ASSERT_TRUE(driver->execute("localStorage.setItem('fixture-value', arguments[0]); return true;",
                              Json::array({stored_value})));
  // The restart replaces the process image; its windows load again and report what they read.
  (void)driver->execute("window.__TANDREL__.process.relaunch(); return true;");
  for (const char* route : kRoutes) {
    // Each page of the new process must read back the value written by the old one.
    EXPECT_TRUE(session->wait_for_report("page " + label_of(route) + " stored " + stored_value)) << route;
  }
  auto setups = session->report();
  // One "setup" per process start: the first host and the relaunched one write to the same report.
  EXPECT_EQ(std::count(setups.begin(), setups.end(), "setup"), 2);
}

TEST_F(WebviewWindows, MovesAndResizesAreReportedToTheirOwnWindowInPhysicalPixels) {
  const char* record =
      "window.notes = [];"
      "const w = window.__TANDREL__.window.getCurrent();"
      "Promise.all([w.onMoved((e) => window.notes.push(['moved', e.payload])),"
      "             w.onResized((e) => window.notes.push(['resized', e.payload]))])"
      "  .then(() => arguments[arguments.length - 1](true));";
  // Listeners go in settings first and main last, so the window commands below act on main while
  // settings only watches.
  for (const char* route : {"/settings", "/"}) {
    in_window(route);
    // The script resolves once both listeners are registered, so no move or resize happens before
    // they listen.
    ASSERT_TRUE(driver->execute_async(record));
  }
  EXPECT_EQ(call("window|show")["ok"], true);
  EXPECT_EQ(call("window|set_position", {{"position", {{"type", "Physical"}, {"x", 120}, {"y", 90}}}})["ok"], true);
  EXPECT_EQ(call("window|set_size", {{"size", {{"type", "Logical"}, {"width", 1000}, {"height", 700}}}})["ok"], true);
  // The notes are searched for the exact entries rather than read last, since intermediate moves
  // or sizes may be reported too.
  auto notes = driver->wait_for(
      "const n = window.notes; return n.some((e) => e[0] === 'moved' && e[1].x === 120 && e[1].y === 90) &&"
      " n.some((e) => e[0] === 'resized' && e[1].width === 1000 && e[1].height === 700) && n;");
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_TRUE(notes->is_array()) << notes->dump();
  EXPECT_EQ(call("window|outer_position"), Json({{"ok", true}, {"value", {{"x", 120}, {"y", 90}}}}));
  // A logical 1000×700 read back as physical 1000×700 only holds at a scale factor of 1, as the
  // test expects on this display.
  EXPECT_EQ(call("window|outer_size"), Json({{"ok", true}, {"value", {{"width", 1000}, {"height", 700}}}}));
  // The one screen of the private display, without a window manager to reserve panels.
  const Json screen = {{"x", 0}, {"y", 0}};
  // This is the base fixture's screen(), so the test must stay on WebviewWindows, not a subclass.
  const Json size = {{"width", 1600}, {"height", 1000}};
  auto monitors = call("window|available_monitors");
  ASSERT_EQ(monitors["value"].size(), 1u) << monitors.dump();
  EXPECT_EQ(monitors["value"][0]["position"], screen);
  EXPECT_EQ(monitors["value"][0]["size"], size);
  EXPECT_EQ(monitors["value"][0]["workArea"], Json({{"position", screen}, {"size", size}}));
  in_window("/settings");
  auto others = driver->execute("return window.notes;");
  ASSERT_TRUE(others) << others.error();
  // Settings saw nothing: its listeners hear only its own window's events.
  EXPECT_EQ(*others, Json::array());
}

// Presses at (x, y), waits until `ready` holds, then moves the pointer by (dx, dy) in steps.
template <typename Ready>
void drag(XDisplay& display, int x, int y, int dx, int dy, Ready ready) {
  // The button goes down before ready() is checked, so the page can start its move on the press; a
  // false ready is recorded but the drag still runs and releases.
  ASSERT_TRUE(display.pointer_move(x, y));
  ASSERT_TRUE(display.pointer_button(true));
  EXPECT_TRUE(ready());
  // Ten moves 20 ms apart; integer division lands the last one exactly on (x + dx, y + dy), e.g.
  // dx 150 gives 15, 30, … 150.
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(display.pointer_move(x + dx * step / 10, y + dy * step / 10));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(display.pointer_button(false));
}

TEST_F(WebviewWindows, MainWindowMovesFromItsDragRegionAndResizesFromItsEdge) {
  in_window("/");
  EXPECT_EQ(call("window|show")["ok"], true);
  // A known start: the drag below should move the window from (100, 100) by (150, 90) to (250,
  // 190).
  EXPECT_EQ(call("window|set_position", {{"position", {{"type", "Physical"}, {"x", 100}, {"y", 100}}}})["ok"], true);
  auto& display = session->display();
  // Pointer input only reaches the window once the X server shows it.
  ASSERT_TRUE(eventually([&] { return display.window_viewable("Tandrel"); }));

  // The fixture's top bar carries data-tandrel-drag-region. The press goes there once the page,
  // laid out where the window now is, sees the pointer over the bar; the page says when the move
  // it asked for has begun.
  ASSERT_TRUE(
      driver->execute("window.pointerOnBar = false;"
                      "document.addEventListener('pointermove', (e) => {"
                      "  if (e.target.closest('[data-tandrel-drag-region]')) window.pointerOnBar = true;"
                      "});"));
  // Alternating x between 400 and 401 makes each attempt a real motion, so the page gets a
  // pointermove even when the pointer is already there; (400, 110) is 10 pixels below the window's
  // top.
  int nudge = 0;
  ASSERT_TRUE(eventually([&] {
    (void)display.pointer_move(400 + nudge++ % 2, 110);
    auto on_bar = driver->execute("return window.pointerOnBar;");
    return on_bar && *on_bar == true;
  }));
  // The drag starts where the page saw the pointer, and moving waits until the page reports that
  // the move it asked for has begun.
  drag(display, 400, 110, 150, 90, [&] {
    auto started = driver->wait_for("return window.dragStarted === true;");
    return started && *started == true;
  });
  Json position = Json::object();
  eventually([&] {
    position = call("window|outer_position")["value"];
    return position == Json({{"x", 250}, {"y", 190}});
  });
  EXPECT_EQ(position, Json({{"x", 250}, {"y", 190}}));

  // The right edge resizes at once, without a round trip through the page.
  auto size = call("window|inner_size")["value"];
  ASSERT_TRUE(size.is_object());
  // Two pixels inside the right edge; e.g. with a 1200 width this is 250 + 1200 − 2 = 1448, and
  // the press goes 400 pixels below the top.
  const int right = position["x"].get<int>() + size["width"].get<int>() - 2;
  // No readiness wait: the edge resize needs no page message, so the drag starts at once.
  drag(display, right, position["y"].get<int>() + 400, 60, 0, [] { return true; });
  Json resized = Json::object();
  eventually([&] {
    resized = call("window|inner_size")["value"];
    return resized.value("width", 0) == size["width"].get<int>() + 60;
  });
  // Only the width grows, by the 60 dragged; the height must stay as it was.
  EXPECT_EQ(resized, Json({{"width", size["width"].get<int>() + 60}, {"height", size["height"]}}));
}

TEST_F(WebviewWindowsOnALargeScreen, EachWindowOpensWithItsTitleAndSizeAndStopsAtItsMinimumSize) {
  struct Case {
    const char* route;
    const char* title;
    int width, height, min_width, min_height;
  };
  const Case cases[] = {
      {"/", "Tandrel", 1200, 800, 900, 600},
      {"/settings", "Settings \u2014 Tandrel", 1280, 1050, 1000, 720},
      // Sound behaviour: the overlay's minimum admits its smallest scale.
      {"/overlay", "Tandrel HUD", 440, 160, 308, 115},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    in_window(c.route);
    EXPECT_EQ(call("window|title")["value"], c.title);
    EXPECT_EQ(call("window|show")["ok"], true);
    const Json size{{"width", c.width}, {"height", c.height}};
    EXPECT_EQ(settled("window|inner_size", size), size);
    // Asked to shrink below its minimum, the window stops there.
    EXPECT_EQ(call("window|set_size", {{"size", {{"type", "Physical"}, {"width", 100}, {"height", 50}}}})["ok"], true);
    // 100×50 is below every window's minimum, so the request succeeds but each window stops at its
    // own minimum.
    const Json minimum{{"width", c.min_width}, {"height", c.min_height}};
    EXPECT_EQ(settled("window|inner_size", minimum), minimum);
  }
}

// Sound behaviour: a window's first size is held to the work area, so on a 768-pixel screen the
// main and settings windows keep their bottom edge (Save and Cancel, the status bar) on screen.
TEST_F(WebviewWindowsOnASmallScreen, WindowsOpenWithinTheWorkAreaAtTheirConfiguredWidth) {
  struct Case {
    const char* route;
    int width, height;
  };
  // On this display the work area is the full 1366×768 screen, so heights cap at 768 while widths
  // stay as configured; the 160-high overlay is untouched.
  const Case cases[] = {
      {"/", 1200, 768},
      {"/settings", 1280, 768},
      {"/overlay", 440, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    in_window(c.route);
    EXPECT_EQ(call("window|show")["ok"], true);
    const Json size{{"width", c.width}, {"height", c.height}};
    EXPECT_EQ(settled("window|outer_size", size), size);
    const Json position = call("window|outer_position")["value"];
    ASSERT_TRUE(position.is_object()) << position.dump();
    EXPECT_GE(position["y"].get<int>(), 0);
    // The whole outer height lies on screen: for main at 768 high, y must be 0.
    EXPECT_LE(position["y"].get<int>() + c.height, 768);
  }
}

// Only a new-window target with a web URL may open outside; a plain link and a file: link must do
// nothing, and no click may move the window off its page.
TEST_F(WebviewWindows, LinksOpenOutsideOnlyForNewWindowTargetsAndNeverNavigateTheWindow) {
  in_window("/");
  EXPECT_EQ(call("window|show")["ok"], true);
  // arguments[0] is the list of [id, href, target] triples; the outer array is the script's
  // argument list.
  ASSERT_TRUE(
      driver->execute("for (const [id, href, target] of arguments[0]) {"
                      "  const a = document.createElement('a'); a.id = id; a.href = href; a.textContent = id;"
                      "  if (target) a.target = target; a.style.display = 'block';"
                      "  document.querySelector('.box').appendChild(a);"
                      "} return true;",
                      Json::array({Json::array({Json::array({"out", "https://example.com/new", "_blank"}),
                                                Json::array({"plain", "https://example.com/plain", ""}),
                                                Json::array({"file", "file:///etc/hostname", "_blank"})})})));
  // "out" goes last, so waiting for its report line gives the earlier clicks time to reach the
  // report before the report is scanned.
  for (const char* id : {"plain", "file", "out"}) {
    auto element = driver->find(std::string("#") + id);
    ASSERT_TRUE(element) << element.error();
    ASSERT_TRUE(driver->click(*element)) << id;
  }
  EXPECT_TRUE(session->wait_for_report("open-externally https://example.com/new"));
  auto location = driver->execute("return location.href;");
  ASSERT_TRUE(location) << location.error();
  EXPECT_EQ(*location, "tandrel://localhost/");
  for (const auto& line : session->report()) {
    EXPECT_EQ(line.find("example.com/plain"), std::string::npos) << line;
    EXPECT_EQ(line.find("file:"), std::string::npos) << line;
  }
}

TEST_F(WebviewWindows, OverlayIsTranslucentOverTheWindowBelowIt) {
  in_window("/");
  EXPECT_EQ(call("window|show")["ok"], true);
  EXPECT_EQ(call("window|show", {{"label", "settings"}})["ok"], true);
  // Settings covers x 40 to 1040 and y 20 to 740; main sits over part of it at (500, 160) and is
  // focused, and the overlay at (350, 500) overlaps both.
  EXPECT_EQ(call("window|set_position",
                 {{"label", "settings"}, {"position", {{"type", "Physical"}, {"x", 40}, {"y", 20}}}})["ok"],
            true);
  EXPECT_EQ(call("window|set_size",
                 {{"label", "settings"}, {"size", {{"type", "Logical"}, {"width", 1000}, {"height", 720}}}})["ok"],
            true);
  EXPECT_EQ(call("window|set_position", {{"position", {{"type", "Physical"}, {"x", 500}, {"y", 160}}}})["ok"], true);
  EXPECT_EQ(call("window|set_focus")["ok"], true);
  EXPECT_EQ(call("window|show", {{"label", "overlay"}})["ok"], true);
  EXPECT_EQ(call("window|set_position",
                 {{"label", "overlay"}, {"position", {{"type", "Physical"}, {"x", 350}, {"y", 500}}}})["ok"],
            true);
  auto& display = session->display();
  ASSERT_TRUE(eventually([&] { return display.window_viewable("Tandrel HUD"); }));

  // The HUD straddles settings (#24344a) and main (#d0e4f0); its box is rgb(30, 30, 38) at 55 %
  // with a clear 4 px margin.
  const unsigned long settings_colour = 0x24344a;
  // Polls one pixel until accept holds and returns the last read, error or colour; inside this
  // test it hides the fixture's settled member.
  auto settled = [&](int x, int y, auto accept) {
    std::expected<unsigned long, std::string> value;
    eventually([&] {
      value = display.pixel(x, y);
      return value && accept(*value);
    });
    return value;
  };
  // Let the settings page repaint at its new size first.
  (void)settled(300, 400, [&](unsigned long v) { return v == settings_colour; });
  // (351, 600) is one pixel into the overlay's 4 px clear margin and left of main, so settings
  // must show through unchanged.
  auto margin = settled(351, 600, [&](unsigned long v) { return v == settings_colour; });
  ASSERT_TRUE(margin) << margin.error();
  EXPECT_EQ(*margin, settings_colour) << std::hex << *margin;
  // (700, 600) lies in the overlay's box over main; 55 % of 30 plus 45 % of 0xd0 gives a red near
  // 110 (0x6e), inside the accepted 0x50 to 0xa0 range.
  auto box = settled(700, 600, [](unsigned long v) { return ((v >> 16) & 0xff) > 0x50 && ((v >> 16) & 0xff) < 0xa0; });
  ASSERT_TRUE(box) << box.error();
  unsigned long red = (*box >> 16) & 0xff;
  EXPECT_GT(red, 30u + 40u) << std::hex << *box;    // not the opaque box colour
  EXPECT_LT(red, 0xd0u - 40u) << std::hex << *box;  // not the page below unchanged

  auto has = [](const std::vector<std::string>& hints, const char* hint) {
    return std::find(hints.begin(), hints.end(), hint) != hints.end();
  };
  // The overlay stays above, off the taskbar and undecorated; main is undecorated too but neither
  // above nor off the taskbar.
  auto overlay_hints = display.window_hints("Tandrel HUD");
  ASSERT_TRUE(overlay_hints) << overlay_hints.error();
  EXPECT_TRUE(has(*overlay_hints, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(has(*overlay_hints, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(has(*overlay_hints, "undecorated"));
  auto main_hints = display.window_hints("Tandrel");
  ASSERT_TRUE(main_hints) << main_hints.error();
  EXPECT_TRUE(has(*main_hints, "undecorated"));
  EXPECT_FALSE(has(*main_hints, "_NET_WM_STATE_ABOVE"));
  EXPECT_FALSE(has(*main_hints, "_NET_WM_STATE_SKIP_TASKBAR"));

  const char* shots = std::getenv("TANDREL_SHOT_DIR");
  // The screenshot goes to TANDREL_SHOT_DIR when set, else to the session's folder; a failed save
  // fails the test.
  auto saved = display.screenshot((shots ? std::filesystem::path(shots) : session->dir()) / "webview-windows.png");
  EXPECT_TRUE(saved) << saved.error();
}

}  // namespace
}  // namespace tandrel::test
