#include "app/window_libraries.hpp"

#include <dlfcn.h>
#include <tcl.h>
#include <tk.h>

namespace brimsolt::app::window_libraries {

namespace {

// A library by name, its symbols global (Tk, and what Tcl loads later, bind to Tcl's).
void* load(const char* name, std::string& error) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        const char* why = dlerror();
        error = why ? why : std::string(name) + ": cannot be loaded";
    }
    return lib;
}

void* symbol(void* lib, const char* library, const char* name, std::string& error) {
    void* sym = dlsym(lib, name);
    if (!sym) error = std::string(library) + " has no " + name;
    return sym;
}

}  // namespace

Tcl_Interp* open_interp(const char* argv0, std::string& error, const Names& names) {
    using FindExecutable = void (*)(const char*);
    using CreateInterp = Tcl_Interp* (*)();
    using Init = int (*)(Tcl_Interp*);
    void* tcl = load(names.tcl, error);
    if (!tcl) return nullptr;
    void* tk = load(names.tk, error);
    if (!tk) return nullptr;
    void* find_executable = symbol(tcl, names.tcl, "Tcl_FindExecutable", error);
    void* create_interp = find_executable ? symbol(tcl, names.tcl, "Tcl_CreateInterp", error) : nullptr;
    void* tk_init = create_interp ? symbol(tk, names.tk, "Tk_Init", error) : nullptr;
    if (!tk_init) return nullptr;

    reinterpret_cast<FindExecutable>(find_executable)(argv0);
    Tcl_Interp* interp = reinterpret_cast<CreateInterp>(create_interp)();
    if (!interp) {
        error = "Tcl made no interpreter";
        return nullptr;
    }
    // The stub tables come from the interpreter; every Tcl call below goes through them.
    if (!Tcl_InitStubs(interp, "8.6", 0)) {
        error = "Tcl 8.6 is not what " + std::string(names.tcl) + " provides";
        return nullptr;  // without the table the interpreter cannot even be deleted
    }
    if (Tcl_Init(interp) != TCL_OK || reinterpret_cast<Init>(tk_init)(interp) != TCL_OK ||
        !Tk_InitStubs(interp, "8.6", 0)) {
        error = Tcl_GetStringResult(interp);
        Tcl_DeleteInterp(interp);
        return nullptr;
    }
    return interp;
}

}  // namespace brimsolt::app::window_libraries
