#include "launcher/command_line.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "json/reader.h"
#include "json/writer.h"
#include "launcher/launcher_api.h"
#include "launcher/page_bridge.h"
#include "launcher/page_operations.h"
#include "launcher/startup.h"
#include "launcher/timer_watch.h"
#include "launcher/window.h"
#include "platform/csharp_compiler.h"
#include "platform/environment.h"
#include "platform/http_client.h"
#include "platform/process_facility.h"

namespace spindrel {

namespace {

constexpr const char* kUsage =
    "Usage: spindrel [--automation]\n"
    "       spindrel call OPERATION [ARG ...]\n"
    "       spindrel --help | --version\n"
    "\n"
    "Without arguments, opens the launcher window; with --automation, WebKit's\n"
    "WebDriver may drive it. With \"call\", runs one page operation and prints its\n"
    "JSON result on one line. Each ARG is one JSON value,\n"
    "for example: spindrel call add_custom_game '\"Star Tug\"' '\"startug.exe\"' '\"#ff8800\"'\n"
    "\n"
    "Operations: get_games, add_custom_game NAME EXE COLOR, launch_game EXE,\n"
    "            stop_game EXE, stop_all, get_status,\n"
    "            remove_custom_game EXE, edit_custom_game EXE NAME NEW_EXE COLOR,\n"
    "            get_settings, set_favourite EXE BOOL, set_hidden EXE BOOL,\n"
    "            set_view grid|list, set_sort name|recent|running,\n"
    "            launch_game_for EXE MINUTES, cancel_timer EXE\n"
    "\n"
    "Environment: APPDATA (root of the data folder \"Zephlor\", else the home folder),\n"
    "             SPINDREL_STEAM_HOST, SPINDREL_BING_HOST (hosts of the image services)\n";

// The platform services of this system, made once and kept for the whole run.
struct PlatformServices {
  std::unique_ptr<platform::ProcessFacility> processes = platform::make_process_facility();
  std::unique_ptr<platform::HttpClient> http = platform::make_http_client();
  std::unique_ptr<platform::CSharpCompiler> compiler = platform::make_csharp_compiler();

  Services services() const {
    IconHosts hosts;
    if (auto steam = platform::environment_variable("SPINDREL_STEAM_HOST")) hosts.steam_host = *steam;
    if (auto bing = platform::environment_variable("SPINDREL_BING_HOST")) hosts.bing_host = *bing;
    return Services{*processes, *http, *compiler, hosts};
  }
};

int fail(const std::string& message, int status) {
  std::cerr << "spindrel: " << message << "\n";
  return status;
}

Result<json::Array> parse_arguments(const std::vector<std::string>& args, std::size_t first) {
  json::Array values;
  for (std::size_t i = first; i < args.size(); ++i) {
    Result<json::Value> value = json::parse(args[i]);
    if (!value) return Error{"argument " + std::to_string(i - first + 1) + " is not JSON (" + value.message() + ")"};
    values.push_back(std::move(*value));
  }
  return values;
}

int run_call(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail("call needs an OPERATION (see --help)", 2);
  const std::string& operation = args[1];
  int arity = page_operation_arity(operation);
  if (arity < 0) return fail("unknown operation \"" + operation + "\" (see --help)", 2);
  if (static_cast<int>(args.size()) - 2 != arity) {
    return fail(operation + " takes " + std::to_string(arity) + " argument(s), not " +
                    std::to_string(args.size() - 2), 2);
  }
  Result<json::Array> values = parse_arguments(args, 2);
  if (!values) return fail(values.message(), 2);

  Result<Paths> paths = start_up();
  if (!paths) return fail(paths.message(), 1);
  PlatformServices platform_services;
  RodivedAvodidodIVE api(*paths, platform_services.services());
  Result<json::Value> result = call_page_operation(api, operation, *values);
  if (!result) return fail(result.message(), 1);
  std::cout << json::format_compact(*result) << "\n";
  return 0;
}

// Opens the launcher window and runs it until it is closed. The program then ends at
// once, without destructors: page calls that still run must not hold the exit up, and
// nothing is saved or stopped at the end.
int run_window_program(bool automation) {
  Result<Paths> paths = start_up();
  if (!paths) return fail(paths.message(), 1);
  PlatformServices platform_services;
  RodivedAvodidodIVE api(*paths, platform_services.services());
  // Lives until the program ends, as the window's timers must.
  Result<std::unique_ptr<TimerWatch>> timers = TimerWatch::start(api);
  if (!timers) return fail(timers.message(), 1);
  PageBridge bridge(api);
  WindowSettings settings = launcher_window_settings(*paths, automation);
  settings.place = api._window_place();
  settings.place_changed = [&api](const settings::WindowPlace& place) { api._remember_window_place(place); };
  Result<void> ran = run_window(settings, bridge);
  if (!ran) return fail(ran.message(), 1);
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(0);
}

}  // namespace

int run_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return run_window_program(false);
  const std::string& first = args[0];
  if (first == "--automation" && args.size() == 1) return run_window_program(true);
  if (first == "--help" || first == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (first == "--version") {
    std::cout << "spindrel " << SPINDREL_VERSION << "\n";
    return 0;
  }
  if (first == "call") return run_call(args);
  return fail("unknown argument \"" + first + "\" (see --help)", 2);
}

}  // namespace spindrel
