// bench/js/calls.js - (argument) calls of a user-defined function add(a, b): x = add(x, i).
function add(a, b) {
    return a + b;
}
var n = parseInt(WScript.Arguments(0), 10);
var x = 0;
for (var i = 1; i <= n; i++)
    x = add(x, i);
WScript.Echo(x);
