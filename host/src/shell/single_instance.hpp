#pragma once
// One window per data folder: a second start brings the running window forward and ends. On the
// session bus this is GtkApplication's own uniqueness, under an id made from the data folder (so
// other folders run side by side); without a bus, a lock file in the folder that the running window
// holds for its lifetime tells a second start that it runs. Tools that work on the folder without a
// window (scripts/invoke) take no part in it.
#include <filesystem>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "common/result.hpp"
#include "shell/gobject_ptr.hpp"

namespace tessoly::shell {

class SingleInstance {
 public:
  enum class Outcome {
    first,      // this process owns the folder now
    forwarded,  // a window runs on the folder and was asked to come forward
    running,    // a window runs on the folder, which could not be asked (no common session bus)
  };

  // Needs GTK initialised. Fails only when the application cannot be registered; a folder that
  // cannot hold the lock file runs without it.
  static Result<Outcome> claim(const std::string& identifier, const std::filesystem::path& data_dir,
                               std::unique_ptr<SingleInstance>& owner);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // A later start's request to come forward presents this window; held weakly.
  void present_on_activation(GtkWindow* window);

  // Gives up the bus name and waits until the bus has it: a restart (exec of the program) then
  // registers afresh instead of finding the name still held by this run.
  void leave_bus();

 private:
  SingleInstance(GObjectPtr<GtkApplication> application, int lock_fd)
      : application_(std::move(application)), lock_fd_(lock_fd) {}

  GObjectPtr<GtkApplication> application_;
  int lock_fd_;  // -1: no lock file
};

}  // namespace tessoly::shell
