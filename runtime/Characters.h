// SPDX-License-Identifier: GPL-2.0-or-later
// The control characters of text that the console and the file layer both
// read: the line ends and Ctrl-Z, and the one character that stands for a
// line end however the text ended it.
#pragma once

namespace Characters {

inline constexpr char lineFeed = 10;
inline constexpr char carriageReturn = 13;
inline constexpr char ctrlZ = 26;        // ends a text file or an answer
inline constexpr char endOfLine = 30;    // what a reader delivers for CR LF, CR or LF

}  // namespace Characters
