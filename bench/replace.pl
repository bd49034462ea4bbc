#!/usr/bin/perl
# SPDX-License-Identifier: GPL-2.0-or-later
# The job done in perl for the benchmark: the whole file slurped, then one
# s/\Q...\E/.../g per pair, in list order, each on the result of the ones
# before. Usage: replace.pl LIST ORIGINAL NEW
use strict;
use warnings;

die "usage: replace.pl LIST ORIGINAL NEW\n" unless @ARGV == 3;
my ($list, $original, $new) = @ARGV;

open(my $lf, '<:raw', $list) or die "replace.pl: $list: $!\n";
my @pairs;
while (my $line = <$lf>) {
    $line =~ s/\r?\n\z//;
    next if $line eq '';
    $line =~ /\A([^=]{1,8})=([^.]{1,8})\./s or die "replace.pl: $list: bad entry\n";
    push @pairs, [$1 . ("\0" x (8 - length $1)), $2 . ("\0" x (8 - length $2))];
}
close $lf;

open(my $in, '<:raw', $original) or die "replace.pl: $original: $!\n";
my $data = do { local $/; <$in> };
close $in;
for my $pair (@pairs) {
    my ($from, $to) = @$pair;
    $data =~ s/\Q$from\E/$to/g;
}
open(my $out, '>:raw', $new) or die "replace.pl: $new: $!\n";
print $out $data or die "replace.pl: $new: $!\n";
close $out or die "replace.pl: $new: $!\n";
