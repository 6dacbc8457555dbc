' bench/vbs/strsub.vbs - (argument) times a 3-character substring of a 20-character string
' compared with =; prints how many compared equal.
Dim n, t, c, i
n = CLng(WScript.Arguments(0))
t = "abcdefghijklmnopqrst"
c = 0
For i = 1 To n
   If Mid(t, 5, 3) = "efg" Then c = c + 1
Next
WScript.Echo c
