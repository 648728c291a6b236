-- A userdata of another module (the setting "module", loaded as a script
-- loads a C module), of the size of an engine value, handed to the
-- binding's and the library's functions. Each case prints "<case> raised
-- <error>" or "<case> reached <result>"; the userdata stays as its module
-- made it.
local v = vynlua

local function try(case, f, ...)
	local ok, result = pcall(f, ...)
	print(case .. (ok and " reached " .. tostring(result) or " raised " .. tostring(result)))
end

function script_load(settings)
	local open = package.loadlib(v.vyn_data_get_string(settings, "module"), "luaopen_foreign_userdata")
	local foreign = open()
	local value = v.vec2()
	local userdata = foreign.copy(value)

	try("engine object", v.vyn_source_get_name, userdata)
	try("released", v.vyn_source_release, userdata)
	try("memory", v.bfree, userdata)
	try("structure", v.vec2_set, userdata, 1, 2)
	try("signal handler", v.signal_handler_connect, userdata, "rename", function() end)
	try("list", v.source_list_release, {userdata})
	try("type", swig_type, userdata)
	try("same as itself", swig_equals, userdata, userdata)
	try("same as a value", swig_equals, userdata, value)
	try("intact", foreign.intact, userdata)
end
