-- A source type whose sources remember the width from their settings and
-- count the times create ran in this state.
local created = 0

vynlua.vyn_register_source({
	id = "lua_test_source",
	type = vynlua.VYN_SOURCE_TYPE_INPUT,
	output_flags = vynlua.VYN_SOURCE_VIDEO,
	get_name = function()
		return "Lua test source"
	end,
	create = function(settings, source)
		created = created + 1
		print("create " .. created .. " " .. vynlua.vyn_source_get_name(source))
		return { width = vynlua.vyn_data_get_int(settings, "width"), gen = created }
	end,
	destroy = function(data)
		print("destroy " .. data.gen)
	end,
	get_width = function(data)
		return data.width
	end,
	get_height = function(data)
		return 20 + data.gen
	end,
	update = function(data, settings)
		data.width = vynlua.vyn_data_get_int(settings, "width")
		print("update " .. data.gen)
	end,
	video_tick = function(data, seconds)
		data.ticked = seconds > 0
	end,
	video_render = function(data, effect)
		if data.ticked then
			print("render " .. data.gen .. " " .. tostring(effect ~= nil))
		end
	end,
	save = "not a function",
})
