' bench/vbs/arrays.vbs - fills an array of (argument) elements with their indexes, then sums it.
Dim n, a, s, i
n = CLng(WScript.Arguments(0))
ReDim a(n - 1)
For i = 0 To n - 1
   a(i) = i
Next
s = 0
For i = 0 To n - 1
   s = s + a(i)
Next
WScript.Echo s
