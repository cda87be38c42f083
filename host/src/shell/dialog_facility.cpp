/*
 * Shows the message, open and save dialogs the page asks for and sends back their outcome. A call
 * builds a GTK dialog from the JSON options, ties the reply to its response signal and returns
 * without waiting; the signal handler later replies and disposes of the dialog. The parent window
 * is looked up for each dialog through a weak reference. Absent or wrongly typed options fall back
 * to defaults, while a message without a text string is an error.
 */
#include <string>

#include "shell/gtk_facilities.hpp"
#include "shell/test_dialog_answers.hpp"

namespace tessoly::shell {
namespace {

// Holds what the response handler needs after the call has returned. The signal connection owns
// it: the destroy notify passed along with it deletes it when the connection's closure goes.
struct PendingReply {
  FacilityReply reply;
  bool multiple = false;
};

std::string text_or(const Json& object, const char* key, std::string fallback = {}) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// Only a JSON true counts; 1, "true" and null all read as false.
bool flag(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  const auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& entry : *filters) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_or(entry, "name").c_str());
    if (const auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (extension.is_string()) gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Where a dialog starts when the page names no folder: the user's documents, else home; never the
// program's working folder.
std::filesystem::path user_start_folder() {
  std::error_code error;
  // The string belongs to GLib and must not be freed; it is null when no documents folder is
  // configured. The error argument makes a missing folder read as false instead of throwing.
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      documents != nullptr && std::filesystem::is_directory(documents, error)) {
    return documents;
  }
  return g_get_home_dir();
}

// defaultPath: a folder to start in, or a file whose folder is opened (and whose name a save offers);
// a relative one is taken from the start folder.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  const std::filesystem::path given = user_start_folder() / std::filesystem::path(path);
  std::error_code error;
  if (path.empty() || std::filesystem::is_directory(given, error)) {
    gtk_file_chooser_set_current_folder(chooser, given.c_str());
    return;
  }
  gtk_file_chooser_set_current_folder(chooser, given.parent_path().c_str());
  if (saving) gtk_file_chooser_set_current_name(chooser, given.filename().c_str());
}

// The shape of the answer follows the request, not the count: with multiple set, one chosen file
// still comes as an array of one. GTK hands over the names, and Json copies them, so they are
// freed here.
Json chosen(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    char* name = gtk_file_chooser_get_filename(chooser);
    Json path = name != nullptr ? Json(name) : Json(nullptr);
    g_free(name);
    return path;
  }
  Json paths = Json::array();
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) paths.push_back(static_cast<char*>(item->data));
  g_slist_free_full(names, g_free);
  return paths;
}

class DialogFacility final : public Facility {
 public:
  explicit DialogFacility(std::shared_ptr<const WeakObject<GtkWindow>> parent) : parent_(std::move(parent)) {}

  bool call(std::string_view operation, const Json& args, FacilityReply reply) override {
    if (operation == "message") {
      message(args, std::move(reply));
    } else if (operation == "open" || operation == "save") {
      const auto options = args.find("options");
      choose(operation == "save", options != args.end() && options->is_object() ? *options : Json::object(),
             std::move(reply));
    } else {
      return false;
    }
    return true;
  }

 private:
  void message(const Json& args, FacilityReply reply) {
    const auto text = args.find("message");
    if (text == args.end() || !text->is_string()) {
      return reply(fail("invalid args `message` for command `plugin:dialog|message`: expected a string"));
    }
    // A strong reference until this method ends, so the window cannot be freed while the dialog is
    // being built. If it is already gone, the dialog is created without a parent.
    const auto parent = parent_->get();
    // The text goes in through "%s", so a percent sign in the page's message is shown and not read
    // as a format.
    GtkWidget* box = gtk_message_dialog_new(parent.get(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            message_type(text_or(args, "kind")), GTK_BUTTONS_OK, "%s",
                                            text->get<std::string>().c_str());
    gtk_window_set_title(GTK_WINDOW(box), text_or(args, "title", "Tessoly").c_str());
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
          // The response code is ignored: closing the window answers true just as the OK button
          // does.
          static_cast<PendingReply*>(data)->reply(Json(true));
          gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        new PendingReply{std::move(reply)}, [](gpointer data, GClosure*) { delete static_cast<PendingReply*>(data); },
        GConnectFlags{});
    gtk_widget_show(box);
  }

  void choose(bool saving, const Json& options, FacilityReply reply) {
#ifdef TESSOLY_SHELL_TEST_BUILD
    // A queued test answer is sent at once, and the options are not looked at.
    if (auto answer = test_dialog_answers().take()) return reply(std::move(*answer));
#endif
    // A save names a single file, so both flags are forced off for it whatever the page sent.
    const bool directory = !saving && flag(options, "directory");
    const bool multiple = !saving && flag(options, "multiple");
    const GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    const auto parent = parent_->get();
    GtkFileChooserNative* native = gtk_file_chooser_native_new(text_or(options, "title").c_str(), parent.get(), action,
                                                               nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
    add_filters(chooser, options);
    apply_default_path(chooser, text_or(options, "defaultPath"), saving);
    g_signal_connect_data(
        native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto* pending = static_cast<PendingReply*>(data);
          // Each response other than accept, such as cancelling or closing the dialog, replies
          // null, even when multiple was asked for.
          pending->reply(response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(dialog), pending->multiple)
                                                         : Json(nullptr));
          // Drops the reference that gtk_file_chooser_native_new returned. It is kept until now
          // because a native dialog, unlike a window, is not kept alive by GTK itself.
          g_object_unref(dialog);
        }),
        new PendingReply{std::move(reply), multiple},
        [](gpointer data, GClosure*) { delete static_cast<PendingReply*>(data); }, GConnectFlags{});
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  }

  std::shared_ptr<const WeakObject<GtkWindow>> parent_;
};

}  // namespace

std::unique_ptr<Facility> make_dialog_facility(std::shared_ptr<const WeakObject<GtkWindow>> parent) {
  return std::make_unique<DialogFacility>(std::move(parent));
}

}  // namespace tessoly::shell
