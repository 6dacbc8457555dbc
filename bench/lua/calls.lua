-- bench/lua/calls.lua - (argument) calls of a user-defined function add(a, b): x = add(x, i).
function add(a, b)
   return a + b
end
n = tonumber(arg[1])
x = 0
for i = 1, n do
   x = add(x, i)
end
print(x)
