-- A source type that draws one solid colour over its size. A timer makes a
-- scene of its own the current scene through the main window and adds a
-- source of the type to the scene it then reads back as the current one;
-- the main window's events and saves are printed, and a save leaves a note
-- in the collection's plug-in data.
local width, height = 40, 30

vynlua.vyn_register_source({
	id = "lua_solid_source",
	type = vynlua.VYN_SOURCE_TYPE_INPUT,
	output_flags = bit.bor(vynlua.VYN_SOURCE_VIDEO, vynlua.VYN_SOURCE_CUSTOM_DRAW),
	get_name = function()
		return "Lua solid source"
	end,
	create = function(settings, source)
		return {}
	end,
	destroy = function(data) end,
	get_width = function(data)
		return width
	end,
	get_height = function(data)
		return height
	end,
	video_render = function(data, effect)
		local solid = vynlua.vyn_get_base_effect(vynlua.VYN_EFFECT_SOLID)
		vynlua.gs_effect_set_color(vynlua.gs_effect_get_param_by_name(solid, "color"), 0xff20c040)
		while vynlua.gs_effect_loop(solid, "Solid") do
			vynlua.gs_draw_sprite(nil, 0, width, height)
		end
	end,
})

local function on_event(event)
	print("event " .. event)
end

local function on_save(data, saving)
	if saving then
		vynlua.vyn_data_set_string(data, "lua_solid_note", "saved by the script")
		print("saved")
	end
end

local function switch_scene()
	vynlua.timer_remove(switch_scene)
	local scene = vynlua.vyn_scene_create("Lua scene")
	vynlua.vyn_frontend_set_current_scene(vynlua.vyn_scene_get_source(scene))
	vynlua.vyn_scene_release(scene)

	local current = vynlua.vyn_frontend_get_current_scene()
	local source = vynlua.vyn_source_create("lua_solid_source", "Lua solid", nil, nil)
	vynlua.vyn_scene_add(vynlua.vyn_scene_from_source(current), source)
	vynlua.vyn_source_release(source)
	print("added to " .. vynlua.vyn_source_get_name(current))
	vynlua.vyn_source_release(current)
end

function script_load(settings)
	vynlua.vyn_frontend_add_event_callback(on_event)
	vynlua.vyn_frontend_add_save_callback(on_save)
	vynlua.timer_add(switch_scene, 10)
end
