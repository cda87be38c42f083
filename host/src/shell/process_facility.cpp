#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/gtk_facilities.hpp"

namespace tessoly::shell {
namespace {

class ProcessFacility final : public Facility {
 public:
  explicit ProcessFacility(ProcessControl& control) : control_(control) {}

  bool call(std::string_view operation, const Json& args, FacilityReply reply) override {
    if (operation == "exit") {
      const auto code = args.find("code");
      control_.exit_code = code != args.end() && code->is_number_integer() ? code->get<int>() : 0;
      reply(Json(nullptr));
      gtk_main_quit();
    } else if (operation == "restart") {
      restart(std::move(reply));
    } else {
      return false;
    }
    return true;
  }

 private:
  void restart(FacilityReply reply) {
    std::vector<char*> argv;
    for (auto& arg : control_.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(control_.program.c_str(), argv.data());
    reply(fail("restart failed: " + std::string(std::strerror(errno))));
  }

  ProcessControl& control_;
};

}  // namespace

std::unique_ptr<Facility> make_process_facility(ProcessControl& control) {
  return std::make_unique<ProcessFacility>(control);
}

}  // namespace tessoly::shell
