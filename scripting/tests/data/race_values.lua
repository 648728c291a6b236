-- Values used on the graphics thread while the test's thread destroys what
-- they were got through. Each round the test makes the scene "race scene"
-- (holding "A") and a source of this script's type, updates the script with
-- the round (it takes its values), takes the properties of
-- script_properties, and destroys all of them once a tick has begun to use
-- the values. The first tick of a round prints "round <n> uses" and uses the
-- values until those of the scene and the properties raise; every tick then
-- uses the source of the script's type. Each tick prints "round <n> worked
-- <w> raised <r>" with the uses of the scene's and properties' values that
-- went through and that raised.
local v = vynlua

local round = 0
local started = 0
local handed, handed_bool
local scene, item, handler
local typed

v.vyn_register_source({
	id = "race_values_source",
	type = v.VYN_SOURCE_TYPE_INPUT,
	output_flags = v.VYN_SOURCE_VIDEO,
	get_name = function()
		return "Race values source"
	end,
	create = function(settings, source)
		typed = source
		return {}
	end,
})

function script_properties()
	handed = v.vyn_properties_create()
	handed_bool = v.vyn_properties_add_bool(handed, "kept", "Kept")
	return handed
end

-- The usual pattern: what the scene source lends, without a reference of
-- the source's own.
function script_update(settings)
	round = v.vyn_data_get_int(settings, "round")
	local source = v.vyn_get_source_by_name("race scene")
	if source == nil then
		return
	end
	scene = v.vyn_scene_from_source(source)
	item = v.vyn_scene_find_source(scene, "A")
	handler = v.vyn_source_get_signal_handler(source)
	v.vyn_source_release(source)
end

-- 1 when the use went through, 0 when it raised.
local function use(f, ...)
	return pcall(f, ...) and 1 or 0
end

function script_tick(seconds)
	if round == 0 then
		return
	end
	local first = started ~= round
	started = round
	if first then
		print("round " .. round .. " uses")
	end
	local worked, raised = 0, 0
	for i = 1, first and 20000 or 1 do
		local went = use(v.vyn_properties_get, handed, "kept") + use(v.vyn_property_name, handed_bool) +
			use(v.vyn_scene_is_group, scene) + use(v.vyn_sceneitem_visible, item) +
			use(v.signal_handler_add, handler, "void race()")
		worked = worked + went
		raised = raised + 5 - went
		if went == 0 then
			break
		end
	end
	for i = 1, 200 do
		pcall(v.vyn_source_get_name, typed)
	end
	print("round " .. round .. " worked " .. worked .. " raised " .. raised)
end
