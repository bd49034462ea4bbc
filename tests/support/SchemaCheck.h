// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's JSON documents in the tests: the bytes a name of a document
// stands for, and a JSON Schema validator for the subset of draft 2020-12 that the tool's
// schemas use: type, const, enum, properties, required,
// additionalProperties, items, anyOf, oneOf, allOf, if/then/else, minimum,
// $ref to "#/$defs/...", and contentEncoding "base64". A keyword outside
// the subset is itself an error, so that a schema cannot pass a document
// through a rule this validator would skip.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace schema_check {

using nlohmann::json;

// Checks JSON documents against a schema by walking both trees together. One recursive function
// applies the keywords of a schema node to a value and appends a message for each breach to a list
// passed down by reference, so the walk goes on after most failures. Where a branch is only tried,
// as under anyOf, the same walk runs into a throwaway list and only its outcome counts. The free
// functions below pick the schema by a document's "format" and turn a name of a document back into
// its bytes.
class Validator {
 public:
  explicit Validator(json schema) : root(std::move(schema)) {}

  // The schema of a file.
  static Validator FromFile(const std::string& path) {
    // A file that cannot be opened reads as empty input, on which json::parse throws, so a wrong
    // path cannot yield a validator that accepts everything.
    std::ifstream in(path);
    return Validator(json::parse(in));
  }

  // Every way doc breaks the schema, each with where ("/pairs/0/from: ..."); none when it is valid.
  std::vector<std::string> Errors(const json& doc) const {
    std::vector<std::string> errors;
    Check(root, doc, "", errors);
    return errors;
  }

 private:
  static bool IsType(const json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    // A type name outside the list matches no value, so a misspelt type in a schema shows up as an
    // error.
    return false;
  }

  static bool IsBase64(const std::string& text) {
    if (text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
      // Padding may stand only in the last two places, and nothing but padding may follow it:
      // "QQ==" and "QUI=" pass, "Q=Q=" and "QQ=A" do not. Empty text passes.
      bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
      if (!digit && !padding) return false;
    }
    return true;
  }

  const json& Resolve(const std::string& ref, const std::string& at, std::vector<std::string>& errors) const {
    static const json nothing;
    const std::string prefix = "#/$defs/";
    // The contains() tests must come first, since operator[] on a const json is undefined for an
    // absent key. For "#/$defs/name" the key looked up is "name".
    if (ref.rfind(prefix, 0) != 0 || !root.contains("$defs") || !root["$defs"].contains(ref.substr(prefix.size()))) {
      errors.push_back(at + ": unresolved $ref " + ref);
      return nothing;
    }
    return root["$defs"][ref.substr(prefix.size())];
  }

  bool Valid(const json& schema, const json& value, const std::string& at) const {
    std::vector<std::string> errors;
    Check(schema, value, at, errors);
    return errors.empty();
  }

