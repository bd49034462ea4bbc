// SPDX-License-Identifier: GPL-2.0-or-later
// The program's entry: it only starts the tool's module, whose main body
// does the whole job and ends the program itself.
#include "Tolvek.h"

int main(int argc, char** argv) { Tolvek::Run(argc, argv); }
