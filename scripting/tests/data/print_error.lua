-- print logs its first argument; error logs and then raises.
print("first", "second")
print(12.5)
print("one\ntwo")
vynlua.script_log(vynlua.LOG_WARNING, "alpha\nbeta\n")
vynlua.script_log(vynlua.LOG_INFO, "")

local ok, err = pcall(error, "caught")
print("pcall " .. tostring(ok) .. " " .. tostring(err))

local ok2, err2 = pcall(error, { code = 7 })
print("table error " .. tostring(ok2) .. " " .. tostring(err2.code))

local ffi = require "ffi"
local n = ffi.new("int[1]", 41)
print("ffi " .. (n[0] + 1))