  void Check(const json& schema, const json& value, const std::string& at, std::vector<std::string>& errors) const {
    static const std::set<std::string> known = {
        "$schema", "$id", "title", "description", "$defs", "$ref", "type", "const", "enum", "properties", "required",
        "additionalProperties", "items", "anyOf", "oneOf", "allOf", "if", "then", "else", "minimum",
        "contentEncoding"};
    // A schema may be a bare true or false; "additionalProperties": false arrives here with the
    // path of the extra member.
    if (schema.is_boolean()) {
      if (!schema.get<bool>()) errors.push_back(at + ": not allowed");
      return;
    }
    for (const auto& [keyword, rule] : schema.items())
      if (!known.count(keyword)) errors.push_back(at + ": the validator does not know the keyword " + keyword);
    // Keywords beside a $ref still apply, so the walk goes on with this node afterwards.
    if (schema.contains("$ref")) Check(Resolve(schema["$ref"], at, errors), value, at, errors);
    if (schema.contains("type")) {
      const json& type = schema["type"];
      bool ok = false;
      if (type.is_string()) ok = IsType(value, type);
      else
        for (const json& t : type) ok = ok || IsType(value, t);
      if (!ok) {
        errors.push_back(at + ": " + value.dump() + " is not of type " + type.dump());
        // The remaining keywords would only repeat a type mismatch in other words.
        return;
      }
    }
    if (schema.contains("const") && value != schema["const"])
      errors.push_back(at + ": " + value.dump() + " is not " + schema["const"].dump());
    if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end())
      errors.push_back(at + ": " + value.dump() + " is none of " + schema["enum"].dump());
    if (schema.contains("minimum") && value.is_number() && value.get<double>() < schema["minimum"].get<double>())
      errors.push_back(at + ": " + value.dump() + " is below " + schema["minimum"].dump());
    // The standard treats contentEncoding as a mere annotation; here it is enforced, though only
    // on strings.
    if (schema.value("contentEncoding", "") == "base64" && value.is_string() && !IsBase64(value.get<std::string>()))
      errors.push_back(at + ": " + value.dump() + " is no base64");
    if (value.is_object()) {
      for (const json& name : schema.value("required", json::array()))
        if (!value.contains(name.get<std::string>())) errors.push_back(at + ": lacks " + name.get<std::string>());
      const json properties = schema.value("properties", json::object());
      for (const auto& [key, member] : value.items()) {
        const std::string where = at + "/" + key;
        // A member listed in properties is not held against additionalProperties. Only the
        // properties of this same node count, not those reached through $ref or allOf, and without
        // additionalProperties an unlisted member passes.
        if (properties.contains(key)) Check(properties[key], member, where, errors);
        else if (schema.contains("additionalProperties")) Check(schema["additionalProperties"], member, where, errors);
      }
    }
    if (value.is_array() && schema.contains("items"))
      for (std::size_t i = 0; i < value.size(); ++i) Check(schema["items"], value[i], at + "/" + std::to_string(i), errors);
    // Each part of allOf must hold, so their messages go straight into the caller's list.
    if (schema.contains("allOf"))
      for (const json& s : schema["allOf"]) Check(s, value, at, errors);
    // Counts every fitting branch without stopping at the first, because oneOf must also reject a
    // value that fits two. The keyword must be present, as operator[] requires.
    auto matches = [&](const char* keyword) {
      std::size_t n = 0;
      for (const json& s : schema[keyword]) n += Valid(s, value, at) ? 1 : 0;
      return n;
    };
    if (schema.contains("anyOf") && matches("anyOf") == 0) errors.push_back(at + ": " + value.dump() + " fits no anyOf");
    if (schema.contains("oneOf") && matches("oneOf") != 1) errors.push_back(at + ": " + value.dump() + " fits not one oneOf");
    if (schema.contains("if")) {
      // A failed "if" is no error in itself; it only selects the branch, and an absent branch
      // demands nothing.
      const char* branch = Valid(schema["if"], value, at) ? "then" : "else";
      if (schema.contains(branch)) Check(schema[branch], value, at, errors);
    }
  }

  // Kept whole because a $ref at any depth is looked up from the top, and Resolve returns
  // references into it.
  json root;
};

// Every way a document of the tool breaks the schema of its kind (by its
// "format"), as the project ships the schemas in share/schema/.
inline std::vector<std::string> DocumentErrors(const json& doc) {
  // The first call parses all three schemas, whatever the format of its document; later calls
  // reuse them.
  static const Validator report = Validator::FromFile(TOLVEK_SOURCE_DIR "/share/schema/tolvek-report.schema.json");
  static const Validator clashes = Validator::FromFile(TOLVEK_SOURCE_DIR "/share/schema/tolvek-clashes.schema.json");
  static const Validator merge = Validator::FromFile(TOLVEK_SOURCE_DIR "/share/schema/tolvek-merge.schema.json");
  const std::string format = doc.is_object() ? doc.value("format", "") : "";
  if (format == "tolvek-report") return report.Errors(doc);
  if (format == "tolvek-clashes") return clashes.Errors(doc);
  if (format == "tolvek-merge") return merge.Errors(doc);
  return {"no document of the tool: format " + format};
}

// The bytes a name of a document stands for: a string's own, or the base64 of {"bytes": ...}.
inline std::string NameBytes(const json& name) {
  if (name.is_string()) return name.get<std::string>();
  // A digit's position in this string is its 6-bit value.
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : name.at("bytes").get<std::string>()) {
    if (c == '=') break;
    std::size_t v = digits.find(c);
    if (v == std::string::npos) throw std::invalid_argument("no base64: " + name.dump());
    // Each digit shifts 6 bits in, and a byte leaves once 8 are waiting. "QUI=" gives 16, 20 and
    // 8: after two digits 12 bits hold 1044, and 1044 >> 4 is 65, 'A'; the third makes 10 bits,
    // whose upper 8 are 66, 'B'. The 2 bits left at the padding are dropped. Older bits stay in
    // group, hence the mask.
    group = (group << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace schema_check
