// The program's main window: the form of one generation, its menus, the custom-template
// report and About windows, and the generation run on a worker thread. Built on Tk through
// the Tcl C library; only the thread that owns the interpreter calls into this class.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gui_logic.hpp"
#include "core/json.hpp"
#include "core/ordered_map.hpp"

struct Tcl_Interp;
struct Tcl_Obj;

namespace brimsolt::app::rmg_gui {

// Gives `window` the program's icon, "icon.ico" beside the program, when the file exists;
// failures are ignored. The task-bar identity has no counterpart here.
void _set_window_icon(Tcl_Interp* interp, const std::string& window);

namespace detail {

// What a run from the window works on, copied from the form before the worker starts.
struct RunParameters {
    std::string tmpl_name;
    std::int64_t seed = 0;
    core::OrderedMap<int, std::string> overrides;  // player 0 is Red, 1 is Blue
    std::string name;
    std::filesystem::path out_path;
    std::string language;
    bool native_soils = true;
    bool arena = false;
};

// The worker's body: generates and saves the map, posting progress and then one "done" or
// "error" message. Clears `running` just before that last message. Never touches Tcl.
void _run(std::shared_ptr<MessageQueue> q, std::shared_ptr<std::atomic<bool>> running, RunParameters p);

}  // namespace detail

class RmgGui {
public:
    // Builds the whole window on the interpreter's main window "." (Tk already initialised)
    // and starts polling the worker's queue. The settings file lies in `settings_dir`.
    explicit RmgGui(Tcl_Interp* interp, std::filesystem::path settings_dir = detail::_APP_DIR());
    ~RmgGui();
    RmgGui(const RmgGui&) = delete;
    RmgGui& operator=(const RmgGui&) = delete;

    // Whether a generation is under way on the worker thread.
    bool running() const { return running_ && *running_; }

    // The window's operations, as its widgets and menus call them.
    Settings _collect_settings();
    void _persist();
    void _on_close();
    bool _is_mirror(const std::optional<std::string>& label = std::nullopt);
    void _on_template_change();
    void _on_red_change();
    void _browse();
    void _on_generate();
    void _poll_queue();
    void _open_custom_dir();
    void _reload_custom();
    void _announce_custom();
    // Each opens a new dialog and returns its window path.
    std::string _show_custom_report();
    std::string _show_about();

    // Shows a modal message box ("info" or "error" icon); tests put their own in `on_message`.
    void message_box(const std::string& icon, const std::string& title, const std::string& text);
    std::function<void(const std::string& icon, const std::string& title, const std::string& text)> on_message;

    const std::vector<TemplateChoice>& choices() const { return choices_; }
    const core::Json& settings() const { return settings_; }
    std::shared_ptr<detail::MessageQueue> queue() const { return q_; }

    // Tcl access on the window thread: a command of separate words, and global variables.
    std::string call(const std::vector<std::string>& words);
    std::string var(const std::string& name);
    void set_var(const std::string& name, const std::string& value);

private:
    void _init_geometry();
    void _setup_style();
    void _build();
    void _build_menu();
    // Places a dialog over the main window (clamped to the screen's top-left for the report),
    // then gives it the grab and the focus.
    void place_dialog(const std::string& window, bool clamp);
    static int dispatch(void* self, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
    static void poll_tick(void* self);

    Tcl_Interp* interp_;
    std::filesystem::path settings_dir_;
    std::shared_ptr<detail::MessageQueue> q_ = std::make_shared<detail::MessageQueue>();
    std::shared_ptr<std::atomic<bool>> running_;  // the last worker's own flag
    core::Json settings_;
    std::vector<TemplateChoice> choices_;
    void* timer_ = nullptr;
    int dialogs_ = 0;  // names the secondary windows
    bool closed_ = false;
};

}  // namespace brimsolt::app::rmg_gui
