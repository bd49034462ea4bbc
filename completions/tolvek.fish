# SPDX-License-Identifier: GPL-2.0-or-later
# fish completion for tolvek.
complete -c tolvek -s l -l list -r -F -d 'Read the pairs from FILE instead of text.dat'
complete -c tolvek -s n -l dry-run -d 'Create or change nothing; NEW may be left out'
complete -c tolvek -s q -l quiet -d 'Write only errors, warnings and the summary'
complete -c tolvek -s w -l where -d 'Show the hits outside name fields and those left alone'
complete -c tolvek -l where=all -d 'Show every hit'
complete -c tolvek -s f -l fields-only -d 'Replace only whole name fields'
complete -c tolvek -l only -x -a 'lumps patches textures flats' -d 'Replace only names of these kinds (implies -f)'
complete -c tolvek -l base -r -F -d 'A WAD or PK3 the pwad is loaded with (the IWAD first)'
complete -c tolvek -l strict -d 'Fail on any warning about what the rename brings in'
complete -c tolvek -l clashes -d 'Write the list that renames what the pwad and a base define differently'
complete -c tolvek -l force -d 'Let --clashes write over an existing -l FILE'
complete -c tolvek -l merge -r -F -d 'Write one pwad of the PWADs, as engines load them in that order'
complete -c tolvek -l take-later -d "With --merge: take the later pwad's definition of a name defined otherwise"
complete -c tolvek -l json -d 'Write the report as one JSON document on standard output'
complete -c tolvek -s h -l help -d 'Show the help and exit'
complete -c tolvek -s V -l version -d 'Show the version and exit'
