// bench/js/arrays.js - fills an array of (argument) elements with their indexes, then sums it.
var n = parseInt(WScript.Arguments(0), 10);
var a = new Array(n);
for (var i = 0; i < n; i++)
    a[i] = i;
var s = 0;
for (var i = 0; i < n; i++)
    s = s + a[i];
WScript.Echo(s);
