' bench/vbs/concat.vbs - appends "abc" to a string (argument) times, then prints its length.
Dim n, s, i
n = CLng(WScript.Arguments(0))
s = ""
For i = 1 To n
   s = s & "abc"
Next
WScript.Echo Len(s)
