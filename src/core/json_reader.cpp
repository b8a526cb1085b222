/*
 * Parses JSON text into an ordered document by letting the library's SAX parser call a handler for
 * each token. The handler keeps a stack of the containers still open; each value goes into the top
 * one, as the next array item or in the slot the last key prepared. Object keys are looked up
 * through a member index that starts as a linear scan and switches to a hash map as the object
 * grows. Syntax errors and excess depth both leave as JsonReadError. The remaining functions check
 * nesting and append members to finished documents.
 */
#include "core/json_reader.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;
using Members = Json::object_t::Container;

// The object's storage is a vector of pairs; adding through this base type skips the key search of
// the ordered map. get_ptr gives null for anything but an object, so callers check the type first.
Members& members_of(Json& object) { return *object.get_ptr<Json::object_t*>(); }

// Small objects are searched in place; past this many members a hash index takes over.
constexpr std::size_t INDEX_FROM = 8;

// One open object or array while the text is read.
struct Open {
    // Points into the parent's storage. It stays valid because the parent gains no further member
    // or item until this container is closed.
    Json* node;
    std::optional<MemberIndex> members;  // objects only
};

// SAX handler that builds the document; the library's parser drives it without recursion.
class Builder {
public:
    Builder(Json& root, const JsonReadOptions& options) : _root(root), _options(options) {}

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool v) { return put(v) != nullptr; }
    bool number_integer(Json::number_integer_t v) { return put(v) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v) != nullptr; }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v) != nullptr; }
    bool string(std::string& v) { return put(std::move(v)) != nullptr; }
    bool binary(Json::binary_t& v) { return put(std::move(v)) != nullptr; }

    bool start_object(std::size_t) { return open(put(Json::value_t::object)); }
    bool start_array(std::size_t) { return open(put(Json::value_t::array)); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& key) {
        MemberIndex& members = *_open.back().members;
        // A repeated key reuses its first slot: {"a":1,"b":2,"a":3} ends as a=3, b=2. The listener
        // gets the old value here, before the key is moved into _key below.
        if (Json* earlier = members.find(key)) {
            if (_options.on_replaced) _options.on_replaced(_path, key, std::move(*earlier));
            *earlier = nullptr;
            _slot = earlier;
        } else {
            _slot = &members.append(key);
        }
        _key = std::move(key);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        throw JsonReadError(e.what());
    }

private:
    template <typename V>
    Json* put(V&& value) {
        if (_open.empty()) {
            _root = Json(std::forward<V>(value));
            return &_root;
        }
        // The number of open containers equals the level of the value about to be stored. With
        // max_depth 1, [[]] passes, but the 1 in [[1]] sits at level 2 and is refused.
        if (static_cast<std::int64_t>(_open.size()) > _options.max_depth)
            throw JsonReadError("nested deeper than " + std::to_string(_options.max_depth) + " levels");
        Json& parent = *_open.back().node;
        if (parent.is_array()) {
            auto& items = *parent.get_ptr<Json::array_t*>();
            items.emplace_back(std::forward<V>(value));
            return &items.back();
        }
        *_slot = Json(std::forward<V>(value));
        return _slot;
    }

    bool open(Json* node) {
        if (_options.on_replaced && !_open.empty()) {
            const Json& parent = *_open.back().node;
            // put() has already added the node to its parent, so an array element's index is size
            // - 1.
            _path.push_back(parent.is_array() ? std::to_string(parent.size() - 1) : _key);
        }
        _open.push_back(Open{node, std::nullopt});
        if (node->is_object()) _open.back().members.emplace(*node);
        return true;
    }

    bool close() {
        _open.pop_back();
        if (_options.on_replaced && !_open.empty()) _path.pop_back();  // the top level has no label
        return true;
    }

    Json& _root;
    const JsonReadOptions& _options;
    std::vector<Open> _open;
    std::vector<std::string> _path;  // only kept when someone listens for replaced members
    std::string _key;                // the last key read
    Json* _slot = nullptr;           // where the value of that key goes
};

}  // namespace

Json read_json_text(std::string_view text, const JsonReadOptions& options) {
    Json root;
    Builder builder(root, options);
    bool ok = false;
    try {
        // The depth error thrown from put() is no library exception, so it passes the catch below
        // with its own message.
        ok = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception& e) {
        throw JsonReadError(e.what());
    }
    if (!ok) throw JsonReadError("not a JSON document");
    return root;
}

bool nests_deeper_than(const Json& value, int max_depth) {
    // An explicit stack replaces recursion, so the depth of the value cannot exhaust the call
    // stack. Any entry past the bound ends the walk at once, before its children are pushed.
    std::vector<std::pair<const Json*, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        if (level > max_depth) return true;
        if (node->is_object()) {
            for (auto it = node->begin(); it != node->end(); ++it) pending.emplace_back(&it.value(), level + 1);
        } else if (node->is_array()) {
            for (const auto& item : *node) pending.emplace_back(&item, level + 1);
        }
    }
    return false;
}

void append_member(Json& object, std::string key, Json value) {
    if (!object.is_object()) throw std::invalid_argument("append_member needs an object");
    members_of(object).emplace_back(std::move(key), std::move(value));
}

MemberIndex::MemberIndex(Json& object) : _object(&object) {
    if (!object.is_object()) throw std::invalid_argument("MemberIndex needs an object");
    if (object.size() >= INDEX_FROM) index_all();
}

void MemberIndex::index_all() {
    const Members& members = members_of(*_object);
    _positions.reserve(members.size() * 2);
    // Indexes are stored rather than pointers because the vector may move its members as it grows.
    // emplace keeps the first position of a repeated key, which matches what the linear scan
    // finds.
    for (std::size_t i = 0; i < members.size(); ++i) _positions.emplace(members[i].first, i);
}

Json* MemberIndex::find(const std::string& key) {
    Members& members = members_of(*_object);
    // An empty map means the object is still below INDEX_FROM members, so the scan covers at most
    // seven.
    if (_positions.empty()) {
        for (auto& member : members)
            if (member.first == key) return &member.second;
        return nullptr;
    }
    auto it = _positions.find(key);
    return it == _positions.end() ? nullptr : &members[it->second].second;
}

Json& MemberIndex::append(std::string key, Json value) {
    Members& members = members_of(*_object);
    members.emplace_back(std::move(key), std::move(value));
    if (!_positions.empty()) {
        // The key was moved into the vector, so it is read back from there. The append that brings
        // the object to eight members takes the other branch, and index_all() then includes the
        // new member.
        _positions.emplace(members.back().first, members.size() - 1);
    } else if (members.size() >= INDEX_FROM) {
        index_all();
    }
    return members.back().second;
}

Json& MemberIndex::operator[](const std::string& key) {
    if (Json* value = find(key)) return *value;
    return append(key);
}

}  // namespace pelko
