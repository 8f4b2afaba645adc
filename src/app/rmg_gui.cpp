/*
 * Runs the generator's main window on Tcl/Tk. Widgets, menus and key events evaluate "rmg_gui
 * <operation>", which dispatch turns into a method call; the form's values live in global Tcl
 * variables that widgets and methods share. _on_generate copies the form into RunParameters and
 * starts detail::_run on a detached thread. That thread makes no Tcl call: it posts messages to a
 * shared queue, and a timer on the window's thread drains it and updates the widgets. The
 * constructor must load settings and template choices before it builds the form.
 */
#include "app/rmg_gui.hpp"

#include <tcl.h>
#include <tk.h>

#include <random>
#include <stdexcept>
#include <thread>

#include "app/platform.hpp"
#include "app/version.hpp"
#include "core/errors.hpp"
#include "core/paths.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "mapfile/h4c_map.hpp"
#include "data/i18n.hpp"
#include "templates/registry.hpp"

namespace brimsolt::app::rmg_gui {

namespace {

namespace fs = std::filesystem;
using detail::Message;

// The window's Tcl variables.
constexpr const char* NAME_VAR = "rmg_name";
// Holds the label shown in the list, not the registry's name; _on_generate and _is_mirror find the
// name through choices_.
constexpr const char* TEMPLATE_VAR = "rmg_template";
constexpr const char* RED_VAR = "rmg_red";
constexpr const char* BLUE_VAR = "rmg_blue";
// The text as typed. It is left out of the saved record, so it starts blank in a new window.
constexpr const char* SEED_VAR = "rmg_seed";
constexpr const char* LANG_VAR = "rmg_lang";
constexpr const char* OUT_VAR = "rmg_out";
// The check boxes keep Tcl's default values here, "1" for ticked and "0" for clear, and readers
// compare with "1".
constexpr const char* SOILS_VAR = "rmg_native_soils";
constexpr const char* ARENA_VAR = "rmg_arena";
constexpr const char* STATUS_VAR = "rmg_status";
// Widgets other operations reach.
constexpr const char* TEMPLATE_COMBO = ".outer.template";
constexpr const char* BLUE_COMBO = ".outer.blue";
constexpr const char* GEN_BTN = ".outer.generate";
constexpr const char* PROGRESS = ".outer.progress";
constexpr const char* STATUS_LBL = ".outer.status";
constexpr const char* COMMAND = "rmg_gui";  // the window's callbacks: "rmg_gui <operation>"

// Tcl's internal text form differs from standard UTF-8 for some characters, such as the null
// character, so the bytes go through its converter. The new object has a reference count of zero:
// the caller must take a reference or hand it to something that does, such as a list or a
// variable.
Tcl_Obj* to_tcl(const std::string& utf8) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(Tcl_GetEncoding(nullptr, "utf-8"), utf8.data(), static_cast<int>(utf8.size()), &ds);
    Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

// The reverse of to_tcl. The text is copied by length, so embedded nulls survive, and it must be
// copied before the buffer is freed.
std::string from_tcl(Tcl_Obj* obj) {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(obj, &len);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(Tcl_GetEncoding(nullptr, "utf-8"), s, len, &ds);
    std::string out(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return out;
}

// Evaluates one command of separate words; the result and whether it succeeded.
std::pair<bool, std::string> eval_words(Tcl_Interp* interp, const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objs;
    objs.reserve(words.size());
    for (const auto& w : words) {
        objs.push_back(to_tcl(w));
        // Tcl requires a held reference on every word during evaluation; the matching release
        // follows the call whether or not the command succeeded.
        Tcl_IncrRefCount(objs.back());
    }
    // The words go in as finished objects and aren't parsed again, so a map name such as "a [b]
    // $c" stays literal. Words that are themselves scripts, as after -command, are still parsed
    // when they run. The global flag makes variable names mean the global ones, even if a Tcl
    // procedure is active.
    const int rc = Tcl_EvalObjv(interp, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
    return {rc == TCL_OK, from_tcl(Tcl_GetObjResult(interp))};
}

// A Tcl list of the items, quoted by Tcl itself.
std::string tcl_list(const std::vector<std::string>& items) {
    // Items with spaces get braces: "Red race" and "x" give "{Red race} x". The list owns its
    // elements, so releasing the list releases them as well.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    for (const auto& item : items) Tcl_ListObjAppendElement(nullptr, list, to_tcl(item));
    std::string text = from_tcl(list);
    Tcl_DecrRefCount(list);
    return text;
}

int to_int(const std::string& s) { return std::stoi(s); }

// The seed of a run with an empty seed field: its own source, unrelated to any map seed.
std::int64_t draw_seed() {
    // Seeded once, on the first draw; later runs continue the same sequence. Both ends of the
    // range below can be drawn.
    static std::mt19937_64 source{std::random_device{}()};
    return std::uniform_int_distribution<std::int64_t>(0, 2'000'000'000)(source);
}

// The operation is appended without quoting, so it must be a single plain word that dispatch
// knows.
std::string cb_script(const char* op) { return std::string(COMMAND) + " " + op; }

// The line breaks are part of the text, because the About window's labels set no wrap length.
const char* GUIDE_TEXT =
    "HOW TO USE\n"
    "  \u2022  Pick the Red / Blue races, a template, and (optionally) a seed.\n"
    "  \u2022  Press \u201cGenerate Map\u201d  (or  File \u2192 Generate Map).\n"
    "  \u2022  The map is saved to the output folder \u2014 open it in the\n"
    "      game or the campaign editor.\n"
    "  \u2022  Empty seed = a new random map every time;\n"
    "      a fixed seed always reproduces the same map.\n"
    "  \u2022  Templates marked \u2605 are your OWN: drop a template folder into\n"
    "      \u201cCustom Templates\u201d next to the app (Templates \u2192 Open folder).\n"
    "      The example and the full guide are inside it.";

const char* OPTIONS_TEXT =
    "SETTINGS\n"
    "  \u2022  Native town soils \u2014 a zone's ground follows its town's own\n"
    "      terrain: Order on snow, Chaos on swamp, Death on volcanic,\n"
    "      Might on rough, Life / Nature on grass.\n"
    "      Turn it OFF to put Order, Chaos and Might on plain dirt\n"
    "      instead (snow, swamp and rough are the harsh-looking\n"
    "      soils), and the treasure centre's sand as well; Life,\n"
    "      Nature and Death keep their own terrain either way.\n"
    "      Other ground painted by the template itself (the\n"
    "      underground rock) never changes.\n"
    "  \u2022  Arena settings \u2014 bans on the map the skills Stealth,\n"
    "      Pathfinding, Necromancy, Summoning, Resurrection, Charm\n"
    "      and Sorcery, and the artifacts Boots of Travel and\n"
    "      Equestrian's Gloves (none of the two is placed either).";

}  // namespace

// The icon is optional: the error-code form of exists turns a failed lookup into "no icon", not an
// exception. With "-default" the image also serves top-level windows created later.
void _set_window_icon(Tcl_Interp* interp, const std::string& window) {
    const fs::path icon = core::program_dir() / "icon.ico";
    std::error_code ec;
    if (!fs::exists(icon, ec)) return;
    // Tk reads no .ico files on this platform without an image extension; any refusal is
    // ignored and the toolkit's icon stays.
    const auto [ok, image] = eval_words(interp, {"image", "create", "photo", "-file", icon.string()});
    if (ok) eval_words(interp, {"wm", "iconphoto", window, "-default", image});
}

// The order matters. _build reads settings_ and choices_, and its widgets need the styles and the
// registered command. _announce_custom follows _build, which would overwrite its status with
// "Ready.", and _init_geometry measures the finished contents. The command and the timer keep a
// raw pointer to this object, so it must not move while they exist.
RmgGui::RmgGui(Tcl_Interp* interp, fs::path settings_dir)
    : interp_(interp), settings_dir_(std::move(settings_dir)) {
    settings_ = detail::_load_settings(settings_dir_ / detail::CONFIG_NAME);
    choices_ = detail::_template_choices();
    Tcl_CreateObjCommand(interp_, COMMAND, &RmgGui::dispatch, this, nullptr);
    call({"wm", "title", ".", "Brimsolt \u2014 Random Map Generator v" + version::APP_VERSION()});
    call({".", "configure", "-background", BG});
    call({"wm", "resizable", ".", "0", "0"});
    _set_window_icon(interp_, ".");
    _setup_style();
    _build();
    _build_menu();
    _announce_custom();
    _init_geometry();
    // The title bar's close button takes the same path as File → Exit, so the settings are saved
    // before the window goes.
    call({"wm", "protocol", ".", "WM_DELETE_WINDOW", cb_script("close")});
    _poll_queue();
}

// Removes the timer and the command, which both hold a raw pointer to this object. When the
// interpreter is already being deleted, its commands are not ours to remove. A run in progress
// goes on: it holds shared ownership of the queue and the flag, and no pointer to the window.
RmgGui::~RmgGui() {
    if (timer_) Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(timer_));
    if (!Tcl_InterpDeleted(interp_)) Tcl_DeleteCommand(interp_, COMMAND);
}

// For commands that must succeed: a Tcl error becomes an exception carrying the command's first
// word and Tcl's message. Where a refusal is acceptable, the code uses eval_words and ignores the
// flag. The word list must not be empty, since the error text reads its front.
std::string RmgGui::call(const std::vector<std::string>& words) {
    auto [ok, result] = eval_words(interp_, words);
    if (!ok) throw core::InternalError("window: " + words.front() + ": " + result);
    return result;
}

// A variable that doesn't exist reads as an empty string, the same as one that is blank.
std::string RmgGui::var(const std::string& name) {
    Tcl_Obj* v = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    return v ? from_tcl(v) : std::string();
}

// The variable takes over the fresh object from to_tcl. Widgets tied to it through -textvariable
// or -variable redraw by themselves, but no <<ComboboxSelected>> event fires, so callers must run
// the dependent handlers.
void RmgGui::set_var(const std::string& name, const std::string& value) {
    Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, to_tcl(value), TCL_GLOBAL_ONLY);
}

// The entry point from Tcl for the window's callbacks. The count of 2 is the command word plus one
// operation; another count or an unknown operation is a Tcl error.
int RmgGui::dispatch(void* self, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* gui = static_cast<RmgGui*>(self);
    if (objc != 2) return TCL_ERROR;
    const std::string op = Tcl_GetString(objv[1]);
    try {
        if (op == "close") gui->_on_close();
        else if (op == "generate") gui->_on_generate();
        else if (op == "browse") gui->_browse();
        else if (op == "template_change") gui->_on_template_change();
        else if (op == "red_change") gui->_on_red_change();
        else if (op == "open_custom") gui->_open_custom_dir();
        else if (op == "reload_custom") gui->_reload_custom();
        else if (op == "custom_report") gui->_show_custom_report();
        else if (op == "about") gui->_show_about();
        else return TCL_ERROR;
    } catch (const std::exception& e) {
        // A C++ exception must not unwind through Tcl's C code, so its text becomes the command's
        // result and Tcl reports the error in its own way.
        Tcl_SetObjResult(interp, to_tcl(e.what()));
        return TCL_ERROR;
    }
    return TCL_OK;
}

void RmgGui::_init_geometry() {
    // Lets Tk finish its pending layout; before that, the requested sizes don't yet reflect the
    // widgets just created.
    call({"update", "idletasks"});
    const int w = to_int(call({"winfo", "reqwidth", "."}));
    const int h = to_int(call({"winfo", "reqheight", "."}));
    const int sw = to_int(call({"winfo", "screenwidth", "."}));
    const int sh = to_int(call({"winfo", "screenheight", "."}));
    // 44 is the left and right padding of ".outer", 22 each, so a long status text wraps inside
    // the window's natural width and doesn't stretch it.
    call({STATUS_LBL, "configure", "-wraplength", std::to_string(w - 44)});
    // Without a stored "pos" this is a JSON null, which initial_geometry treats like a bad pair:
    // the window is centred.
    const auto pos = settings_.contains("pos") ? settings_["pos"] : core::Json();
    call({"wm", "geometry", ".", detail::geometry_text(detail::initial_geometry(w, h, sw, sh, pos))});
}

// Needs the main window to exist, because it asks Tk for the current geometry; after ".":
// "destroy" the call would throw.
Settings RmgGui::_collect_settings() {
    const detail::FormValues form{var(NAME_VAR), var(TEMPLATE_VAR), var(RED_VAR), var(BLUE_VAR),
                                  var(LANG_VAR), var(OUT_VAR), var(SOILS_VAR) == "1", var(ARENA_VAR) == "1"};
    return detail::_collect_settings(form, call({"wm", "geometry", "."}), settings_);
}

void RmgGui::_persist() { detail::_save_settings(_collect_settings(), settings_dir_); }

// Saves while the widgets still exist, then destroys them. closed_ is set after the save, so if
// saving throws, the window stays open and can be closed again. A second close does nothing. The
// cleared timer_ keeps the destructor from deleting the same timer twice.
void RmgGui::_on_close() {
    if (closed_) return;
    _persist();
    closed_ = true;
    if (timer_) Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(timer_));
    timer_ = nullptr;
    call({"destroy", "."});
}

void RmgGui::_setup_style() {
    // The braces keep a family name with a space as one element of Tcl's font list: "{Segoe UI}
    // 10".
    const std::string font10 = std::string("{") + FONT + "} 10";
    const std::string font9 = std::string("{") + FONT + "} 9";
    const std::string font11b = std::string("{") + FONT + "} 11 bold";
    const std::string font17b = std::string("{") + FONT + "} 17 bold";
    // The theme has to be chosen first, since style settings are stored with the theme in use at
    // the time.
    call({"ttk::style", "theme", "use", "clam"});
    call({"ttk::style", "configure", ".", "-background", BG, "-foreground", FG, "-fieldbackground", CARD,
          "-font", font10});
    call({"ttk::style", "configure", "TFrame", "-background", BG});
    call({"ttk::style", "configure", "TLabel", "-background", BG, "-foreground", FG});
    call({"ttk::style", "configure", "Muted.TLabel", "-background", BG, "-foreground", MUTED, "-font", font9});
    call({"ttk::style", "configure", "Title.TLabel", "-background", BG, "-foreground", ACCENT, "-font", font17b});
    call({"ttk::style", "configure", "Sub.TLabel", "-background", BG, "-foreground", MUTED, "-font", font9});
    call({"ttk::style", "configure", "Red.TLabel", "-background", BG, "-foreground", RED, "-font", font11b});
    call({"ttk::style", "configure", "Blue.TLabel", "-background", BG, "-foreground", BLUE, "-font", font11b});
    for (const char* style : {"TEntry", "TCombobox"}) {
        call({"ttk::style", "configure", style, "-fieldbackground", CARD, "-foreground", FG, "-bordercolor", EDGE,
              "-lightcolor", CARD, "-darkcolor", CARD, "-insertcolor", FG, "-arrowcolor", MUTED, "-padding", "6"});
        // A disabled field (the Blue box of a mirror template) sinks into the background.
        call({"ttk::style", "map", style, "-fieldbackground", std::string("disabled ") + BG + " readonly " + CARD});
        call({"ttk::style", "map", style, "-bordercolor", std::string("disabled ") + EDGE + " focus " + ACCENT});
        // ttk takes the first state that matches, and a disabled combo box is still readonly, so
        // "disabled" has to stand before "readonly" or the greyed colours would not show.
        call({"ttk::style", "map", style, "-foreground", std::string("disabled ") + MUTED + " readonly " + FG});
        call({"ttk::style", "map", style, "-arrowcolor", std::string("disabled ") + EDGE});
    }
    // The drop-down list is a classic Tk listbox that ttk styles don't reach, so its colours go
    // through the option database. Tk reads that when a widget is created, so these entries must
    // come before the combo boxes.
    call({"option", "add", "*TCombobox*Listbox.background", CARD});
    call({"option", "add", "*TCombobox*Listbox.foreground", FG});
    call({"option", "add", "*TCombobox*Listbox.selectBackground", ACCENT});
    call({"option", "add", "*TCombobox*Listbox.selectForeground", BG});
    call({"option", "add", "*TCombobox*Listbox.font", font10});
    call({"ttk::style", "configure", "Accent.TButton", "-background", ACCENT, "-foreground", "#1b1d27", "-font",
          font11b, "-borderwidth", "0", "-focusthickness", "0", "-padding", "10 9"});
    call({"ttk::style", "map", "Accent.TButton", "-background",
          std::string("active ") + ACCENT_HI + " disabled " + EDGE});
    call({"ttk::style", "map", "Accent.TButton", "-foreground", std::string("disabled ") + MUTED});
    call({"ttk::style", "configure", "Ghost.TButton", "-background", CARD, "-foreground", FG, "-borderwidth", "0",
          "-padding", "6 6"});
    call({"ttk::style", "map", "Ghost.TButton", "-background", std::string("active ") + EDGE});
    // The clam theme paints its check indicator from indicatorbackground (the box),
    // indicatorforeground (the tick) and the upper and lower border colours; indicatorcolor is
    // what other themes read, kept the same.
    call({"ttk::style", "configure", "TCheckbutton", "-background", BG, "-foreground", FG, "-indicatorcolor", CARD,
          "-indicatorbackground", CARD, "-indicatorforeground", BG, "-upperbordercolor", EDGE,
          "-lowerbordercolor", EDGE, "-bordercolor", EDGE, "-lightcolor", CARD, "-darkcolor", CARD,
          "-focusthickness", "0", "-padding", "0 3"});
    // The first matching state wins. "disabled selected" is braced to count as one condition and
    // comes before plain "disabled", so a ticked box still looks ticked when greyed. "selected"
    // stands before "active" so that a ticked box keeps its accent colour under the pointer.
    const std::string indicator = std::string("{disabled selected} ") + EDGE + " disabled " + BG + " selected " +
                                  ACCENT + " active " + EDGE;
    call({"ttk::style", "map", "TCheckbutton", "-indicatorcolor", indicator});
    call({"ttk::style", "map", "TCheckbutton", "-indicatorbackground", indicator});
    call({"ttk::style", "map", "TCheckbutton", "-indicatorforeground", std::string("disabled ") + MUTED});
    call({"ttk::style", "map", "TCheckbutton", "-foreground", std::string("disabled ") + MUTED});
    call({"ttk::style", "map", "TCheckbutton", "-background", std::string("active ") + BG});
    call({"ttk::style", "configure", "Accent.Horizontal.TProgressbar", "-background", ACCENT, "-troughcolor", CARD,
          "-bordercolor", CARD, "-lightcolor", ACCENT, "-darkcolor", ACCENT, "-thickness", "10"});
}

// Creates the form from top to bottom, one grid row per field, with the starting values taken from
// the saved settings. Variables are set before their widgets are tied to them, so the widgets come
// up with the right value.
void RmgGui::_build() {
    // The saved value for a key, or the fallback when the key is absent. With a list of valid
    // values, a saved value that isn't a string or is no longer in the list also gives the
    // fallback, as when a saved template has since been removed.
    const auto initial = [&](const char* key, const core::Json& fallback,
                             const std::vector<std::string>* valid = nullptr) -> core::Json {
        core::Json v = settings_.contains(key) ? settings_[key] : fallback;
        if (valid && !(v.is_string() && std::find(valid->begin(), valid->end(), v.get<std::string>()) != valid->end()))
            return fallback;
        return v;
    };
    // Strings are taken as they are, because dump would put quotes around them; other types show
    // as their JSON text, so a stored number 5 reads "5".
    const auto text_of = [](const core::Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    call({"grid", "rowconfigure", ".", "0", "-weight", "1"});
    call({"grid", "columnconfigure", ".", "0", "-weight", "1"});
    call({"ttk::frame", ".outer", "-padding", "22 18 22 18"});
    call({"grid", ".outer", "-row", "0", "-column", "0", "-sticky", "nsew"});
    call({"grid", "columnconfigure", ".outer", "1", "-weight", "1"});
    call({"ttk::frame", ".outer.header"});
    call({"grid", ".outer.header", "-row", "0", "-column", "0", "-columnspan", "3", "-sticky", "we", "-pady", "0 16"});
    call({"ttk::label", ".outer.header.title", "-text", "\u2694  Brimsolt RMG", "-style", "Title.TLabel"});
    call({"grid", ".outer.header.title", "-row", "0", "-column", "0", "-sticky", "w"});
    call({"ttk::label", ".outer.header.sub", "-text", "Random map generator \u00b7 .h4c scenario maps", "-style",
          "Sub.TLabel"});
    call({"grid", ".outer.header.sub", "-row", "1", "-column", "0", "-sticky", "w", "-pady", "2 0"});

    // Row 0 is the header. The counter also goes into the label and hint names, such as
    // ".outer.label3", so it must advance after each field or two widgets would claim one name.
    int row = 1;
    std::vector<std::string> template_labels;
    for (const auto& [name, label] : choices_) template_labels.push_back(label);
    const std::vector<std::string> race_choices = detail::_faction_choices();
    const std::vector<std::string>& languages = data::i18n::LANGUAGES();
    // Reads the counter at the time of the call, so the helpers below follow each ++row.
    const auto r = [&] { return std::to_string(row); };
    const auto field_label = [&](const std::string& text, const char* style = "TLabel") {
        const std::string w = ".outer.label" + r();
        call({"ttk::label", w, "-text", text, "-style", style});
        call({"grid", w, "-row", r(), "-column", "0", "-sticky", "w", "-padx", "0 14", "-pady", "7"});
    };
    // Spans columns 1 and 2. A row that also has a hint or a button in column 2 places its field
    // by hand in column 1, so that the two don't overlap.
    const auto field = [&](const std::string& w) {
        call({"grid", w, "-row", r(), "-column", "1", "-columnspan", "2", "-sticky", "we", "-pady", "7"});
    };
    const auto hint = [&](const std::string& text) {
        const std::string w = ".outer.hint" + r();
        call({"ttk::label", w, "-text", text, "-style", "Muted.TLabel"});
        call({"grid", w, "-row", r(), "-column", "2", "-sticky", "w", "-pady", "7"});
    };
    // "readonly" lets the user pick from the list but not type, so a user's choice is one of the
    // listed labels. The list goes in as one Tcl list, which keeps labels with spaces whole.
    const auto combo = [&](const std::string& w, const std::vector<std::string>& values, const char* variable) {
        call({"ttk::combobox", w, "-state", "readonly", "-values", tcl_list(values), "-textvariable", variable});
        field(w);
    };

    field_label("Map name");
    set_var(NAME_VAR, text_of(initial("name", std::string(DEFAULT_MAP_NAME))));
    call({"ttk::entry", ".outer.name", "-textvariable", NAME_VAR});
    field(".outer.name");
    ++row;

    field_label("Template");
    // With no templates at all the variable is empty, and _on_generate then finds no matching
    // choice and returns.
    set_var(TEMPLATE_VAR, text_of(initial("template", template_labels.empty() ? "" : template_labels.front(),
                                          &template_labels)));
    combo(TEMPLATE_COMBO, template_labels, TEMPLATE_VAR);
    call({"bind", TEMPLATE_COMBO, "<<ComboboxSelected>>", cb_script("template_change")});
    ++row;

    field_label("\u25cf Red race", "Red.TLabel");
    set_var(RED_VAR, text_of(initial("red", std::string(RANDOM_LABEL), &race_choices)));
    combo(".outer.red", race_choices, RED_VAR);
    call({"bind", ".outer.red", "<<ComboboxSelected>>", cb_script("red_change")});
    ++row;

    field_label("\u25cf Blue race", "Blue.TLabel");
    set_var(BLUE_VAR, text_of(initial("blue", std::string(RANDOM_LABEL), &race_choices)));
    combo(BLUE_COMBO, race_choices, BLUE_VAR);
    ++row;

    field_label("Seed");
    set_var(SEED_VAR, "");
    call({"ttk::entry", ".outer.seed", "-textvariable", SEED_VAR, "-width", "14"});
    call({"grid", ".outer.seed", "-row", r(), "-column", "1", "-sticky", "w", "-pady", "7"});
    hint("blank = random");
    ++row;

    field_label("Language");
    set_var(LANG_VAR, text_of(initial("language", std::string(data::i18n::DEFAULT_LANGUAGE), &languages)));
    combo(".outer.language", languages, LANG_VAR);
    ++row;

    field_label("Save folder");
    set_var(OUT_VAR, text_of(initial("out", detail::_default_out_dir())));
    call({"ttk::entry", ".outer.out", "-textvariable", OUT_VAR});
    call({"grid", ".outer.out", "-row", r(), "-column", "1", "-sticky", "we", "-pady", "7"});
    // A folder pictogram needs an emoji font Tk can draw, which few machines have (it shows as
    // an empty box); the ellipsis, the usual mark of a browse button, is in every font.
    call({"ttk::button", ".outer.browse", "-text", "\u2026", "-width", "3", "-style", "Ghost.TButton",
          "-command", cb_script("browse")});
    call({"grid", ".outer.browse", "-row", r(), "-column", "2", "-sticky", "w", "-padx", "8 0", "-pady", "7"});
    ++row;

    field_label("Soils");
    set_var(SOILS_VAR, core::truthy(initial("native_soils", true)) ? "1" : "0");
    call({"ttk::checkbutton", ".outer.soils", "-text", "Native town soils", "-variable", SOILS_VAR});
    call({"grid", ".outer.soils", "-row", r(), "-column", "1", "-sticky", "w", "-pady", "7"});
    hint("off = dirt for Order/Chaos/Might + centre");
    ++row;

    field_label("Arena");
    set_var(ARENA_VAR, core::truthy(initial("arena", false)) ? "1" : "0");
    call({"ttk::checkbutton", ".outer.arena", "-text", "Arena settings", "-variable", ARENA_VAR});
    call({"grid", ".outer.arena", "-row", r(), "-column", "1", "-sticky", "w", "-pady", "7"});
    hint("bans 7 skills + 2 artifacts");
    ++row;

    call({"ttk::button", GEN_BTN, "-text", "Generate map", "-style", "Accent.TButton", "-command",
          cb_script("generate")});
    call({"grid", GEN_BTN, "-row", r(), "-column", "0", "-columnspan", "3", "-sticky", "we", "-pady", "16 10"});
    ++row;
    call({"ttk::progressbar", PROGRESS, "-mode", "determinate", "-style", "Accent.Horizontal.TProgressbar"});
    call({"grid", PROGRESS, "-row", r(), "-column", "0", "-columnspan", "3", "-sticky", "we"});
    ++row;
    // The first status; _announce_custom replaces it when there are custom templates to report.
    set_var(STATUS_VAR, "Ready.");
    call({"ttk::label", STATUS_LBL, "-textvariable", STATUS_VAR, "-style", "Muted.TLabel", "-justify", "left"});
    call({"grid", STATUS_LBL, "-row", r(), "-column", "0", "-columnspan", "3", "-sticky", "w", "-pady", "10 0"});

    call({"ttk::label", ".footer", "-text", "v" + version::APP_VERSION() + "  \u00b7  Help \u2192 About", "-style",
          "Sub.TLabel"});
    call({"grid", ".footer", "-row", "1", "-column", "0", "-sticky", "e", "-padx", "0 22", "-pady", "0 12"});
    // Applies the mirror rule to the restored template, since setting a variable fires no
    // selection event. It needs the Blue box and both race variables, so it comes last.
    _on_template_change();
}

// The entries use the same operations as the buttons. "Generate Map" stays enabled here during a
// run, so the check at the start of _on_generate is what stops a second one.
void RmgGui::_build_menu() {
    call({"menu", ".menubar", "-tearoff", "0"});
    call({"menu", ".menubar.file", "-tearoff", "0"});
    call({".menubar.file", "add", "command", "-label", "Generate Map", "-command", cb_script("generate")});
    call({".menubar.file", "add", "separator"});
    call({".menubar.file", "add", "command", "-label", "Exit", "-command", cb_script("close")});
    call({"menu", ".menubar.templates", "-tearoff", "0"});
    call({".menubar.templates", "add", "command", "-label", "Open \u201cCustom Templates\u201d folder", "-command",
          cb_script("open_custom")});
    call({".menubar.templates", "add", "command", "-label", "Reload custom templates", "-command",
          cb_script("reload_custom")});
    call({".menubar.templates", "add", "separator"});
    call({".menubar.templates", "add", "command", "-label", "Custom template report\u2026", "-command",
          cb_script("custom_report")});
    call({"menu", ".menubar.help", "-tearoff", "0"});
    call({".menubar.help", "add", "command", "-label", "About", "-command", cb_script("about")});
    call({".menubar", "add", "cascade", "-label", "File", "-menu", ".menubar.file"});
    call({".menubar", "add", "cascade", "-label", "Templates", "-menu", ".menubar.templates"});
    call({".menubar", "add", "cascade", "-label", "Help", "-menu", ".menubar.help"});
    call({".", "configure", "-menu", ".menubar"});
}

// Tests the given label, or the one currently chosen when none is given. An unknown label, or an
// exception while looking the template up, counts as "not a mirror", which leaves the Blue box
// usable.
bool RmgGui::_is_mirror(const std::optional<std::string>& label) {
    try {
        const std::string text = label ? *label : var(TEMPLATE_VAR);
        for (const auto& [name, l] : choices_)
            if (l == text) return templates::registry::get(name)->kind == "mirror";
    } catch (...) {
    }
    return false;
}

// In a mirror template both sides play the same race, so Blue copies Red's label and is locked.
// Clearing "disabled" leaves the box's "readonly" state in place. Switching back to another kind
// of template unlocks Blue but keeps the copied race.
void RmgGui::_on_template_change() {
    if (_is_mirror()) {
        set_var(BLUE_VAR, var(RED_VAR));
        call({BLUE_COMBO, "state", "disabled"});
    } else {
        call({BLUE_COMBO, "state", "!disabled"});
    }
}

// Keeps the locked Blue box in step with Red; with other templates the two are independent.
void RmgGui::_on_red_change() {
    if (_is_mirror()) set_var(BLUE_VAR, var(RED_VAR));
}

void RmgGui::_browse() {
    std::string start = var(OUT_VAR);
    if (start.empty()) start = fs::current_path().string();
    const std::string chosen = call({"tk_chooseDirectory", "-parent", ".", "-initialdir", start});
    // Cancelling the chooser returns an empty string, and the folder then stays as it was.
    if (!chosen.empty()) set_var(OUT_VAR, chosen);
}

// Checks the form, saves it, and starts a run. Every value the worker needs is read here, on the
// window's thread, because a Tcl interpreter may be used only by the thread that created it. The
// early returns all come before the save and before any widget changes, so a refused start leaves
// the form as it was.
void RmgGui::_on_generate() {
    if (running()) return;
    std::string name = detail::strip(var(NAME_VAR));
    if (name.empty()) name = DEFAULT_MAP_NAME;
    const std::string label = var(TEMPLATE_VAR);
    const auto choice = std::find_if(choices_.begin(), choices_.end(), [&](const auto& c) { return c.second == label; });
    if (choice == choices_.end()) return;
    const std::string tmpl_name = choice->first;
    const std::string seed_text = detail::strip(var(SEED_VAR));
    std::int64_t seed = 0;
    // A blank seed is drawn here and not in the worker, so the status line and a failure report
    // can name the seed in use.
    if (seed_text.empty()) {
        seed = draw_seed();
    } else if (auto parsed = detail::parse_seed(seed_text)) {
        seed = *parsed;
    } else {
        message_box("error", "Bad seed", "Seed must be a whole number.");
        return;
    }
    // Key 0 is Red and key 1 is Blue. A label that stands for no fixed faction adds no entry.
    core::OrderedMap<int, std::string> overrides;
    if (auto f = detail::_label_to_faction(var(RED_VAR))) overrides[0] = *f;
    if (auto f = detail::_label_to_faction(var(BLUE_VAR))) overrides[1] = *f;
    std::string out_dir = detail::strip(var(OUT_VAR));
    if (out_dir.empty()) out_dir = detail::_default_out_dir();
    // The cleaned name is used for the file alone; the run receives the name as typed, without
    // outer blanks. "A:B" is saved as "A_B.h4c" while the map is still given "A:B".
    const fs::path out_path = fs::path(out_dir) / (detail::_safe_filename(name) + ".h4c");
    const std::string language = var(LANG_VAR);
    const bool native_soils = var(SOILS_VAR) == "1";
    const bool arena = var(ARENA_VAR) == "1";
    _persist();
    // The button stays disabled until _poll_queue reads the run's last message.
    call({GEN_BTN, "state", "disabled"});
    call({PROGRESS, "configure", "-value", "0"});
    set_var(STATUS_VAR, detail::starting_text(seed));

    // Each run gets its own flag, set before the thread starts, so a second press can't slip in
    // between. Shared ownership lets a detached run outlive the window: it can still clear the
    // flag and post to the queue after this object is gone.
    running_ = std::make_shared<std::atomic<bool>>(true);
    std::thread(detail::_run, q_, running_,
                detail::RunParameters{tmpl_name, seed, overrides, name, out_path, language, native_soils, arena})
        .detach();
}

// A handler in on_message takes the place of the dialog. Otherwise the box waits for an answer
// while Tk goes on handling events, so the window's state may have changed on return. A failure to
// show the box is ignored.
void RmgGui::message_box(const std::string& icon, const std::string& title, const std::string& text) {
    if (on_message) {
        on_message(icon, title, text);
        return;
    }
    eval_words(interp_, {"tk_messageBox", "-parent", ".", "-icon", icon, "-title", title, "-message", text});
}

// Handles every waiting message, then sets the timer again. It runs on the window's thread, which
// makes it the place where the worker's messages reach the widgets.
void RmgGui::_poll_queue() {
    // One timer at a time, also when the poll is called directly.
    if (timer_) Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(timer_));
    timer_ = nullptr;
    while (auto m = q_->take()) {
        switch (m->tag) {
            case Message::Tag::progress:
                call({PROGRESS, "configure", "-maximum", std::to_string(m->total)});
                call({PROGRESS, "configure", "-value", std::to_string(m->done)});
                set_var(STATUS_VAR, detail::progress_text(m->done, m->total, m->text));
                break;
            case Message::Tag::done:
                // Fills the bar to its current maximum, whatever the last progress message
                // reported.
                call({PROGRESS, "configure", "-value", call({PROGRESS, "cget", "-maximum"})});
                set_var(STATUS_VAR, detail::saved_status(m->text, m->done));
                // The worker clears its flag before posting this message, so normally the button
                // comes back. If a new run was started from the menu before this message was read,
                // the flag is set again and the button stays disabled for that run. This comes
                // before the box, which blocks until it is answered.
                if (!running()) call({GEN_BTN, "state", "!disabled"});
                message_box("info", "Map generated", detail::saved_message(m->text, m->done));
                break;
            case Message::Tag::error:
                set_var(STATUS_VAR, "Generation failed.");
                if (!running()) call({GEN_BTN, "state", "!disabled"});
                message_box("error", "Generation failed", m->text);
                break;
        }
        // The window may have been closed while a message box was open; further calls would then
        // address destroyed widgets, and a new timer must not be set.
        if (closed_) return;
    }
    // Tcl timers fire once, so each poll asks for the next one, 80 ms after the queue was found
    // empty.
    timer_ = Tcl_CreateTimerHandler(80, &RmgGui::poll_tick, this);
}

void RmgGui::poll_tick(void* self) { static_cast<RmgGui*>(self)->_poll_queue(); }

void RmgGui::_open_custom_dir() {
    const fs::path path = templates::registry::custom_dir();
    std::error_code ec;
    // A folder that already exists is not an error here; the error code is set when the folder
    // can't be made, and no browser is started then.
    fs::create_directories(path, ec);
    if (ec) {
        message_box("warning", "Custom Templates",
                    "The folder could not be created (" + ec.message() + "):\n" + path.string());
    } else if (!platform::open_folder(path)) {
        // No file browser to hand it to: the user still learns where the folder is.
        message_box("info", "Custom Templates",
                    "No file browser could be started (xdg-open is missing). The folder is:\n" + path.string());
    }
}

// Rescans the custom templates and refreshes the list. The chosen label is kept if it still
// exists, else the first label is taken, or an empty one when the list is empty. A run in progress
// isn't disturbed, because the worker generates from its own copy of the template.
void RmgGui::_reload_custom() {
    const auto report = templates::registry::reload_custom();
    const std::string keep = var(TEMPLATE_VAR);
    choices_ = detail::_template_choices();
    std::vector<std::string> labels;
    for (const auto& [name, label] : choices_) labels.push_back(label);
    call({TEMPLATE_COMBO, "configure", "-values", tcl_list(labels)});
    const bool kept = std::find(labels.begin(), labels.end(), keep) != labels.end();
    set_var(TEMPLATE_VAR, kept ? keep : labels.empty() ? "" : labels.front());
    // The template may have changed, or kept its label with a different kind, so the Blue box is
    // brought up to date here.
    _on_template_change();
    const std::string status = detail::_custom_status(report);
    set_var(STATUS_VAR, status.empty() ? "No custom templates found." : status);
    // Opens the report by itself when at least one folder was rejected, so the reasons are on
    // screen without a trip to the menu.
    if (std::any_of(report.begin(), report.end(), [](const auto& e) { return !e.ok(); })) _show_custom_report();
}

// Leaves "Ready." in place when the report is empty.
void RmgGui::_announce_custom() {
    const std::string text = detail::_custom_status(templates::registry::custom_report());
    if (!text.empty()) set_var(STATUS_VAR, text);
}

// Positions a finished dialog over the main window and makes it modal. Call it after all the
// dialog's widgets are created, since it uses their requested size: the dialog isn't on screen yet
// and has no real one. clamp selects the report's placement, otherwise the About window's.
void RmgGui::place_dialog(const std::string& w, bool clamp) {
    call({"update", "idletasks"});
    const int px = to_int(call({"winfo", "rootx", "."}));
    const int py = to_int(call({"winfo", "rooty", "."}));
    const int pw = to_int(call({"winfo", "width", "."}));
    const int ph = to_int(call({"winfo", "height", "."}));
    const int ww = to_int(call({"winfo", "reqwidth", w}));
    const int wh = to_int(call({"winfo", "reqheight", w}));
    const auto [x, y] = clamp ? detail::report_position(px, py, pw, ph, ww, wh)
                              : detail::about_position(px, py, pw, ph, ww, wh);
    // Sets the position alone, so the dialog keeps the size its contents ask for.
    call({"wm", "geometry", w, detail::position_text(x, y)});
    // The grab needs a mapped window; a refusal leaves the dialog without it.
    eval_words(interp_, {"tkwait", "visibility", w});
    eval_words(interp_, {"grab", "set", w});
    eval_words(interp_, {"focus", w});
}

// Builds the report window and returns its widget path. The counter is shared with the About
// window and never goes back, so a name such as ".report1" is not used twice, even after the
// window is closed.
std::string RmgGui::_show_custom_report() {
    const auto report = templates::registry::custom_report();
    const std::string w = ".report" + std::to_string(++dialogs_);
    call({"toplevel", w, "-background", BG});
    call({"wm", "title", w, "Custom templates \u2014 Brimsolt RMG"});
    call({"wm", "transient", w, "."});
    _set_window_icon(interp_, w);
    const std::string f = w + ".frame";
    call({"ttk::frame", f, "-padding", "20 16 20 14"});
    call({"grid", f, "-sticky", "nsew"});
    call({"ttk::label", f + ".title", "-text", "Custom templates", "-style", "Title.TLabel"});
    call({"grid", f + ".title", "-sticky", "w"});
    call({"ttk::label", f + ".path", "-text", templates::registry::custom_dir(), "-style", "Muted.TLabel"});
    call({"grid", f + ".path", "-sticky", "w", "-pady", "2 10"});
    const std::string body = detail::report_body(report);
    call({"text", f + ".body", "-width", "86", "-height", std::to_string(detail::report_height(body)), "-background",
          CARD, "-foreground", FG, "-insertbackground", FG, "-relief", "flat", "-wrap", "word", "-font",
          "Consolas 9", "-padx", "10", "-pady", "8"});
    // The text has to go in before the widget is disabled, because a disabled text widget ignores
    // inserts. Index "1.0" is the first line, character 0.
    call({f + ".body", "insert", "1.0", body});
    call({f + ".body", "configure", "-state", "disabled"});
    call({"grid", f + ".body", "-sticky", "nsew"});
    const std::string buttons = f + ".buttons";
    call({"ttk::frame", buttons});
    call({"grid", buttons, "-sticky", "e", "-pady", "12 0"});
    call({"ttk::button", buttons + ".open", "-text", "Open folder", "-command", cb_script("open_custom")});
    call({"grid", buttons + ".open", "-row", "0", "-column", "0", "-padx", "0 8"});
    // "Reload" closes this window first; the reload opens a new one when needed.
    call({"ttk::button", buttons + ".reload", "-text", "Reload", "-command",
          "destroy " + w + "; " + cb_script("reload_custom")});
    call({"grid", buttons + ".reload", "-row", "0", "-column", "1", "-padx", "0 8"});
    // Destroying the window also ends its grab, so the main window takes input again.
    call({"ttk::button", buttons + ".close", "-text", "Close", "-command", "destroy " + w});
    call({"grid", buttons + ".close", "-row", "0", "-column", "2"});
    place_dialog(w, true);
    return w;
}

// Builds the About window and returns its widget path. Its labels name no grid row, so Tk puts
// each on the next free one and the order of the calls is the order on screen.
std::string RmgGui::_show_about() {
    const std::string w = ".about" + std::to_string(++dialogs_);
    call({"toplevel", w, "-background", BG});
    call({"wm", "title", w, "About \u2014 Brimsolt RMG"});
    call({"wm", "resizable", w, "0", "0"});
    call({"wm", "transient", w, "."});
    _set_window_icon(interp_, w);
    const std::string f = w + ".frame";
    call({"ttk::frame", f, "-padding", "24 20 24 18"});
    call({"grid", f, "-sticky", "nsew"});
    const auto row = [&](const std::string& name, const std::string& text, const char* style, const char* pady) {
        call({"ttk::label", f + "." + name, "-text", text, "-style", style, "-justify", "left"});
        call({"grid", f + "." + name, "-sticky", "w", "-pady", pady});
    };
    row("title", "\u2694  Brimsolt RMG", "Title.TLabel", "0");
    row("version", "v" + version::APP_VERSION() + "  \u00b7  Random map generator for .h4c scenario maps",
        "Muted.TLabel", "0 14");
    row("guide", GUIDE_TEXT, "TLabel", "0 14");
    row("options", OPTIONS_TEXT, "TLabel", "0 14");
    row("credits", "Made by the Brimsolt RMG developers. Maps, templates and data are our own.", "TLabel", "0");
    // Runs a plain Tcl command and not an operation of dispatch, since closing this dialog changes
    // nothing in the window object.
    call({"ttk::button", f + ".ok", "-text", "OK", "-command", "destroy " + w});
    call({"grid", f + ".ok", "-sticky", "e", "-pady", "16 0"});
    place_dialog(w, false);
    return w;
}

namespace detail {

// The body of the worker thread. It owns its parameters by value and reports through the queue:
// progress while generating, then one last message, "done" or "error", which the window needs to
// enable its button again.
void _run(std::shared_ptr<MessageQueue> q, std::shared_ptr<std::atomic<bool>> running, RunParameters p) {
    Message last;
    try {
        // The worker generates on its own copy: the registry's template is never written.
        domain::template_::Template tmpl = *templates::registry::get(p.tmpl_name);
        generator::MapStateOptions options;
        options.seed = p.seed;
        options.faction_overrides = p.overrides;
        options.name_override = p.name;
        // Called during generation, on the worker's side; it captures the queue's shared pointer
        // by value, so the queue lives as long as the callback.
        options.progress = [q](std::int64_t done, std::int64_t total, const std::string& label) {
            q->post({Message::Tag::progress, done, total, label});
        };
        options.language = p.language;
        options.native_town_soils = p.native_soils;
        options.arena_settings = p.arena;
        const auto map = driver::generate_map(tmpl, options);
        // A bare file name has no parent folder, and there is then nothing to create.
        if (p.out_path.has_parent_path()) fs::create_directories(p.out_path.parent_path());
        const auto size = map.save(p.out_path);
        // For a finished run the "done" field carries the bytes written, not a step count, and the
        // text is the path that the window shows.
        last = {Message::Tag::done, static_cast<std::int64_t>(size), 0, p.out_path.string()};
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the whole program, so it becomes a
        // message naming the template, the seed and the target file.
        last = {Message::Tag::error, 0, 0,
                failure_report("generating '" + p.tmpl_name + "' with seed " + std::to_string(p.seed) + " into " +
                                   p.out_path.string(),
                               e)};
    } catch (...) {
        // Reached for thrown objects that aren't std::exception; they offer no text to quote, so
        // the message is fixed apart from the template's name.
        last = {Message::Tag::error, 0, 0, "Traceback:\n  generating '" + p.tmpl_name + "'\nunknown failure"};
    }
    // The flag drops before the last message, so the window that reads it sees the run ended.
    *running = false;
    q->post(std::move(last));
}

}  // namespace detail

}  // namespace brimsolt::app::rmg_gui
