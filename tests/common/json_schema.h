// A check of a JSON document against a JSON Schema, for the tests: the keywords the results
// schema uses (type, const, enum, required, properties, additionalProperties, items,
// minimum, maxItems and "$ref" into "#/$defs/"). A keyword it does not know fails the check,
// so that the schema cannot grow past what is checked.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tess::test {

// The places where the document breaks the schema ("/ending/kind: not one of the values"),
// empty when it keeps it.
std::vector<std::string> SchemaErrors(const nlohmann::json& schema, const nlohmann::json& document);

}  // namespace tess::test
