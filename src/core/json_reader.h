#pragma once
// Reads JSON text into an ordered document in one pass. Members keep their file order; a repeated
// key keeps its first place and takes the last value, as the library's own parser does, but each
// object's keys are found through a hash index, so the read is linear in the text. Nesting
// deeper than a fixed bound refuses the whole text while it is read, before anything recursive
// (a copy, a comparison, a writer) can meet it. Stateless; safe from any thread.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelko {

// The deepest level any JSON document of ours reaches when it is read, kept or written; the
// top-level value is level 0, the members of a top-level object level 1.
inline constexpr int MAX_JSON_DEPTH = 512;

// A text that is no JSON, or nested deeper than the bound; what() is the parser's own text.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JsonReadOptions {
    int max_depth = MAX_JSON_DEPTH;
    // Called with each member that a later member of the same name replaces, in file order:
    // the keys leading to its object from the top (an array element by its index) and the value
    // that is dropped.
    std::function<void(const std::vector<std::string>& object_path, const std::string& key,
                       nlohmann::ordered_json&& replaced)>
        on_replaced;
};

// Throws JsonReadError.
nlohmann::ordered_json read_json_text(std::string_view text, const JsonReadOptions& options = {});

// Whether some value inside `value` lies more than `max_depth` levels below it. Looks no deeper
// than one level past the bound, without recursion.
bool nests_deeper_than(const nlohmann::ordered_json& value, int max_depth);

// Appends a member to an object without looking for an earlier one of that name: for builders
// that know every key they add is new (a copy of one object's members, say).
void append_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value);

// Find-or-append access to one object's members in constant time per key, where the object's own
// lookup searches member by member. Small objects are searched in place; past a few members a
// hash index takes over. The object must be changed through this index only while it is in use,
// and a returned reference holds only until the next append.
class MemberIndex {
public:
    explicit MemberIndex(nlohmann::ordered_json& object);

    nlohmann::ordered_json* find(const std::string& key);
    // Appends a member that find() did not see.
    nlohmann::ordered_json& append(std::string key, nlohmann::ordered_json value = nullptr);
    // The member's value, appended as null when absent.
    nlohmann::ordered_json& operator[](const std::string& key);

private:
    void index_all();

    nlohmann::ordered_json* _object;
    std::unordered_map<std::string, std::size_t> _positions;  // empty until the object grows
};

}  // namespace pelko
