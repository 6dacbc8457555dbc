// bench/js/loop.js - counter loop at script level: x = x + i for i = 1 to the argument.
var n = parseInt(WScript.Arguments(0), 10);
var x = 0;
for (var i = 1; i <= n; i++)
    x = x + i;
WScript.Echo(x);
