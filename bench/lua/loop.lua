-- bench/lua/loop.lua - counter loop at script level (a global, as KEX's script-level
-- variables are): x = x + i for i = 1 to the argument.
n = tonumber(arg[1])
x = 0
for i = 1, n do
   x = x + i
end
print(x)
