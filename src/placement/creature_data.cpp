/*
 * Loads creature records from JSON or the built-in rows, derives a (faction, tier) reward table
 * from them, and picks reward and guard creatures out of both. The two tables are built together
 * on first use behind one mutex, and later calls read the same pair. A guard request narrows the
 * roster to a pool by water or faction, then by a floor on unit value, and lists the single stacks
 * that fit the required value. It may then try to mix two or three creatures around one of those,
 * falling back to a single stack. Random draws happen in a fixed sequence, so adding, dropping or
 * moving one changes later results for the same seed.
 */
#include "placement/creature_data.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/template_lib.hpp"

namespace brimsolt::placement::creature_data {

namespace fs = std::filesystem;

const std::map<std::int64_t, std::int64_t> TIER_MIN_COUNT = {{1, 30}, {2, 15}, {3, 7}, {4, 3}};

const std::set<std::string, std::less<>> SEA_CREATURES = {"mermaid", "water_elemental", "sea_monster", "pirate"};
const std::set<std::string, std::less<>> EXCLUDED_CREATURES = {};

std::int64_t tier_min_count(std::int64_t tier) {
    auto it = TIER_MIN_COUNT.find(tier);
    return it == TIER_MIN_COUNT.end() ? 1 : it->second;
}

namespace {

// One row feeds three lookup tables. A row with value 0 still supplies a faction and level, so a
// roster file can name such a creature with its own value and leave those two fields out.
struct BuiltIn {
    const char* key;
    const char* faction;
    std::int64_t level;
    std::int64_t value;  // 0: no built-in value
};

// In the order of CREATURE_VALUE; the rows without a value close the table.
constexpr BuiltIn BUILT_IN[] = {
    {"peasant", "life", 1, 7},
    {"crossbowman", "life", 1, 9},
    {"skeleton", "death", 1, 11},
    {"orc", "chaos", 1, 13},
    {"pirate", "chaos", 1, 13},
    {"imp", "death", 1, 14},
    {"halfling", "order", 1, 14},
    {"leprechaun", "nature", 1, 14},
    {"sprite", "nature", 1, 14},
    {"squire", "life", 1, 15},
    {"zombie", "death", 1, 15},
    {"dwarf", "order", 1, 15},
    {"troglodyte", "chaos", 1, 17},
    {"bandit", "chaos", 1, 18},
    {"wolf", "nature", 1, 19},
    {"mage", "order", 2, 20},
    {"berserker", "might", 1, 21},
    {"centaur", "might", 1, 24},
    {"ghost", "death", 2, 26},
    {"elf", "nature", 2, 32},
    {"harpy", "might", 2, 43},
    {"gargoyle", "death", 2, 47},
    {"medusa", "chaos", 2, 49},
    {"cerberus", "death", 2, 50},
    {"ballista", "life", 2, 52},
    {"evil_eye", "chaos", 2, 52},
    {"pikeman", "life", 2, 63},
    {"mummy", "death", 2, 68},
    {"satyr", "nature", 2, 75},
    {"mermaid", "might", 2, 79},
    {"minotaur", "chaos", 2, 100},
    {"water_elemental", "nature", 3, 107},
    {"white_tiger", "nature", 2, 109},
    {"nomad", "might", 2, 114},
    {"air_elemental", "nature", 3, 116},
    {"troll", "chaos", 2, 132},
    {"gold_golem", "order", 2, 166},
    {"fire_elemental", "nature", 3, 174},
    {"genie", "order", 3, 188},
    {"earth_elemental", "nature", 3, 220},
    {"monk", "life", 3, 299},
    {"waspwort", "nature", 3, 325},
    {"crusader", "life", 3, 394},
    {"ogre_mage", "might", 3, 442},
    {"unicorn", "nature", 3, 540},
    {"efreet", "chaos", 3, 588},
    {"ice_demon", "death", 3, 598},
    {"vampire", "death", 3, 691},
    {"griffin", "nature", 3, 698},
    {"naga", "order", 3, 727},
    {"cyclops", "might", 3, 778},
    {"nightmare", "chaos", 3, 911},
    {"venom_spawn", "death", 3, 1052},
    {"champion", "life", 4, 2262},
    {"thunderbird", "might", 4, 3480},
    {"faerie_dragon", "nature", 4, 4128},
    {"titan", "order", 4, 5657},
    {"devil", "death", 4, 5835},
    {"mantis", "nature", 4, 6014},
    {"hydra", "chaos", 4, 6172},
    {"dragon_golem", "order", 4, 6825},
    {"angel", "life", 4, 7748},
    {"phoenix", "nature", 4, 8494},
    {"bone_dragon", "death", 4, 9085},
    {"sea_monster", "might", 4, 10446},
    {"behemoth", "might", 4, 11352},
    {"black_dragon", "chaos", 4, 26414},
    {"dark_champion", "death", 4, 0},
    {"evil_sorceress", "order", 4, 0},
    {"frenzied_gnasher", "might", 4, 0},
    {"gargantuan", "nature", 4, 0},
    {"goblin_knight", "chaos", 3, 0},
    {"catapult", "life", 4, 0},
};

// The reward table is derived from the roster, so the two are stored and replaced as one object.
struct Tables {
    Roster roster;
    WarTable war;
};

// Guards the building and replacing of tables_. It is not recursive, so code run under it, such as
// _load_creature_db and _war_creatures, must not go through CREATURE_DB or WAR_CREATURES.
std::mutex tables_mutex;
std::optional<Tables> tables_;

const Tables& tables() {
    std::lock_guard lock(tables_mutex);
    if (!tables_) {
        // Both parts are built as locals first: if loading throws, tables_ stays empty and the
        // next call tries the load again.
        Roster roster = _load_creature_db(core::program_dir() / "db" / "creatures.json");
        WarTable war = _war_creatures(roster);
        tables_ = Tables{std::move(roster), std::move(war)};
    }
    return *tables_;
}

// Being noreturn, it lets the loader use a value straight after its check without an else branch.
[[noreturn]] void bad_file(const fs::path& path, const std::string& what) {
    throw core::ValueError("creature roster " + core::quote(path.string()) + ": " + what);
}

// Null means that the key is absent; a key holding JSON null gives a valid pointer, which callers
// have to test apart. The pointer refers into obj and lives no longer than it does.
const core::Json* member(const core::Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Treats an absent field like one that core::truthy rejects, so optional fields take their
// fallback instead of raising a type error.
bool empty_json(const core::Json* v) { return !v || !core::truthy(*v); }

// Tier read as 1 when it is zero.
std::int64_t tier_as_1(const CreatureRecord& r) { return r.tier == 0 ? 1 : r.tier; }
// Growth read as 1 when it is zero; the guard code uses it as the least size of a stack.
std::int64_t growth_as_1(const CreatureRecord& r) { return r.growth == 0 ? 1 : r.growth; }

// Rounds up so that count times unit value reaches the wanted worth: 100 over a unit of 13 is
// 7.69, giving 8 units. b must not be zero; callers skip creatures without a positive value first.
std::int64_t ceil_div(double a, std::int64_t b) {
    return static_cast<std::int64_t>(std::ceil(a / static_cast<double>(b)));
}

// The entries point at the roster's own keys and records, in roster order, so a pool is usable
// only while that roster stays in place and unchanged.
detail::Pool pool_of(const Roster& roster) {
    detail::Pool pool;
    pool.reserve(roster.size());
    for (const auto& [key, rec] : roster) pool.push_back({&key, &rec});
    return pool;
}

// Null when the key is not in the pool. Both callers pass a key taken from the same pool and so
// use the result without a test.
const CreatureRecord* find_in(const detail::Pool& pool, const std::string& key) {
    for (const auto& e : pool) {
        if (*e.key == key) return e.record;
    }
    return nullptr;
}

// The value is that of the whole stack, not of one unit, and the count serves both as the stack's
// size and as the guard's total.
GuardPick single(const std::string& key, std::int64_t count, std::int64_t value, double target) {
    return GuardPick{{{key, count}}, value, count, target};
}

// No single candidate: one unit of the cheapest creature when even that exceeds the
// required value, else the stack of least worth that reaches it (up to max_count units).
GuardPick no_single_candidate(double required_value, const detail::Pool& pool, std::int64_t max_count) {
    // The pool must not be empty; pick_guard has thrown by then if it is. On equal values the
    // earlier creature stays.
    const detail::PoolEntry* weakest = &pool.front();
    for (const auto& e : pool) {
        if (e.record->value < weakest->record->value) weakest = &e;
    }
    if (required_value < static_cast<double>(weakest->record->value)) {
        return single(*weakest->key, 1, weakest->record->value, required_value);
    }
    const detail::PoolEntry* best = nullptr;
    std::int64_t best_count = 0;
    std::int64_t best_value = 0;
    for (const auto& e : pool) {
        const std::int64_t v = e.record->value;
        if (v <= 0) continue;
        // The tier minimum can outweigh the required value, and max_count limits both. With the
        // built-in roster and a required value of 10, peasants need 2 units by worth but 30 by
        // tier, and those 30, worth 210, are the cheapest stack of all. Weekly growth plays no
        // part here.
        const std::int64_t count =
            std::min(max_count, std::max(tier_min_count(e.record->tier), ceil_div(required_value, v)));
        const std::int64_t sv = v * count;
        if (!best || sv < best_value) {
            best = &e;
            best_count = count;
            best_value = sv;
        }
    }
    return single(*best->key, best_count, best_value, required_value);
}

}  // namespace

const core::OrderedMap<std::string, std::string>& CREATURE_FACTION() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static const auto table = [] {
        core::OrderedMap<std::string, std::string> t;
        for (const auto& b : BUILT_IN) t.insert_or_assign(b.key, b.faction);
        return t;
    }();
    return table;
}

const core::OrderedMap<std::string, std::int64_t>& CREATURE_LEVEL() {
    static const auto table = [] {
        core::OrderedMap<std::string, std::int64_t> t;
        for (const auto& b : BUILT_IN) t.insert_or_assign(b.key, b.level);
        return t;
    }();
    return table;
}

const core::OrderedMap<std::string, std::int64_t>& CREATURE_VALUE() {
    static const auto table = [] {
        core::OrderedMap<std::string, std::int64_t> t;
        for (const auto& b : BUILT_IN) {
            // Rows without a value are dropped here, which keeps them out of the fallback roster,
            // where each creature needs a worth above 0.
            if (b.value > 0) t.insert_or_assign(b.key, b.value);
        }
        return t;
    }();
    return table;
}

std::string creature_key(std::string_view keyword) {
    // Stripping comes before the replacement, otherwise outer spaces would turn into underscores.
    // Inner spaces are replaced one by one, so two in a row give two underscores.
    std::string key = core::to_lower(core::strip(keyword));
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

const Roster& CREATURE_DB() { return tables().roster; }
const WarTable& WAR_CREATURES() { return tables().war; }
// Forces the load now, so that an error in the roster file shows up here and not at the first
// lookup.
void init() { tables(); }

Roster _load_creature_db(const fs::path& path) {
    Roster roster;
    if (!data::rmg_data::exists(path)) {
        // Fallback records get no id, so _war_creatures yields an empty table for them and
        // war_creature finds nothing; guards still work, with a growth of 1.
        for (const auto& [key, value] : CREATURE_VALUE()) {
            CreatureRecord rec;
            rec.value = value;
            rec.tier = CREATURE_LEVEL().get(key, 1);
            if (auto f = CREATURE_FACTION().find(key); f != CREATURE_FACTION().end()) rec.faction = f->second;
            roster.insert_or_assign(key, rec);
        }
        return roster;
    }
    core::Json doc;
    try {
        doc = data::rmg_data::read_json(path);
    } catch (const core::IoError& e) {
        // A read failure remains an IoError while other core errors become the ValueError of
        // bad_file; either way the message names the path.
        throw core::IoError("creature roster " + core::quote(path.string()) + " cannot be read: " + e.what());
    } catch (const core::Error& e) {
        bad_file(path, e.what());
    }
    if (!doc.is_object()) bad_file(path, "the top level is not a JSON object");
    const core::Json* creatures = member(doc, "creatures");
    if (empty_json(creatures)) bad_file(path, "it lists no creatures");
    if (!creatures->is_array()) bad_file(path, "\"creatures\" is not a list");
    for (std::size_t i = 0; i < creatures->size(); ++i) {
        const core::Json& c = (*creatures)[i];
        const std::string where = "creatures[" + std::to_string(i) + "]";
        if (!c.is_object()) bad_file(path, where + " is not a JSON object");
        // Reports a field of the wrong type along with its content. The field must be present,
        // since the failure message dereferences it; each caller checks that first.
        auto expect = [&](const char* key, bool ok, const char* kind) {
            if (!ok) bad_file(path, where + ": \"" + key + "\" is not " + kind + ": " + member(c, key)->dump());
        };
        const core::Json* keyword = member(c, "Keyword");
        // A missing keyword leaves the key empty and the creature is skipped below, but one that
        // is present and not a text, JSON null included, is an error.
        if (keyword) expect("Keyword", keyword->is_string(), "a text");
        const std::string key = creature_key(keyword ? keyword->get<std::string>() : std::string());

        std::optional<std::int64_t> value;
        const core::Json* v = member(c, "value");
        // An explicit value takes precedence over experience. If it is present but not a whole
        // number, value stays unset and Experience is not consulted, so the creature is skipped.
        // Without it, an Experience of 5 gives 5 x 10 = 50.
        if (v && !v->is_null()) {
            if (v->is_number_integer()) value = v->get<std::int64_t>();
        } else if (const core::Json* xp = member(c, "Experience"); xp && xp->is_number_integer()) {
            value = xp->get<std::int64_t>() * GUARD_VALUE_MULT;
        }
        // Entries without a usable key or worth are passed over silently. This stands before the
        // remaining type checks, so a malformed level or name in such an entry does not stop the
        // load.
        if (key.empty() || !value || *value <= 0) continue;
        if (EXCLUDED_CREATURES.count(key)) continue;

        CreatureRecord rec;
        rec.value = *value;
        const core::Json* level = member(c, "Level");
        if (!empty_json(level)) {
            expect("Level", level->is_number_integer(), "a whole number");
            rec.tier = level->get<std::int64_t>();
        } else {
            rec.tier = CREATURE_LEVEL().get(key, 1);
        }
        const core::Json* alignment = member(c, "Alignment");
        std::string faction;
        if (!empty_json(alignment)) {
            expect("Alignment", alignment->is_string(), "a text");
            faction = core::to_lower(core::strip(alignment->get<std::string>()));
        }
        // Tested after stripping, so an alignment of white space only also falls back to the
        // built-in faction.
        if (!faction.empty()) {
            rec.faction = faction;
        } else if (auto f = CREATURE_FACTION().find(key); f != CREATURE_FACTION().end()) {
            rec.faction = f->second;
        }
        if (const core::Json* id = member(c, "id"); id && !id->is_null()) {
            expect("id", id->is_number_integer(), "a whole number");
            rec.id = id->get<std::int64_t>();
        }
        const core::Json* growth = member(c, "Weekly Growth");
        if (!empty_json(growth)) {
            expect("Weekly Growth", growth->is_number_integer(), "a whole number");
            rec.growth = growth->get<std::int64_t>();
        }
        std::string name = key;
        // Both names are type-checked although only one is used, so a malformed Name is reported
        // even when a plural name hides it.
        for (const char* name_key : {"Name", "Plural Name"}) {
            const core::Json* n = member(c, name_key);
            if (!empty_json(n)) expect(name_key, n->is_string(), "a text");
        }
        if (const core::Json* n = member(c, "Plural Name"); !empty_json(n)) {
            name = n->get<std::string>();
        } else if (const core::Json* n1 = member(c, "Name"); !empty_json(n1)) {
            name = n1->get<std::string>();
        }
        rec.name_ru = name;
        // When two entries reduce to the same key, the later record replaces the earlier one.
        roster.insert_or_assign(key, std::move(rec));
    }
    if (roster.empty()) bad_file(path, "it holds no creature with a key and a value above 0");
    return roster;
}

WarTable _war_creatures(const Roster& roster) {
    WarTable war;
    for (const auto& [key, rec] : roster) {
        // Rewards are handed out by id, so a record without one cannot be offered. A zero value is
        // refused because war_creature divides by it.
        if (!rec.faction || rec.faction->empty() || !rec.id || rec.value == 0) continue;
        const std::string name = rec.name_ru && !rec.name_ru->empty() ? *rec.name_ru : key;
        war[{*rec.faction, rec.tier}].push_back(WarOption{key, rec.value, *rec.id, name});
    }
    return war;
}

std::optional<std::string> faction_of(std::string_view name) {
    constexpr std::string_view SUFFIX = "_dwelling";
    std::string key(name);
    // Only the suffix is removed, with no change of case or spaces, so the name must already be in
    // key form: "elf_dwelling" is looked up as "elf".
    if (key.size() >= SUFFIX.size() && std::string_view(key).substr(key.size() - SUFFIX.size()) == SUFFIX) {
        key.resize(key.size() - SUFFIX.size());
    }
    const Roster& db = CREATURE_DB();
    // The roster's faction wins over the built-in one. The built-in table still answers for
    // creatures that the roster lacks or holds without a faction.
    if (auto it = db.find(key); it != db.end() && it->second.faction && !it->second.faction->empty()) {
        return it->second.faction;
    }
    if (auto f = CREATURE_FACTION().find(key); f != CREATURE_FACTION().end()) return f->second;
    return std::nullopt;
}

std::vector<mapfile::template_lib::EntryPtr> dwellings_for_faction(const mapfile::template_lib::TemplateLib& template_lib,
                                                                   const std::optional<std::string>& faction) {
    std::vector<mapfile::template_lib::EntryPtr> out;
    auto it = template_lib.by_type.find("creature_dwelling");
    if (it == template_lib.by_type.end()) return out;
    for (const auto& entry : it->second) {
        if (faction_of(entry->subtype) == faction) out.push_back(entry);
    }
    return out;
}

std::optional<WarPick> war_creature(std::string_view faction, std::int64_t tier, double target_value,
                                    core::Random* rng) {
    const WarTable& war = WAR_CREATURES();
    auto it = war.find({std::string(faction), tier});
    if (it == war.end() || it->second.empty()) return std::nullopt;
    const WarOption& option = rng ? rng->choice(it->second) : it->second.front();
    // Rounds down so the reward does not exceed the target, except that one unit is the least: at
    // 32 a unit, a target of 100 buys 3, and a target of 20 still gives 1.
    const auto count = static_cast<std::int64_t>(core::floordiv(target_value, static_cast<double>(option.value)));
    return WarPick{option.id, std::max<std::int64_t>(1, count), option.name};
}

// Narrows the pool, lists single stacks, then decides between a mixed and a single guard. Each
// narrowing other than the one for water is dropped if it would leave nothing, so only an empty
// roster or a lack of sea creatures raises an error.
GuardPick pick_guard(double required_value, core::Random& rng, const GuardOptions& opt) {
    const Roster& db = CREATURE_DB();
    detail::Pool pool;
    if (opt.water) {
        for (const auto& e : pool_of(db)) {
            if (SEA_CREATURES.count(*e.key)) pool.push_back(e);
        }
    } else {
        pool = pool_of(db);
        if (opt.faction) {
            detail::Pool own;
            for (const auto& e : pool) {
                if (e.record->faction == opt.faction) own.push_back(e);
            }
            if (!own.empty()) pool = std::move(own);
        }
    }
    if (pool.empty()) {
        throw core::ValueError(opt.water ? "no creature can guard water: the roster holds none of the sea creatures"
                                         : "no creature can guard: the roster is empty");
    }
    // Keeps creatures too weak for the guard out of it. A nominal value of 700 sets the floor at
    // 10, which drops the built-in peasant (7) and crossbowman (9) but keeps the skeleton (11).
    const double floor = opt.nominal_value.value_or(required_value) / static_cast<double>(GUARD_MAX_AMOUNT);
    detail::Pool hi;
    for (const auto& e : pool) {
        if (static_cast<double>(e.record->value) >= floor) hi.push_back(e);
    }
    if (!hi.empty()) pool = std::move(hi);

    const auto singles = detail::_single_candidates(required_value, pool, opt.max_count, opt.overshoot);
    if (singles.empty()) return no_single_candidate(required_value, pool, opt.max_count);

    std::vector<const detail::SingleCandidate*> tracking;
    for (const auto& s : singles) {
        const CreatureRecord* rec = find_in(pool, s.creature);
        // Prefers stacks sized by the required value over those padded to the tier minimum. For
        // 500, wolves at 19 need 27 units but are raised to 30, worth 570: a valid candidate, yet
        // not a tracking one. If no stack qualifies, all candidates are used.
        if (ceil_div(required_value, rec->value) >= tier_min_count(rec->tier)) tracking.push_back(&s);
    }
    std::vector<const detail::SingleCandidate*> pick_pool = tracking;
    if (pick_pool.empty()) {
        for (const auto& s : singles) pick_pool.push_back(&s);
    }

    if (pool.size() > 1) {
        const double roll = rng.random();
        // With the default chances, a roll below 0.25 asks for three types, below 0.65 for two,
        // and anything else for one.
        const std::size_t want = roll < opt.three_type_prob                      ? 3
                                 : roll < opt.three_type_prob + opt.two_type_prob ? 2
                                                                                  : 1;
        // Each attempt draws a new main creature and new partners. Five failures at three types
        // lead to five tries at two, and after those the single stack below is used.
        for (std::size_t n_stacks = want; n_stacks >= 2; --n_stacks) {
            for (int attempt = 0; attempt < 5; ++attempt) {
                const std::string& primary = rng.choice(pick_pool)->creature;
                if (auto multi = detail::_multi_type_guard(required_value, pool, primary, rng, opt.max_count,
                                                           opt.overshoot, n_stacks)) {
                    return *multi;
                }
            }
        }
    }
    const detail::SingleCandidate& one = *rng.choice(pick_pool);
    return single(one.creature, one.count, one.value, required_value);
}

GuardStackPick pick_guard_stack(double required_value, const std::optional<std::string>& faction,
                                core::Random& rng) {
    GuardOptions options;
    options.faction = faction;
    // With both chances at zero the roll asks for one type, so the guard is a single stack and its
    // value is that stack's worth.
    options.two_type_prob = 0.0;
    options.three_type_prob = 0.0;
    const GuardPick pick = pick_guard(required_value, rng, options);
    return {pick.stacks.front().creature, pick.stacks.front().count, pick.value};
}

namespace detail {

std::vector<SingleCandidate> _single_candidates(double required_value, const Pool& pool, std::int64_t max_count,
                                                double overshoot) {
    const std::int64_t cap = std::min(max_count, MAX_STACK_COUNT);
    const double most = required_value * overshoot;
    std::vector<SingleCandidate> out;
    for (const auto& e : pool) {
        const std::int64_t v = e.record->value;
        if (v <= 0) continue;
        // The count is never below what the required value needs, so an accepted stack is worth
        // between required_value and required_value x overshoot. For 1000, pikemen at 63 need 16
        // units, worth 1008, and pass the limit of 1200; peasants at 7 would need 143 and break
        // the cap of 120.
        const std::int64_t count =
            std::max({tier_min_count(e.record->tier), growth_as_1(*e.record), ceil_div(required_value, v)});
        if (count > cap) continue;
        const std::int64_t sv = v * count;
        if (static_cast<double>(sv) > most) continue;
        out.push_back({*e.key, count, sv});
    }
    return out;
}

// Starts with one unit of each type and adds units at random towards the required value, then
// raises counts to their minimums. It gives none when partners are too few or a limit is broken;
// draws made before that stay spent.
std::optional<GuardPick> _multi_type_guard(double required_value, const Pool& pool_by_name,
                                           const std::string& primary, core::Random& rng, std::int64_t max_count,
                                           double overshoot, std::size_t n_stacks) {
    const CreatureRecord* p = find_in(pool_by_name, primary);
    std::vector<PoolEntry> partners;
    for (const auto& e : pool_by_name) {
        if (*e.key == primary || !p->faction || e.record->faction != p->faction) continue;
        // The tier is compared with the main creature only, so a tier 2 creature may bring
        // partners of tiers 1 and 3 together. A main creature without a faction gets no partners.
        if (std::abs(tier_as_1(*e.record) - tier_as_1(*p)) <= 1) partners.push_back(e);
    }
    // Must precede the sampling, which needs at least n_stacks - 1 partners to draw from.
    if (partners.size() < n_stacks - 1) return std::nullopt;

    struct Member {
        const std::string* key;
        const CreatureRecord* rec;
        std::int64_t cnt = 1;
    };
    std::vector<Member> members{{&primary, p}};
    for (const auto& e : rng.sample(partners, n_stacks - 1)) members.push_back({e.key, e.record});
    std::int64_t total = 0;
    std::int64_t units = static_cast<std::int64_t>(members.size());
    for (const auto& m : members) total += m.rec->value;
    const double cap = required_value * overshoot;
    auto over_cap = [&](std::int64_t t) { return static_cast<double>(t) > cap; };
    if (over_cap(total)) return std::nullopt;

    while (static_cast<double>(total) < required_value && units < max_count) {
        std::vector<std::size_t> fit;
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Only units that keep the total under the ceiling can be drawn. Growth may therefore
            // stop below the required value: at 990 of 1000 with a ceiling of 1200, a unit of 299
            // no longer fits.
            if (!over_cap(total + members[i].rec->value) && members[i].cnt < MAX_STACK_COUNT) fit.push_back(i);
        }
        if (fit.empty()) break;
        Member& m = members[rng.choice(fit)];
        ++m.cnt;
        ++units;
        total += m.rec->value;
    }
    for (auto& m : members) {
        const std::int64_t g = growth_as_1(*m.rec);
        if (m.cnt < g) {
            total += (g - m.cnt) * m.rec->value;
            units += g - m.cnt;
            m.cnt = g;
        }
    }
    // Raising stacks to their weekly growth ignores both limits, so they are checked again here.
    if (over_cap(total) || units > max_count) return std::nullopt;

    // The tier minimum applies to the guard as a whole, not to each stack. A tier 2 main creature
    // needs 15 units, so a mix of 9 and 4 gets two more of its cheapest type with room.
    const std::int64_t tmin_total = tier_min_count(p->tier);
    while (units < tmin_total && units < max_count) {
        Member* cheapest = nullptr;
        for (auto& m : members) {
            if (m.cnt < MAX_STACK_COUNT && (!cheapest || m.rec->value < cheapest->rec->value)) cheapest = &m;
        }
        if (!cheapest) break;
        ++cheapest->cnt;
        ++units;
        total += cheapest->rec->value;
    }
    // The padding loop does not look at the worth ceiling, so the result is checked once more.
    if (units > max_count || over_cap(total)) return std::nullopt;

    // Orders by tier, then unit value, strongest first, with ties left in draw order. It follows
    // the random growth because those draws are indexes into members, and an earlier sort would
    // make them pick other creatures.
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        if (tier_as_1(*a.rec) != tier_as_1(*b.rec)) return tier_as_1(*a.rec) > tier_as_1(*b.rec);
        return a.rec->value > b.rec->value;
    });
    GuardPick pick;
    for (const auto& m : members) pick.stacks.push_back({*m.key, m.cnt});
    pick.value = total;
    pick.count = units;
    pick.target = required_value;
    return pick;
}

void install(Roster roster) {
    std::lock_guard lock(tables_mutex);
    // The reward table has to be derived before the roster is moved from. Once tables_ is set,
    // later lookups use it and the roster file is not read.
    WarTable war = _war_creatures(roster);
    tables_ = Tables{std::move(roster), std::move(war)};
}

}  // namespace detail

}  // namespace brimsolt::placement::creature_data
