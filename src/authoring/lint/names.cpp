// The restriction and availability blocks of template.json: every name they give must be
// one of the game's artifacts, skills or spells.
#include "authoring/lint/checks.hpp"

namespace brimsolt::authoring::lint::detail {

// Checks the block in stages: its own shape, its keys, the shape of its values, and last the
// names. An absent or null block is valid and gives no line.
void _check_restrictions(Report_& rep, const std::string& where, const Json* cfg) {
    if (!cfg || cfg->is_null()) return;
    if (!cfg->is_object()) {
        rep.error(where, "restrictions must be an object {preset, ban_artifacts, ban_skills, ban_spells}");
        return;
    }
    static const KeySet settings = {"preset", "ban_artifacts", "ban_skills", "ban_spells"};
    // An unknown key is reported but does not stop the later checks.
    _check_keys(rep, where + " [restrictions]", *cfg, settings, "setting");
    if (cfg->empty()) return;
    // A text or an object where names are listed would be walked letter by letter or key
    // by key; say what is wrong with the value instead.
    bool shaped = true;
    const Json* preset = member(*cfg, "preset");
    if (is_set(preset) && preset->is_object()) {
        rep.error(where, "restrictions.preset must be a preset name or a list of preset names");
        shaped = false;
    }
    // `shaped` is lowered instead of returning at once, so every misshapen list is reported in the
    // same run.
    for (const char* key : {"ban_artifacts", "ban_skills", "ban_spells"}) {
        const Json* list = member(*cfg, key);
        if (is_set(list) && (list->is_string() || list->is_object())) {
            rep.error(where, std::string("restrictions.") + key + " must be a list of names");
            shaped = false;
        }
    }
    if (!shaped) return;
    // At most one unknown name comes back per call, so a block with two wrong names shows the
    // second only once the first is corrected. Nothing comes back when the name tables cannot be
    // read.
    if (const auto name = unknown_restriction_name(*cfg)) {
        rep.error(where, "restrictions: unknown name " + *name +
                             " \u2014 an artifact / skill / spell name must match the game's exactly");
    }
}

// Checks tab by tab, and in each tab the "forbid" list before the "allow" list. Unlike the
// restrictions, every unknown name gets its own error.
void _check_availability(Report_& rep, const std::string& where, const Json* avail) {
    if (!avail || avail->is_null()) return;
    if (!avail->is_object()) {
        rep.error(where, "availability must be an object {artifacts: {forbid: [], allow: []}, \u2026}");
        return;
    }
    static const KeySet tabs(AVAILABILITY_TABS().begin(), AVAILABILITY_TABS().end());
    static const KeySet lists = {"allow", "forbid"};
    _check_keys(rep, where + " [availability]", *avail, tabs, "tab");
    if (avail->empty()) return;
    const auto catalogues = name_catalogues();
    // Without the catalogues the check ends here: the tab names have been checked, but neither the
    // policies nor their names are.
    if (!catalogues) return;
    for (auto it = avail->begin(); it != avail->end(); ++it) {
        const std::string& tab = it.key();
        const Json& policy = it.value();
        // A null tab is an error here, though a null block as a whole is accepted above.
        if (!policy.is_object()) {
            rep.error(where, "availability." + tab + " must be {forbid: [], allow: []}");
            continue;
        }
        _check_keys(rep, where + " [availability." + tab + "]", policy, lists, "list");
        // The pointer leads into `catalogues`, which must therefore outlive the loop. A tab with
        // no lookup is skipped, as its key was already checked against `tabs`.
        const NameLookup* has_bit = catalogues->for_tab(tab);
        if (!has_bit) continue;
        for (const char* w : {"forbid", "allow"}) {
            const Json* names = member(policy, w);
            if (!is_set(names)) continue;
            if (!names->is_array()) {
                rep.error(where, "availability." + tab + "." + w + " must be a list of names");
                continue;
            }
            for (const Json& name : *names) {
                // The lookup takes the plain text of the entry, while the message shows it quoted.
                // A name repeated in the list is reported each time.
                if ((*has_bit)(display(name))) continue;
                rep.error(where, "availability." + tab + "." + w + ": unknown name " + quoted(name) +
                                     " \u2014 it would be SILENTLY IGNORED (a name must match the game's exactly)");
            }
        }
    }
}

}  // namespace brimsolt::authoring::lint::detail
