/*
 * Two fixed tables drive this code: panel families, whose instances each hold a source, and
 * singleton panels, whose extra copies get a numbered id. Both are built on first use and live to
 * the end of the process, and the launcher lookup points into the family rows. The open slots of
 * each row are a JSON array in a Section: the validators read it, drop what they can't use and
 * write the result back, while the replace and mark functions edit it as panels open and close.
 * Tests or callers may swap a row's panel factory in place, which changes what later lookups of
 * that row build.
 */
#include "gui/workspace/panel_families.h"

#include <set>
#include <stdexcept>
#include <utility>

#include "config/config_section.h"
#include "gui/charts/heatmap_spec.h"
#include "gui/panels/atm_straddle_panel.h"
#include "gui/panels/barchart_panel.h"
#include "gui/panels/daily_vrp_panel.h"
#include "gui/panels/gamma_regime_panel.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/panels/risk_premium_panel.h"
#include "gui/panels/timeseries_panel.h"
#include "gui/panels/vol_skew_panel.h"

namespace pelko {

namespace {

using Json = nlohmann::ordered_json;

Json slot_record(std::string_view id) { return Json{{"id", std::string(id)}}; }

// Builds one stored slot entry: "exposure_1", "exposure" and "gex" give
// {"id":"exposure_1","exposure":"gex"}. The source is any JSON value, null included.
Json family_record(std::string_view id, std::string_view entry_key, Json source) {
    Json rec = slot_record(id);
    rec[std::string(entry_key)] = std::move(source);
    return rec;
}

// A built singleton panel type under its base id.
template <class P>
SingletonFamily panel_singleton(std::string base, std::string title, PanelCategory category) {
    // The panel type is fixed here but the id arrives with the call, so one factory serves the
    // base id and its "#2", "#3" copies alike.
    SingletonPanelFactory make = [](std::string_view panel_id) -> std::unique_ptr<BasePanel> {
        return BasePanel::create<P>(nullptr, std::string(panel_id));
    };
    return SingletonFamily{std::move(base), std::move(make), std::move(title), category};
}

// In each row slot_ids holds max_instances ids, and validation accepts listed ids only, so a
// higher cap needs more ids too. The records in default_slots must use the row's own entry_key,
// since that is the key validation reads back.
std::vector<PanelFamily> family_rows() {
    std::vector<PanelFamily> rows;
    rows.push_back(PanelFamily{
        .key = "exposure",
        .label = "Exposure",
        .panel_class = [](std::string_view slot_id, const std::optional<std::string>& source) -> std::unique_ptr<BasePanel> {
            return BasePanel::create<BarChartPanel>(slot_id, source);
        },
        .ctor_kwarg = "default_exposure",
        .launcher_id = "launch_exposure",
        .launcher_source = "gex",
        .launcher_title = "Exposure Panel",
        .slot_ids = {"exposure_1", "exposure_2", "exposure_3"},
        .max_instances = 3,
        .open_slots_key = "exposure_open_slots",
        .entry_key = "exposure",
        .default_slots = Json::array({family_record("exposure_1", "exposure", "gex"),
                                      family_record("exposure_2", "exposure", "delta")}),
        .spec_seed = [](std::string_view source) { return "classic/" + std::string(source) + "/zero/oi"; },
    });
    rows.push_back(PanelFamily{
        .key = "heatmap",
        .label = "Heatmap",
        .panel_class = [](std::string_view slot_id, const std::optional<std::string>& source) -> std::unique_ptr<BasePanel> {
            return BasePanel::create<HeatmapPanel>(slot_id, source);
        },
        .ctor_kwarg = "default_source",
        .launcher_id = "launch_heatmap",
        .launcher_source = "gamma",
        .launcher_title = "Heatmap Panel",
        .slot_ids = {"heatmap_1", "heatmap_2", "heatmap_3"},
        .max_instances = 3,
        .open_slots_key = "heatmap_open_slots",
        .entry_key = "source",
        .default_slots = Json::array({family_record("heatmap_1", "source", "gamma"),
                                      family_record("heatmap_2", "source", "charm")}),
        // The weighting is read when the seed is built, so a changed default reaches new seeds.
        .spec_seed =
            [](std::string_view source) {
                return std::string(source) + "/" + std::string(heatmap_spec::DEFAULT_WEIGHTING) + "/zero";
            },
    });
    rows.push_back(PanelFamily{
        .key = "timeseries",
        .label = "Timeseries",
        .panel_class = [](std::string_view slot_id, const std::optional<std::string>& source) -> std::unique_ptr<BasePanel> {
            return BasePanel::create<TimeseriesPanel>(slot_id, source);
        },
        .ctor_kwarg = "default_source",
        .launcher_id = "launch_timeseries",
        .launcher_source = "sell_pressure",
        .launcher_title = "Timeseries Panel",
        .slot_ids = {"timeseries_1", "timeseries_2", "timeseries_3"},
        .max_instances = 3,
        .open_slots_key = "timeseries_open_slots",
        .entry_key = "source",
        .default_slots = Json::array({family_record("timeseries_1", "source", "sell_pressure")}),
        .spec_seed = [](std::string_view source) { return std::string(source) + "/zero"; },
    });
    return rows;
}

std::vector<SingletonFamily> singleton_rows() {
    return {
        panel_singleton<MetricsSidebar>("metrics", "Overall View", PanelCategory::Intraday),
        panel_singleton<GammaRegimePanel>("gamma_regime", "Regime", PanelCategory::Intraday),
        panel_singleton<ATMStraddlePanel>("atm_straddle", "ATM Volatility", PanelCategory::Intraday),
        panel_singleton<VolSkewPanel>("vol_skew", "Volatility Skew", PanelCategory::Intraday),
        panel_singleton<VolatilitySpreadPanel>("vol_spread", "Volatility Spread", PanelCategory::BigPicture),
        panel_singleton<DailyVRPPanel>("daily_vrp", "Daily Volatility Risk Premium", PanelCategory::BigPicture),
    };
}

// The shared walk of both validators: known ids only, first occurrence wins, up to the cap.
template <class Keep>
Json sanitised(const Json& stored, const std::vector<std::string>& known, std::size_t cap, Keep keep) {
    // The cap counts accepted entries, not stored ones, so a bad entry never uses up a place. With
    // cap 3, the ids exposure_2, junk, exposure_2, exposure_1 give exposure_2 then exposure_1:
    // stored order is kept, and a later duplicate is dropped together with its source.
    Json result = Json::array();
    std::set<std::string, std::less<>> seen;
    for (const Json& entry : stored) {
        if (result.size() >= cap) break;
        if (!entry.is_object()) continue;
        auto id_it = entry.find("id");
        if (id_it == entry.end() || !id_it->is_string()) continue;
        const auto& id = id_it->get_ref<const std::string&>();
        if (std::find(known.begin(), known.end(), id) == known.end() || seen.contains(id)) continue;
        seen.insert(id);
        // `keep` builds a fresh record, so fields it doesn't copy are gone from the result.
        result.push_back(keep(id, entry));
    }
    return result;
}

Json validated(Section& state, const std::string& key, const std::vector<std::string>& known, std::size_t cap,
               const Json& defaults, const Logger& log, const char* garbage_tail,
               const std::function<Json(const std::string&, const Json&)>& keep) {
    // The outcome is one of three: the usable entries, an empty list that was stored empty, or the
    // defaults.
    Json stored = state.get(key);
    Json result;
    if (stored.is_array()) {
        result = sanitised(stored, known, cap, keep);
        // An array stored empty means that no slot is open and must stay empty; only an array that
        // had entries and lost them all falls back. Without the first test, closing every panel
        // would bring the defaults back.
        if (!stored.empty() && result.empty()) {
            if (log) log->warn("[WORKSPACE] {} was garbage, falling back to {}", key, garbage_tail);
            result = defaults;
        }
    } else {
        // A value that is no array takes the defaults without a warning.
        result = defaults;
    }
    // Written back in every case, so later edits of this key start from the cleaned list.
    state.put(key, result);
    return result;
}

}  // namespace

// The throwing form of find(), for keys that must exist; an unknown key raises std::out_of_range
// with the key in its text.
template <class T>
const T& OrderedTable<T>::at(std::string_view key) const {
    if (const T* row = find(key)) return *row;
    throw std::out_of_range("no table row for '" + std::string(key) + "'");
}
// The body of at() is in this source file, so the row types other sources use it with are
// instantiated here; a table of a new row type needs its own line.
template class OrderedTable<PanelFamily>;
template class OrderedTable<SingletonFamily>;

namespace {
// Returned mutable so that the factory swap below can reach the rows; FAMILIES() hands out the
// same table as const.
OrderedTable<PanelFamily>& families_table() {
    static OrderedTable<PanelFamily> table(family_rows(), [](const PanelFamily& f) { return f.key; });
    return table;
}
OrderedTable<SingletonFamily>& singletons_table() {
    static OrderedTable<SingletonFamily> table(singleton_rows(), [](const SingletonFamily& f) { return f.base; });
    return table;
}
}  // namespace

const OrderedTable<PanelFamily>& FAMILIES() { return families_table(); }

const std::map<std::string, const PanelFamily*, std::less<>>& FAMILY_BY_LAUNCHER() {
    static const auto table = [] {
        std::map<std::string, const PanelFamily*, std::less<>> out;
        // The map holds addresses of rows in the static table, so rows must stay where they are;
        // swapping a row's factory leaves them valid. If two rows shared a launcher id, emplace
        // would keep the first.
        for (const PanelFamily& f : FAMILIES()) out.emplace(f.launcher_id, &f);
        return out;
    }();
    return table;
}

const OrderedTable<SingletonFamily>& SINGLETON_FAMILIES() { return singletons_table(); }

namespace detail {

FamilyPanelFactory replace_family_factory(std::string_view family_key, FamilyPanelFactory factory) {
    // at() gives out const rows, hence the cast. It throws for an unknown key before anything is
    // changed.
    auto& row = const_cast<PanelFamily&>(families_table().at(family_key));
    std::swap(row.panel_class, factory);
    // After the swap this holds the previous factory; passing it back in a second call restores
    // the row.
    return factory;
}

SingletonPanelFactory replace_singleton_factory(std::string_view base, SingletonPanelFactory factory) {
    auto& row = const_cast<SingletonFamily&>(singletons_table().at(base));
    std::swap(row.panel_class, factory);
    return factory;
}

}  // namespace detail

// Mixes two kinds of id: singletons appear under their base id, families under their launcher_id.
// The same nine ids key PANEL_ICON_FILE, so a new panel needs an entry in both.
const std::vector<std::string>& LAUNCHER_ORDER() {
    static const std::vector<std::string> order{"metrics",      "launch_exposure", "launch_heatmap",
                                                "launch_timeseries", "gamma_regime", "atm_straddle",
                                                "vol_skew",     "vol_spread",      "daily_vrp"};
    return order;
}

const std::map<std::string, std::string, std::less<>>& PANEL_ICON_FILE() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"metrics", "PANEL_OV"},         {"launch_exposure", "PANEL_BAR_CHART"}, {"launch_heatmap", "PANEL_HEATMAP"},
        {"atm_straddle", "PANEL_ATM"},   {"vol_spread", "PANEL_VSP"},            {"vol_skew", "PANEL_VOL"},
        {"gamma_regime", "PANEL_G1%"},   {"launch_timeseries", "PANEL_OF"},      {"daily_vrp", "PANEL_VRP"},
    };
    return table;
}

