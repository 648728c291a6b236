-- Calls every front-end function once and prints what came back.
local held

function script_load(settings)
	print("scene names " .. table.concat(vynlua.vyn_frontend_get_scene_names(), ","))
	held = vynlua.vyn_frontend_get_scenes()
	print("scenes " .. #held .. " " .. vynlua.vyn_source_get_name(held[1]) .. "," .. vynlua.vyn_source_get_name(held[2]))
	local current = vynlua.vyn_frontend_get_current_scene()
	print("current " .. tostring(current and vynlua.vyn_source_get_name(current)))
	vynlua.vyn_source_release(current)
	vynlua.vyn_frontend_set_current_scene(held[2])
	vynlua.vyn_frontend_set_current_scene(nil)
	local transitions = vynlua.vyn_frontend_get_transitions()
	print("transitions " .. #transitions)
	local transition = vynlua.vyn_frontend_get_current_transition()
	print("transition " .. tostring(transition))
	vynlua.vyn_frontend_set_current_transition(held[1])
	print("collections " .. table.concat(vynlua.vyn_frontend_get_scene_collections(), ","))
	print("collection " .. tostring(vynlua.vyn_frontend_get_current_scene_collection()))
	vynlua.vyn_frontend_set_current_scene_collection(42)
	vynlua.vyn_frontend_set_current_scene_collection({})
	print("profiles " .. table.concat(vynlua.vyn_frontend_get_profiles(), ","))
	print("profile " .. tostring(vynlua.vyn_frontend_get_current_profile()))
	vynlua.vyn_frontend_set_current_profile("Second")
	print("duration " .. vynlua.vyn_frontend_get_transition_duration())
	vynlua.vyn_frontend_set_transition_duration("fast")
	vynlua.vyn_frontend_set_transition_duration("250")
	vynlua.vyn_frontend_set_transition_duration(300.7)
end

function script_update(settings)
	if held and vynlua.vyn_data_get_bool(settings, "release") then
		vynlua.source_list_release(held)
		held = nil
		print("released")
	end
end
