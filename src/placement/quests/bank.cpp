/*
 * Builds the finished hut record of a creature bank. The parsed creature table is sorted once into
 * an index by town and tier; make_bank takes the defender and reward lists from it, draws level,
 * defenders and reward, words the texts from the language catalogue and writes them into a copy of
 * the kind's base record. The process shares one index, while the base records read so far belong
 * to a single manager.
 */
#include "placement/quests/bank.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/random.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/quests/quest.hpp"
#include "placement/quests/quest_scripts.hpp"

namespace brimsolt::placement::quests::bank {

namespace qs = brimsolt::placement::quests::quest_scripts;
using core::Json;

namespace {

// The position serves both BANKS and LEVELS, so the two tables must list the kinds in the same
// order: "conservatory" gives 1, its row in each. An unknown kind throws here, before either table
// is indexed.
std::size_t kind_index(std::string_view kind) {
    auto it = std::find_if(BANKS.begin(), BANKS.end(), [&](const BankSpec& b) { return b.kind == kind; });
    if (it == BANKS.end()) throw core::LookupError("unknown bank kind '" + std::string(kind) + "'");
    return static_cast<std::size_t>(it - BANKS.begin());
}

// A tier given as a whole number of 0 or more, or as a text of decimal digits.
std::optional<std::int64_t> tier_of(const Json& level) {
    if (level.is_number_integer()) {
        const auto v = level.get<std::int64_t>();
        if (v >= 0) return v;
        return std::nullopt;
    }
    if (level.is_string()) {
        const auto& s = level.get_ref<const std::string&>();
        // Eighteen digits stay below the 64-bit limit of about 9.2 * 10^18, so stoll cannot
        // overflow. Leading zeros are accepted: "03" is tier 3. A sign, a space or a decimal point
        // makes the text no tier.
        if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

const std::vector<std::pair<std::string, std::int64_t>>& listed(const TownIndex& index, const std::string& town,
                                                                 std::int64_t tier) {
    // A missing key must still yield a reference that outlives the call, so one static empty list
    // stands in for it.
    static const std::vector<std::pair<std::string, std::int64_t>> none;
    auto it = index.find({town, tier});
    return it == index.end() ? none : it->second;
}

}  // namespace

const BankSpec& bank_spec(std::string_view kind) { return BANKS[kind_index(kind)]; }

const std::array<BankLevel, 3>& bank_levels(std::string_view kind) { return LEVELS[kind_index(kind)]; }

namespace detail {

// A wrong overall shape throws, while a faulty row is only skipped, so one bad creature does not
// keep the others out of the index.
TownIndex _town_index(const Json& creature_table) {
    if (!creature_table.is_object()) throw core::ValueError("creatures.json is not a JSON object");
    auto rows = creature_table.find("creatures");
    if (rows == creature_table.end()) throw core::LookupError("creatures.json has no member 'creatures'");
    if (!rows->is_array()) throw core::ValueError("creatures.json: 'creatures' is not a list");
    TownIndex index;
    for (const Json& row : *rows) {
        if (!row.is_object()) continue;
        auto town = row.find("town");
        auto id = row.find("id");
        auto level = row.find("Level");
        if (town == row.end() || !town->is_string() || town->get_ref<const std::string&>().empty()) continue;
        // Ids are whole numbers in the game; a row with anything else gives no creature.
        if (id == row.end() || !id->is_number_integer()) continue;
        if (level == row.end()) continue;
        const auto tier = tier_of(*level);
        if (!tier) continue;
        auto keyword = row.find("Keyword");
        const std::string key = keyword != row.end() && keyword->is_string() ? keyword->get<std::string>() : "";
        // Rows are appended in table order, and make_bank draws by position in the list, so
        // reordering the table changes which creature a given seed yields.
        index[{town->get<std::string>(), *tier}].emplace_back(key, id->get<std::int64_t>());
    }
    return index;
}

}  // namespace detail

const TownIndex& TOWN_INDEX() {
    static const TownIndex index = detail::_town_index(placement::quests::quest::_db_json("creatures.json"));
    return index;
}

std::filesystem::path _banks_dir() {
    return core::program_dir() / "object_catalog" / "special" / "quests" / "banks";
}

BankManager::BankManager(core::Random& rng, std::string_view lang) : BankManager(&rng, lang, Sources{}) {}

BankManager::BankManager(core::Random* rng, std::string_view lang) : BankManager(rng, lang, Sources{}) {}

// Members are initialised in declaration order, so own_rng_ is ready when rng_ may point to it. A
// source that is given replaces its default without evaluating it: with a town_index, TOWN_INDEX
// is not called and its file is not read.
BankManager::BankManager(core::Random* rng, std::string_view lang, const Sources& sources)
    : lang(lang),
      cat(sources.cat ? *sources.cat : data::i18n::catalog(std::string(lang))),
      own_rng_(rng ? nullptr : std::make_unique<core::Random>()),
      rng_(rng ? rng : own_rng_.get()),
      index_(sources.town_index ? *sources.town_index : TOWN_INDEX()),
      banks_dir_(sources.banks_dir ? *sources.banks_dir : _banks_dir()) {}

// core::Random is only declared in the header, and unique_ptr needs the full type to delete it, so
// the destructor is defined here.
BankManager::~BankManager() = default;

std::int64_t BankManager::_roll_level(std::string_view kind) {
    const auto& levels = bank_levels(kind);
    std::vector<double> weights;
    for (const BankLevel& l : levels) weights.push_back(static_cast<double>(l.weight));
    return levels[rng_->choices_index(weights, 1).front()].level;
}

Bytes BankManager::_bank_base(std::string_view kind) const {
    const std::filesystem::path path = banks_dir_ / (std::string(bank_spec(kind).folder) + ".bin");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (!std::filesystem::exists(path)) throw core::FileNotFoundError("no bank record " + path.string());
        throw core::IoError("cannot read bank record " + path.string());
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw core::IoError("cannot read bank record " + path.string());
    return bytes.str();
}

std::optional<Bank> BankManager::make_bank(std::string_view kind, std::int64_t row, std::int64_t col,
                                           const std::string& faction, std::int64_t level) {
    const BankSpec& spec = bank_spec(kind);
    const auto& defenders = listed(index_, faction, spec.defender_tier);
    const auto& rewards = listed(index_, faction, spec.reward_tier);
    if (defenders.size() < 2 || rewards.empty()) return std::nullopt;

    // Level, defenders and reward are drawn in this order; swapping the draws gives other banks
    // for the same seed.
    const std::int64_t lvl = _roll_level(kind);
    // Levels count from 1 and the array from 0: level 3 is read from index 2, which holds only
    // while LEVELS lists the levels in order.
    const BankLevel& row_of_level = bank_levels(kind)[static_cast<std::size_t>(lvl - 1)];
    const auto picked = rng_->sample_index(defenders.size(), 2);
    const std::int64_t id_a = defenders[picked[0]].second;
    const std::int64_t id_b = defenders[picked[1]].second;
    std::vector<qs::Stack> stacks;
    // Three stacks of each kind: a hive of level 2 has 20 creatures per stack, so 60 of each kind
    // and 120 in all.
    for (const std::int64_t id : {id_a, id_a, id_a, id_b, id_b, id_b}) stacks.push_back({id, row_of_level.per_stack});
    const std::int64_t id_r = rng_->choice(rewards).second;

    const std::string name_a = placement::quests::quest::creature_display(id_a, row_of_level.per_stack, lang);
    const std::string name_b = placement::quests::quest::creature_display(id_b, row_of_level.per_stack, lang);
    const std::string name_r = placement::quests::quest::creature_display(id_r, row_of_level.reward_count, lang);
    const Json& texts = data::i18n::member(cat, "bank");
    const std::vector<data::i18n::Field> fields{{"defender_a", name_a}, {"defender_b", name_b}, {"reward", name_r}};
    const std::string question = data::i18n::fill(data::i18n::text_member(texts, "ask"), fields);
    const std::string win = data::i18n::fill(data::i18n::text_member(texts, "win"), fields);

    auto base = base_.find(kind);
    // The file is read once for each kind and manager; if the read throws, nothing is stored and
    // the next bank tries again.
    if (base == base_.end()) base = base_.emplace(std::string(kind), _bank_base(kind)).first;
    // Parsing anew gives each bank its own fields, so the position and texts written below leave
    // the cached record unchanged.
    qs::HutFields hut = qs::parse_hut(base->second);
    hut.head = mapfile::template_lib::patch_xy(hut.head, row, col, level);
    hut.texts = {qs::encode(data::i18n::text_member(data::i18n::member(texts, "names"), kind)), "", "", ""};
    hut.empty_text = qs::encode(data::i18n::text_member(texts, "empty"));
    hut.trigger = qs::bank_trigger(qs::encode(question), stacks, id_r, row_of_level.reward_count, qs::encode(win));
    return Bank{qs::build_hut(hut), spec.value, lvl, std::to_string(row_of_level.reward_count) + " " + name_r};
}

}  // namespace brimsolt::placement::quests::bank
