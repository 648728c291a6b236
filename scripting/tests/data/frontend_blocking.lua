-- Switches the scene from the engine's graphics thread, once; the switch
-- delivers an event to this script while the call waits.
local switched = false

function script_load(settings)
	vynlua.vyn_frontend_add_event_callback(function(event)
		print("event " .. event .. " names " .. #vynlua.vyn_frontend_get_scene_names())
	end)
end

function script_tick(seconds)
	if not switched then
		switched = true
		vynlua.vyn_frontend_set_current_scene(nil)
		print("switch returned")
	end
end
