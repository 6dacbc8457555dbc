-- bench/lua/strsub.lua - (argument) times a 3-character substring of a 20-character string
-- compared with ==; prints how many compared equal.
n = tonumber(arg[1])
t = "abcdefghijklmnopqrst"
c = 0
for i = 1, n do
   if string.sub(t, 5, 7) == "efg" then c = c + 1 end
end
print(c)
