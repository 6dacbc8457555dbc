-- bench/lua/concat.lua - appends "abc" to a string (argument) times, then prints its length.
n = tonumber(arg[1])
s = ""
for i = 1, n do
   s = s .. "abc"
end
print(#s)
