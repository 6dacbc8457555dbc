-- bench/lua/arrays.lua - fills an array of (argument) elements with their indexes (from 0, as
-- in the other languages), then sums it.
n = tonumber(arg[1])
a = {}
for i = 1, n do
   a[i] = i - 1
end
s = 0
for i = 1, n do
   s = s + a[i]
end
print(s)
