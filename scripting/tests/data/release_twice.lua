-- Gives up each kind of reference twice, with the sources "A" and "B" and
-- the scene "Scene" holding both. Each case prints "<case> raised <error>"
-- when the second release raises, "<case> released twice" when it went
-- through.
local function report(case, ok, err)
	print(case .. (ok and " released twice" or " raised " .. tostring(err)))
end

local function twice(case, release, obj)
	release(obj)
	report(case, pcall(release, obj))
end

function script_load(settings)
	local source = vynlua.vyn_get_source_by_name("A")
	local scene_source = vynlua.vyn_get_source_by_name("Scene")
	local scene = vynlua.vyn_scene_get_ref(vynlua.vyn_scene_from_source(scene_source))
	vynlua.vyn_source_release(scene_source)
	local item = vynlua.vyn_scene_find_source(scene, "A")
	vynlua.vyn_sceneitem_addref(item)

	twice("data", vynlua.vyn_data_release, vynlua.vyn_source_get_settings(source))
	twice("array", vynlua.vyn_data_array_release, vynlua.vyn_data_array_create())
	twice("item", vynlua.vyn_sceneitem_release, item)
	twice("item list", vynlua.sceneitem_list_release, vynlua.vyn_scene_enum_items(scene))
	twice("scene", vynlua.vyn_scene_release, scene)
	twice("source list", vynlua.source_list_release, vynlua.vyn_enum_sources())

	-- The list's other objects are still released.
	local list = vynlua.vyn_enum_sources()
	vynlua.vyn_source_release(list[2])
	report("list with a released object", pcall(vynlua.source_list_release, list))

	-- A structure the script made goes with its value, once.
	local v = vynlua.vec2()
	v.x = 1.0
	v = nil
	collectgarbage()

	-- nil is no reference: giving it up stays harmless.
	print("nil released " .. tostring(pcall(vynlua.vyn_source_release, nil)))

	twice("source", vynlua.vyn_source_release, source)
	print("name of a released source " .. tostring(vynlua.vyn_source_get_name(source)))

	-- Uncaught, the error ends the hook, not the script.
	vynlua.vyn_source_release(source)
	print("not reached")
end
