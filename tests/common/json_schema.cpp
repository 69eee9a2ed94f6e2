/*
 * Checks a JSON document against a schema written in a small subset of JSON Schema and returns the
 * violations as text. Checker walks schema and value together, calling itself for references,
 * members and array elements, and carries the path of the current value along for its messages. It
 * does not stop at the first violation: each is added to one list. A keyword outside the subset is
 * itself reported, so a schema cannot seem to pass on a rule that was not applied.
 */
#include "common/json_schema.h"

#include <algorithm>

namespace tess::test {

namespace {

using nlohmann::json;

// Integer goes by how the number is stored: 3 is one, 3.0 is not, though both are numbers. A type
// name not listed here matches nothing and so shows up as a type error.
bool HasType(const json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    return false;
}

class Checker {
public:
    explicit Checker(const json& root) : root_(root) {}

    void Check(const json& schema, const json& value, const std::string& at) {
        for (const auto& [keyword, rule] : schema.items()) {
            // These put no demand on the value; the definitions under $defs apply only where a
            // $ref leads to them.
            if (keyword == "$schema" || keyword == "$id" || keyword == "title" ||
                keyword == "$defs" || keyword == "description") {
                continue;
            }
            if (keyword == "$ref") {
                const std::string ref = rule.get<std::string>();
                const std::string prefix = "#/$defs/";
                // rfind from position 0 is a starts-with test: "#/$defs/part" looks up "part", and
                // any other form of reference is reported.
                if (ref.rfind(prefix, 0) != 0 ||
                    !root_["$defs"].contains(ref.substr(prefix.size()))) {
                    Fail(at, "unknown $ref " + ref);
                    continue;
                }
                // The path stays the same because the reference describes this same value. The
                // loop then goes on, so keywords beside $ref apply too.
                Check(root_["$defs"][ref.substr(prefix.size())], value, at);
            } else if (keyword == "type") {
                std::vector<std::string> types;
                if (rule.is_string()) {
                    types.push_back(rule.get<std::string>());
                } else {
                    for (const json& t : rule) types.push_back(t.get<std::string>());
                }
                // One match is enough: ["string", "null"] accepts either.
                if (std::none_of(types.begin(), types.end(),
                                 [&](const std::string& t) { return HasType(value, t); })) {
                    Fail(at, "not of type " + rule.dump());
                }
            } else if (keyword == "const") {
                if (value != rule) Fail(at, "not " + rule.dump());
            } else if (keyword == "enum") {
                if (std::find(rule.begin(), rule.end(), value) == rule.end())
                    Fail(at, value.dump() + " is not one of " + rule.dump());
            } else if (keyword == "required") {
                // Passed over for anything but an object, as the object and array keywords below
                // do; a wrong kind of value is for "type" to report.
                if (!value.is_object()) continue;
                for (const json& name : rule) {
                    if (!value.contains(name.get<std::string>()))
                        Fail(at, "lacks " + name.get<std::string>());
                }
            } else if (keyword == "properties") {
                if (!value.is_object()) continue;
                for (const auto& [name, sub] : rule.items()) {
                    // An absent member is no error here; only "required" demands it.
                    if (value.contains(name)) Check(sub, value[name], at + "/" + name);
                }
            } else if (keyword == "additionalProperties") {
                // Only the value false is supported; any other is reported, even when the value is
                // not an object.
                if (!value.is_object() || rule != json(false)) {
                    if (rule != json(false)) Fail(at, "additionalProperties other than false");
                    continue;
                }
                // Only "properties" in this same schema object counts, not those reached through
                // $ref. With none, every member is reported.
                const json& known =
                    schema.contains("properties") ? schema["properties"] : json::object();
                for (const auto& [name, sub] : value.items()) {
                    if (!known.contains(name))
                        Fail(at, "has the member " + name + " the schema lacks");
                }
            } else if (keyword == "items") {
                if (!value.is_array()) continue;
                for (std::size_t i = 0; i < value.size(); ++i)
                    Check(rule, value[i], at + "/" + std::to_string(i));
            } else if (keyword == "minimum") {
                // The bound itself passes: with a minimum of 0, 0 is accepted and -1 is not.
                if (value.is_number() && value.get<double>() < rule.get<double>())
                    Fail(at, "below " + rule.dump());
            } else if (keyword == "maxItems") {
                if (value.is_array() && value.size() > rule.get<std::size_t>())
                    Fail(at, "more than " + rule.dump() + " items");
            } else {
                Fail(at, "the schema keyword " + keyword + " is not checked here");
            }
        }
    }

    std::vector<std::string> Errors;

private:
    void Fail(const std::string& at, const std::string& what) {
        // The root's path is empty and shows as "/"; deeper ones read like "/list/0/name".
        Errors.push_back((at.empty() ? "/" : at) + ": " + what);
    }
    // Held by reference, so the root schema must outlive the checker.
    const json& root_;
};

}  // namespace

// The schema is also the root in which references are looked up. An empty result means that no
// violation was found.
std::vector<std::string> SchemaErrors(const json& schema, const json& document) {
    Checker checker(schema);
    checker.Check(schema, document, "");
    return checker.Errors;
}

}  // namespace tess::test
