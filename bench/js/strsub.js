// bench/js/strsub.js - (argument) times a 3-character substring of a 20-character string
// compared with ==; prints how many compared equal.
var n = parseInt(WScript.Arguments(0), 10);
var t = "abcdefghijklmnopqrst";
var c = 0;
for (var i = 1; i <= n; i++)
    if (t.substr(4, 3) == "efg") c = c + 1;
WScript.Echo(c);
