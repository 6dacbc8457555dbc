' bench/vbs/calls.vbs - (argument) calls of a user-defined function add(a, b): x = add(x, i).
Function add(a, b)
   add = a + b
End Function
Dim n, x, i
n = CLng(WScript.Arguments(0))
x = 0
For i = 1 To n
   x = add(x, i)
Next
WScript.Echo x
