-- The same function registered twice for events, one that drops itself on
-- its first event, and a save callback that writes into the saved data.
local function on_event(event)
	print("event " .. event)
end

local function once(event)
	print("once " .. event)
	vynlua.remove_current_callback()
end

local function on_save(data, saving)
	print("save " .. tostring(saving))
	if saving then
		vynlua.vyn_data_set_string(data, "from_script", "kept")
	end
end

function script_load(settings)
	vynlua.vyn_frontend_add_event_callback(on_event)
	vynlua.vyn_frontend_add_event_callback(on_event)
	vynlua.vyn_frontend_add_event_callback(once)
	vynlua.vyn_frontend_add_save_callback(on_save)
	vynlua.vyn_frontend_add_event_callback("not a function")
end

function script_update(settings)
	if vynlua.vyn_data_get_bool(settings, "remove_one") then
		vynlua.vyn_frontend_remove_event_callback(on_event)
	end
	if vynlua.vyn_data_get_bool(settings, "remove_save") then
		vynlua.vyn_frontend_remove_save_callback(on_save)
	end
end
