' bench/vbs/loop.vbs - counter loop at script level: x = x + i for i = 1 to the argument.
Dim n, x, i
n = CLng(WScript.Arguments(0))
x = 0
For i = 1 To n
   x = x + i
Next
WScript.Echo x