// Returns null for an id that launches no family, which includes singleton ids such as "metrics".
const PanelFamily* family_by_launcher(std::string_view launcher_id) {
    const auto& table = FAMILY_BY_LAUNCHER();
    auto it = table.find(launcher_id);
    return it == table.end() ? nullptr : it->second;
}

std::string singleton_base(std::string_view panel_id) {
    // "vol_skew#2" gives "vol_skew". Without a '#', find returns npos and substr keeps the whole
    // id.
    return std::string(panel_id.substr(0, panel_id.find('#')));
}

std::vector<std::string> singleton_slot_ids(std::string_view base) {
    std::vector<std::string> ids{std::string(base)};
    // The bare base id is the first instance, so numbering starts at 2: a cap of 3 would give
    // "metrics", "metrics#2", "metrics#3".
    for (int i = 2; i <= SPAWN_CAP; ++i) ids.push_back(std::string(base) + "#" + std::to_string(i));
    return ids;
}

std::string singleton_open_slots_key(std::string_view base) { return std::string(base) + "_open_slots"; }

nlohmann::ordered_json validated_family_slots(const PanelFamily& family, Section& state, const Logger& log) {
    return validated(state, family.open_slots_key, family.slot_ids, static_cast<std::size_t>(family.max_instances),
                     family.default_slots, log, "default slots",
                     [&family](const std::string& id, const Json& entry) {
                         auto src = entry.find(family.entry_key);
                         // A missing source becomes null and the slot is kept; a source that is
                         // present is copied without a check of its value.
                         return family_record(id, family.entry_key, src == entry.end() ? Json(nullptr) : *src);
                     });
}

