#pragma once
// Which chart panels exist, how a new instance of one is built and where the record of the open
// instances lives. Data and bookkeeping only: nothing here draws or owns a widget; the panel
// types are reached through factory functions, so the workspace runs one lifecycle for every
// family and never names one.
//
// A modular family (exposure, heatmap, timeseries) has a launcher, a fixed set of slot ids under
// a cap and a source per instance. A singleton family is one panel type spawned under its base id,
// then base id + "#2" and "#3". The open instances of each family are one list in UI_STATE; the
// validators sanitise it and write it back, so the configuration stays the one source of truth.
//
// GUI thread only (the sections lock themselves; nothing here is shared otherwise).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "gui/panels/base_panel.h"

namespace pelko {

class Section;

// Builds one modular instance: its slot id and the source it opens with (none: the panel type's
// slot default).
using FamilyPanelFactory =
    std::function<std::unique_ptr<BasePanel>(std::string_view slot_id, const std::optional<std::string>& source)>;
// Builds one singleton instance under its slot id.
using SingletonPanelFactory = std::function<std::unique_ptr<BasePanel>(std::string_view panel_id)>;

struct PanelFamily {
    std::string key;
    std::string label;
    FamilyPanelFactory panel_class;
    std::string ctor_kwarg;
    std::string launcher_id;
    std::string launcher_source;
    std::string launcher_title;
    std::vector<std::string> slot_ids;
    int max_instances = 0;
    std::string open_slots_key;
    std::string entry_key;
    nlohmann::ordered_json default_slots;  // a list of records
    std::function<std::string(std::string_view source)> spec_seed;
};

// One singleton family: its panel type's factory and the class values the launcher shows
// before any instance exists.
struct SingletonFamily {
    std::string base;
    SingletonPanelFactory panel_class;
    std::string PANEL_TITLE;
    PanelCategory PANEL_CATEGORY = PanelCategory::Intraday;
};

// An ordered table keyed by text (the tables keep the order their rows were given in).
template <class T>
class OrderedTable {
public:
    explicit OrderedTable(std::vector<T> rows, std::function<std::string(const T&)> key_of)
        : _rows(std::move(rows)) {
        for (std::size_t i = 0; i < _rows.size(); ++i) _index.emplace(key_of(_rows[i]), i);
    }
    const T* find(std::string_view key) const {
        auto it = _index.find(key);
        return it == _index.end() ? nullptr : &_rows[it->second];
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const T& at(std::string_view key) const;
    const std::vector<T>& rows() const { return _rows; }
    auto begin() const { return _rows.begin(); }
    auto end() const { return _rows.end(); }
    std::size_t size() const { return _rows.size(); }

private:
    std::vector<T> _rows;
    std::map<std::string, std::size_t, std::less<>> _index;
};

// Family key -> family, in the order exposure, heatmap, timeseries.
const OrderedTable<PanelFamily>& FAMILIES();
// The same records keyed by launcher id.
const std::map<std::string, const PanelFamily*, std::less<>>& FAMILY_BY_LAUNCHER();
// Launcher id (= base slot id = the panel type's PANEL_ID) -> singleton family.
const OrderedTable<SingletonFamily>& SINGLETON_FAMILIES();

inline constexpr std::string_view ALWAYS_ALIVE = "metrics";
inline constexpr int SPAWN_CAP = 3;
const std::vector<std::string>& LAUNCHER_ORDER();
// Launcher id -> the file stem of its panel icon.
const std::map<std::string, std::string, std::less<>>& PANEL_ICON_FILE();

// The family a launcher id names, or null.
const PanelFamily* family_by_launcher(std::string_view launcher_id);

// The part of `panel_id` before its first "#", or the whole id.
std::string singleton_base(std::string_view panel_id);
// base, base#2, base#3.
std::vector<std::string> singleton_slot_ids(std::string_view base);

// The key of a singleton family's open-slot list.
std::string singleton_open_slots_key(std::string_view base);

// Sanitise, write back and return a family's open-slot list (records of "id" and the family's
// entry key). `log` may be null: then nothing is logged.
nlohmann::ordered_json validated_family_slots(const PanelFamily& family, Section& state, const Logger& log = nullptr);
// The same for a singleton family (records of "id" alone).
nlohmann::ordered_json validated_singleton_slots(std::string_view base, Section& state, const Logger& log = nullptr);

// Rewrites the open-slot list under `key`: its records whose "id" is not `slot`, in their order,
// then `appended` when given. Entries that are not records are dropped.
void replace_open_slot(Section& state, const std::string& key, std::string_view slot,
                       const nlohmann::ordered_json* appended);

// Records one singleton instance as open (appended at the end) or closed.
void mark_singleton_slot(std::string_view base, std::string_view panel_id, Section& state, bool is_open);

// Removes every key that begins with `slot` + "_" from each store, in the order given.
void wipe_slot_settings(std::string_view slot, std::initializer_list<Section*> stores);

namespace detail {
// Test seams: stub panels through the same factory types. Each returns the factory it replaced.
FamilyPanelFactory replace_family_factory(std::string_view family_key, FamilyPanelFactory factory);
SingletonPanelFactory replace_singleton_factory(std::string_view base, SingletonPanelFactory factory);
}  // namespace detail

}  // namespace pelko
