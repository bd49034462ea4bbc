// SPDX-License-Identifier: GPL-2.0-or-later
// The dialogue's fixed texts, byte for byte: the banner, the two prompts and
// the copy message, each without its line end. Every test that drives the
// dialogue or reads what it wrote takes them from here.
#pragma once

#include <string>

namespace dialogue {

inline const std::string lineEnd = "\r\n";
inline const std::string banner = "--------------->Morvelquastendibrax 1.0<------------------";
inline const std::string firstPrompt = "   1.What is name of the original pwad? ---->";
inline const std::string secondPrompt = "          2.What is the name for the new pwad? ---->";
inline const std::string copyMessage = "----> Making copy of file...";

// What the dialogue writes before the first pair's line, the answers typed
// on standard input not being echoed.
inline std::string Head() {
  return banner + lineEnd + firstPrompt + lineEnd + secondPrompt + lineEnd + copyMessage + lineEnd + lineEnd;
}

}  // namespace dialogue
