// The friendly check of a template folder (template.json, zones/<id>.json, connections.json):
// every problem it finds becomes one line of plain English, an error or a warning. The
// registry's custom-template load runs it over every user folder and loads a folder only
// when it has no error.
#pragma once

#include <string>
#include <vector>

namespace brimsolt::authoring::lint {

// Lines of the form where, ": ", message, in the order the checks found them. Em dashes
// and arrows of the messages are written as "-" and "->".
struct LintResult {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Checks the template folder `folder` key by key. Never fails on what the folder holds
// (missing, unreadable or invalid files included) and never writes to it.
LintResult lint_folder(const std::string& folder);

}  // namespace brimsolt::authoring::lint
