// bench/js/concat.js - appends "abc" to a string (argument) times, then prints its length.
var n = parseInt(WScript.Arguments(0), 10);
var s = "";
for (var i = 1; i <= n; i++)
    s = s + "abc";
WScript.Echo(s.length);
