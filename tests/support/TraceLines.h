// SPDX-License-Identifier: GPL-2.0-or-later
// The source lines a trace names, found at test time so that the expected
// trace follows the source: the trace probe's (tests/probe/TraceProbe.cpp)
// by their "@" tags, the tool's by what they hold; and the forms of a
// trace's lines, for the trace tests of every system.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trace_lines {

inline const std::string probeSource = "tests/probe/TraceProbe.cpp";

// The line of the probe's source that carries the tag "// @tag".
inline int TaggedLine(const std::string& tag) {
  std::ifstream in(std::string(TOLVEK_SOURCE_DIR) + "/" + probeSource);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n)
    if (text.ends_with("// @" + tag)) return n;
  ADD_FAILURE() << "no line tagged @" << tag;
  return 0;
}

// The line of MOD/Tolvek.cpp that holds text.
inline int LineOf(const std::string& text) {
  std::ifstream source(std::string(TOLVEK_SOURCE_DIR) + "/MOD/Tolvek.cpp");
  std::string line;
  for (int n = 1; std::getline(source, line); ++n)
    if (line.find(text) != std::string::npos) return n;
  ADD_FAILURE() << "no line holds " << text;
  return 0;
}

inline std::string ModuleLine(const std::string& tag) {
  return "Called from Module " + probeSource + " line " + std::to_string(TaggedLine(tag)) + "\r\n";
}

inline std::string Report(const std::string& kind) { return "\r\nRuntime error: " + kind + "\r\n"; }

inline bool IsHexDigits(const std::string& s, std::size_t least) {
  return s.size() >= least && s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// "Called from Module UNIT offset HHHH", exactly four uppercase hex digits.
inline bool IsOffsetLine(const std::string& line, const std::string& unit) {
  std::string head = "Called from Module " + unit + " offset ";
  return line.starts_with(head) && line.size() == head.size() + 4 && IsHexDigits(line.substr(head.size()), 4);
}

// "Called from HHHH:LLLL": the value as one number; FALSE when the line has another form.
inline bool RawValue(const std::string& line, unsigned long& value) {
  std::string head = "Called from ";
  if (line.size() != head.size() + 9 || !line.starts_with(head) || line[head.size() + 4] != ':') return false;
  std::string digits = line.substr(head.size(), 4) + line.substr(head.size() + 5);
  if (!IsHexDigits(digits, 8)) return false;
  value = std::stoul(digits, nullptr, 16);
  return true;
}

// The lines of a trace, without their CR LF.
inline std::vector<std::string> Lines(const std::string& trace) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < trace.size();) {
    std::size_t end = trace.find("\r\n", at);
    if (end == std::string::npos) end = trace.size();
    lines.push_back(trace.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace trace_lines
