/*
 * Answers the page's commands for app data, event listeners and resources, mostly by turning JSON
 * arguments into calls on the Bridge. A known operation is answered with a value or an error
 * message and returns true; an unknown one returns false with no reply. Apart from the test event
 * sent by a worker, replies are given before call returns. The facilities other than app hold a
 * plain reference to the Bridge, which must therefore outlive their use.
 */
#include "shell/core_facilities.hpp"

#include <cstdio>

#include "common/json_writer.hpp"
#include "common/runtime.hpp"
#include "shell/test_dialog_answers.hpp"

namespace tessoly::shell {
namespace {

// A required key of an exact JSON kind; the message names the command and the key.
template <typename Check>
Result<const Json*> require(const Json& args, std::string_view command, std::string_view key, Check check,
                            std::string_view kind) {
  // The returned pointer leads into args, so it is valid only while args lives unchanged. A listen
  // call without handler fails with "command plugin:event|listen missing required key handler"
  // after the common prefix.
  const auto found = args.find(key);
  if (found == args.end()) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                "`: command " + std::string(command) + " missing required key " + std::string(key));
  }
  if (!check(*found)) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " +
                std::string(kind));
  }
  return &*found;
}

// Parsed JSON counts only non-negative whole numbers as unsigned: 7 passes, while -1, 7.0 and "7"
// are refused.
bool is_id(const Json& value) { return value.is_number_unsigned(); }
bool is_text(const Json& value) { return value.is_string(); }

// Keeps its own copies: the facility may outlive the configuration it was made from.
class AppFacility final : public Facility {
 public:
  explicit AppFacility(const AppConfig& config)
      : version_(config.version.text), name_(config.product_name), identifier_(config.identifier) {}
  bool call(std::string_view operation, const Json&, FacilityReply reply) override {
    // The comma runs the reply first and then yields true, so the call is reported as handled.
    if (operation == "version") return reply(Json(version_)), true;
    if (operation == "name") return reply(Json(name_)), true;
    if (operation == "identifier") return reply(Json(identifier_)), true;
    return false;
  }

 private:
  const std::string version_;
  const std::string name_;
  const std::string identifier_;
};

class EventFacility final : public Facility {
 public:
  explicit EventFacility(Bridge& bridge) : bridge_(bridge) {}
  bool call(std::string_view operation, const Json& args, FacilityReply reply) override {
    if (operation == "listen") return reply(listen(args)), true;
    if (operation == "unlisten") return reply(unlisten(args)), true;
    return false;
  }

 private:
  // Both arguments are checked before the bridge is touched, so a bad call registers nothing. The
  // page receives what Bridge::listen returns.
  Result<Json> listen(const Json& args) {
    const auto* event = TRY(require(args, "plugin:event|listen", "event", is_text, "a string"));
    const auto* handler = TRY(require(args, "plugin:event|listen", "handler", is_id, "a callback id"));
    return Json(bridge_.listen(event->get<std::string>(), handler->get<std::uint64_t>()));
  }
  // The reply is null in each successful case; the page is not told whether such a listener
  // existed.
  Result<Json> unlisten(const Json& args) {
    const auto* event = TRY(require(args, "plugin:event|unlisten", "event", is_text, "a string"));
    const auto* event_id = TRY(require(args, "plugin:event|unlisten", "eventId", is_id, "a listener id"));
    bridge_.unlisten(event->get<std::string>(), event_id->get<std::uint64_t>());
    return Json(nullptr);
  }
  Bridge& bridge_;
};

class ResourcesFacility final : public Facility {
 public:
  explicit ResourcesFacility(Bridge& bridge) : bridge_(bridge) {}
  bool call(std::string_view operation, const Json& args, FacilityReply reply) override {
    if (operation != "close") return false;
    auto rid = require(args, "plugin:resources|close", "rid", is_id, "a resource id");
    // call returns a bool, so the error cannot be passed up as listen does. It goes to the page
    // through reply, and true still says that the operation was known.
    if (!rid) return reply(fail(rid.error())), true;
    // Closing an id that is already gone is no error: the page may release twice.
    bridge_.resources().close(static_cast<std::uint32_t>((*rid)->get<std::uint64_t>()));
    reply(Json(nullptr));
    return true;
  }

 private:
  Bridge& bridge_;
};

#ifdef TESSOLY_SHELL_TEST_BUILD
class EndToEndFacility final : public Facility {
 public:
  explicit EndToEndFacility(Bridge& bridge) : bridge_(bridge) {}
  bool call(std::string_view operation, const Json& args, FacilityReply reply) override {
    if (operation == "mark") {
      // A time mark for the start-up measurement, read from standard output.
      std::printf("tessoly-mark %s\n", args.value("label", std::string("mark")).c_str());
      // Standard output is usually buffered in blocks when it is a pipe; without the flush a
      // reader would see the mark late.
      std::fflush(stdout);
      reply(Json(nullptr));
      return true;
    }
    if (operation == "answer_file_dialog") {
      // The next open or save dialog answers this (a path, or null for a cancel) without showing.
      const auto answer = args.find("answer");
      // The key must be present even for a cancel: an explicit null is queued, a missing key is an
      // error.
      if (answer == args.end() || !(answer->is_string() || answer->is_null())) {
        return reply(fail("invalid args `answer` for command `plugin:e2e|answer_file_dialog`: expected a string or null")),
               true;
      }
      // DialogFacility::choose takes from this same queue before it builds a dialog.
      test_dialog_answers().push(*answer);
      reply(Json(nullptr));
      return true;
    }
    if (operation != "emit_from_worker") return false;
    auto event = require(args, "plugin:e2e|emit_from_worker", "event", is_text, "a string");
    if (!event) return reply(fail(event.error())), true;
    // The worker may run after this call has returned, so the task owns the name, the payload text
    // and a copy of the reply, and touches neither args nor this facility.
    runtime().post([app = bridge_.app(), name = (*event)->get<std::string>(),
                    payload = dump_compact(args.value("payload", Json(nullptr))), reply] {
      auto sent = app->emit_event(name, payload);
      reply(sent ? Result<Json>(Json(nullptr)) : fail(sent.error()));
    });
    return true;
  }

 private:
  Bridge& bridge_;
};
#endif

}  // namespace

// The names given here are the facility part of a page command, so "app" serves
// plugin:app|version. The config is needed only during this call, because AppFacility copies what
// it uses.
void add_core_facilities(Bridge& bridge, const AppConfig& config) {
  bridge.add_facility("app", std::make_unique<AppFacility>(config));
  bridge.add_facility("event", std::make_unique<EventFacility>(bridge));
  bridge.add_facility("resources", std::make_unique<ResourcesFacility>(bridge));
#ifdef TESSOLY_SHELL_TEST_BUILD
  bridge.add_facility("e2e", std::make_unique<EndToEndFacility>(bridge));
#endif
}

}  // namespace tessoly::shell
