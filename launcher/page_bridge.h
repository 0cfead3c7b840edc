#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "launcher/launcher_api.h"
#include "launcher/window.h"
#include "support/result.h"

namespace spindrel {

// Runs a page operation by name with its arguments: the page operations of the launcher
// API object, or a stand-in where a test needs one.
using PageOperationRunner =
    std::function<Result<json::Value>(std::string_view operation, const json::Array& args)>;

// The same, answering with the result already written as compact JSON text.
using PageAnswerRunner =
    std::function<Result<std::string>(std::string_view operation, const json::Array& args)>;

// The text of an answer as the window carries it: a copy of the shared text.
PageCalls::Answer answer_text(const Result<std::shared_ptr<const std::string>>& answer);

// One page call from start to end on the calling thread: `arguments_json` read as a JSON
// array, the operation run, its result written as compact JSON text. An error when the
// arguments are not a JSON array, or with the message of a failure that escaped the
// operation (an unknown name among them).
PageCalls::Answer answer_page_call(const PageOperationRunner& run, std::string_view operation,
                                   std::string_view arguments_json);

// The page bridge: carries the page's calls to the page operations, each call on a
// thread of its own so that a slow one (a launch that compiles, a stop that waits) holds
// up neither the window nor another call, and answers in whatever order they end. This is
// the protocol, once; each window (WebKitGTK's script messages, the browser window's
// loopback server) supplies only the transport.
class PageBridge final : public PageCalls {
 public:
  // Calls the page operations of `api`, which must outlive every call.
  explicit PageBridge(RodivedAvodidodIVE& api);
  // Calls through `run` instead.
  explicit PageBridge(PageOperationRunner run);
  explicit PageBridge(PageAnswerRunner run);

  std::vector<std::string> operation_names() const override;
  Answer call(std::string_view operation, std::string_view arguments_json) override;
  void start_call(std::string operation, std::string arguments_json,
                  std::function<void(Answer)> answer) override;

 private:
  PageAnswerRunner run_;
};

}  // namespace spindrel
