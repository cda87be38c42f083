/*
 * Answers the page's two updater commands by handing the work to a task runner and replying from
 * inside the task. A check that finds a release stores it in the bridge's resource table and sends
 * the page a number for it along with the texts to show. The install command looks that number up
 * again, so it installs the release the check found and takes no version or address from the page.
 * Arguments are read before a task is queued; a bad one is answered at once.
 */
#include "shell/updater_facility.hpp"

namespace tessoly::shell {
namespace {

struct UpdateResource final : Resource {
  explicit UpdateResource(update::Release found) : release(std::move(found)) {}
  update::Release release;
};

// An absent text becomes JSON null, so its key still appears in the answer.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// "timeout" in milliseconds; absent, null or not a positive integer means no limit.
update::Timeout read_timeout(const Json& args) {
  // 30000 gives a limit of 30 seconds; 0, -5 and 1.5 give none.
  const auto found = args.find("timeout");
  if (found == args.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() == 0) return std::nullopt;
  return std::chrono::milliseconds(found->get<std::uint64_t>());
}

// An unknown download size is sent as a null contentLength. An event that is neither Started nor
// Progress falls through to Finished, which carries no data.
Json event_json(const update::UpdateEvent& event) {
  if (const auto* started = std::get_if<update::Started>(&event)) {
    return {{"event", "Started"},
            {"data", {{"contentLength", started->content_length ? Json(*started->content_length) : Json(nullptr)}}}};
  }
  if (const auto* progress = std::get_if<update::Progress>(&event)) {
    return {{"event", "Progress"}, {"data", {{"chunkLength", progress->chunk_length}}}};
  }
  return {{"event", "Finished"}};
}

class UpdaterFacility final : public Facility {
 public:
  UpdaterFacility(Bridge& bridge, update::UpdateSettings settings, std::function<void(std::function<void()>)> run_task,
                  UpdaterOperations operations)
      : bridge_(bridge),
        settings_(std::move(settings)),
        run_task_(std::move(run_task)),
        operations_(std::move(operations)) {}

  // True means the operation was recognised, not that it succeeded: success and failure both
  // travel through `reply`. On false, `reply` has not been used.
  bool call(std::string_view operation, const Json& args, FacilityReply reply) override {
    if (operation == "check") {
      check(args, std::move(reply));
    } else if (operation == "download_and_install") {
      download_and_install(args, std::move(reply));
    } else {
      return false;
    }
    return true;
  }

 private:
  void check(const Json& args, FacilityReply reply) {
    // `args` is only a reference, so the timeout is read here, while the task is being built, and
    // not inside it.
    run_task_([this, timeout = read_timeout(args), reply = std::move(reply)] {
      auto found = operations_.check(settings_, timeout);
      if (!found) return reply(fail(found.error()));
      // Two layers: the outer result holds an error, the inner optional is empty when there is no
      // update, which the page sees as null.
      if (!*found) return reply(Json(nullptr));
      const update::Release& release = **found;
      Json answer{{"currentVersion", settings_.current_version},
                  {"version", release.version},
                  {"date", optional_text(release.pub_date)},
                  {"body", optional_text(release.notes)}};
      // The resource holds its own copy of the release, since `found` ends with this task.
      answer["rid"] = bridge_.resources().add(std::make_shared<UpdateResource>(release));
      reply(std::move(answer));
    });
  }

  void download_and_install(const Json& args, FacilityReply reply) {
    const auto rid = args.find("rid");
    const auto on_event = args.find("onEvent");
    if (rid == args.end() || !rid->is_number_unsigned()) {
      return reply(fail("invalid args `rid` for command `plugin:updater|download_and_install`: expected a resource id"));
    }
    if (on_event == args.end() || !on_event->is_number_unsigned()) {
      return reply(
          fail("invalid args `onEvent` for command `plugin:updater|download_and_install`: expected a channel"));
    }
    auto resource = bridge_.resources().get<UpdateResource>(static_cast<std::uint32_t>(rid->get<std::uint64_t>()));
    if (!resource) return reply(fail("resource id " + std::to_string(rid->get<std::uint64_t>()) + " is invalid"));
    // The channel is looked up and the timeout read before queuing, so the task does not touch
    // `args`.
    run_task_([this, resource, channel = bridge_.channel(on_event->get<std::uint64_t>()), timeout = read_timeout(args),
               reply = std::move(reply)] {
      // The callback borrows `channel` from the task, so it must not be called after this
      // operation has returned.
      auto installed = operations_.download_and_install(
          settings_, resource->release, [&channel](const update::UpdateEvent& event) { channel.send(event_json(event)); },
          timeout);
      reply(installed ? Result<Json>(Json(nullptr)) : fail(installed.error()));
    });
  }

  Bridge& bridge_;
  // Tasks read the settings on worker threads; being const, they need no lock.
  const update::UpdateSettings settings_;
  std::function<void(std::function<void()>)> run_task_;
  UpdaterOperations operations_;
};

}  // namespace

std::unique_ptr<Facility> make_updater_facility(Bridge& bridge, update::UpdateSettings settings,
                                                std::function<void(std::function<void()>)> run_task,
                                                UpdaterOperations operations) {
  return std::make_unique<UpdaterFacility>(bridge, std::move(settings), std::move(run_task), std::move(operations));
}

}  // namespace tessoly::shell