nlohmann::ordered_json validated_singleton_slots(std::string_view base, Section& state, const Logger& log) {
    return validated(state, singleton_open_slots_key(base), singleton_slot_ids(base),
                     static_cast<std::size_t>(SPAWN_CAP), Json::array({slot_record(base)}), log,
                     "the default instance", [](const std::string& id, const Json&) { return slot_record(id); });
}

// Removes every entry for `slot`, then adds `appended`, if given, at the end, so a slot written
// again moves to the last place. Neither the cap nor the id is checked here; that is left to the
// validators.
void replace_open_slot(Section& state, const std::string& key, std::string_view slot, const Json* appended) {
    Json stored = state.get(key, Json::array());
    Json kept = Json::array();
    if (stored.is_array()) {
        for (const Json& entry : stored) {
            // Entries that aren't objects are dropped on the way, but an object without a string
            // id is carried over.
            if (!entry.is_object()) continue;
            auto id = entry.find("id");
            if (id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == slot) continue;
            kept.push_back(entry);
        }
    }
    if (appended != nullptr) kept.push_back(*appended);
    state.put(key, std::move(kept));
}

// Marking an open slot open again leaves one entry, because the old one is removed first; marking
// a closed slot closed removes nothing.
void mark_singleton_slot(std::string_view base, std::string_view panel_id, Section& state, bool is_open) {
    const Json rec = slot_record(panel_id);
    replace_open_slot(state, singleton_open_slots_key(base), panel_id, is_open ? &rec : nullptr);
}

void wipe_slot_settings(std::string_view slot, std::initializer_list<Section*> stores) {
    // The underscore ends the id, so wiping "exposure_1" leaves a key such as "exposure_10_x"
    // alone.
    const std::string prefix = std::string(slot) + "_";
    for (Section* store : stores) {
        if (store == nullptr) continue;
        store->update([&prefix](Json& data) {
            // Keys are copied first and erased afterwards, since erasing from the object during
            // the walk would invalidate its iterator.
            std::vector<std::string> doomed;
            for (auto it = data.begin(); it != data.end(); ++it)
                if (it.key().starts_with(prefix)) doomed.push_back(it.key());
            for (const auto& k : doomed) data.erase(k);
        });
    }
}

}  // namespace pelko
