-- A timer switches the scene; the switch delivers an event to this script
-- while the timer's call waits, and the event swaps the timer for another.
local function later()
	vynlua.timer_remove(later)
	print("later")
end

local function switch()
	vynlua.vyn_frontend_set_current_scene(nil)
	print("switch returned")
end

function script_load(settings)
	vynlua.vyn_frontend_add_event_callback(function(event)
		vynlua.timer_remove(switch)
		vynlua.timer_add(later, 20)
		print("event " .. event)
	end)
	vynlua.timer_add(switch, 20)
end
