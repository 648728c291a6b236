-- A front-end hotkey whose presses print; its id goes to the settings.
local function on_key(pressed)
	print("pressed " .. tostring(pressed))
end

local id = vynlua.vyn_hotkey_register_frontend("scripting.test", "Scripting test", on_key)

function script_load(settings)
	vynlua.vyn_data_set_int(settings, "id", id)
end

function script_update(settings)
	if vynlua.vyn_data_get_bool(settings, "unregister") then
		vynlua.vyn_hotkey_unregister(on_key)
	end
end

function script_unload()
	print("unloading")
end
