# Makes mandoc's HTML of a manual page fit for the Windows zip: its Japanese
# as UTF-8 characters, which mandoc writes as character references; the
# page's language on <html>, which mandoc leaves out, so that a browser picks
# Japanese glyphs for zolk.ja.html; and headings and terms that read as text,
# not as the links to themselves that mandoc makes of them (their ids stay,
# so #NAME still reaches one).
#   mandoc -T html -K utf-8 PAGE | perl -CS manual_html.pl LANGUAGE > PAGE.html
use strict;
use warnings;

my $language = shift @ARGV or die "usage: manual_html.pl LANGUAGE < HTML\n";
local $/;  # the whole page at once: a heading's link may span lines
my $html = <STDIN>;
$html =~ s/&#x([0-9A-Fa-f]+);/hex($1) > 0x7F ? chr(hex($1)) : $&/ge;
$html =~ s/<html>/<html lang="$language">/ or die "manual_html.pl: no <html> in mandoc's output\n";
$html =~ s{<a class="permalink" href="#[^"]*">(.*?)</a>}{$1}gs;
print $html;
